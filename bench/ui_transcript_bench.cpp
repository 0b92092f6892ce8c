// One streamed token into a long conversation: a 2,000-turn transcript whose last turn is a live
// assistant reply receives tokens through the chat link's own path (apply_incoming on the turn
// cells, then render, diff and the JSON batch for the page).
// Goals: one DOM edit per token, and C++ time per token at most 0.2 ms. A token that starts a
// new Markdown block (after a paragraph break) also creates that block's element, so the mean
// is a little above one; tokens_with_one_edit is the share of tokens that cost exactly one. The
// baseline, measured in the same run, is the same token stream into a transcript that holds only
// the live turn: the cost of re-rendering the last turn alone. time_vs_last_turn_alone near 1 means
// the other 1,999 turns cost nothing per token.
//
// A second bench streams a 20,000-token reply into one fenced code block and reports the bytes
// sent to the window per token over stretches of the reply (the first thousand tokens, then up to
// 2,000, 5,000, 10,000 and 20,000): the goal is at most 200 bytes per token at every length, where
// re-sending the growing block made each token cost the whole block. The baseline is the token's
// own text: bytes_vs_token_text is what the window receives per byte of reply. The closing fence
// and the finished reply are rendered whole once each; their bytes, spread over the reply, are
// reported apart (completion_bytes_per_token).
//
// A third bench streams 20,000 tokens into one block of each kind (see below).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/page_json.hpp"
#include "reactive/root.hpp"
#include "reactive/timers.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/chat/transcript.hpp"
#include "ui/markdown/markdown.hpp"

namespace {

using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;
using tarno::ui::chat::transcript::Transcript;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 2000;
constexpr int kTokens = 2000;

class CountingRenderer final : public Renderer {
 public:
  void connect(PageSink*) override {}
  void apply(std::span<const Edit> batch) override {
    edits += batch.size();
    auto json = batch_to_json(batch);
    bytes += json ? json->size() : 0;
  }
  std::size_t edits = 0;
  std::size_t bytes = 0;
};

std::string token(int i) {
  static const char* const words[] = {" the", " model", " streams", " a",   " reply", " token",
                                      " by",  " token", ",",        " and", " it",    " grows"};
  std::string t = words[i % 12];
  if (i % 60 == 59) t += "\n\n";
  return t;
}

std::vector<ChatTurn> history(int turns) {
  std::vector<ChatTurn> out;
  for (int i = 0; i + 1 < turns; ++i) {
    if (i % 2 == 0) {
      out.push_back(ChatTurn::user("Question " + std::to_string(i) + ": how does this work?"));
    } else {
      auto answer = ChatTurn::assistant();
      answer.streaming = false;
      answer.request_id = "req-" + std::to_string(i);
      answer.decision = "allow";
      answer.text =
          "It works **like this**:\n\n- one point\n- another point\n\nAnd a closing line.";
      out.push_back(std::move(answer));
    }
  }
  return out;
}

struct Figures {
  double ns_per_token = 0;
  double edits_per_token = 0;
  double bytes_per_token = 0;
  double share_with_one_edit = 0;  // the rest open a new Markdown block (a paragraph break)
};

Figures stream(int turns) {
  CountingRenderer renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  Root root(renderer, dispatcher, timers);
  TurnsSignal list{TurnList{}};
  replace_turns(list, history(turns));
  Signal<bool> streaming(true);
  Signal<bool> online(false);
  root.render(Transcript(list, streaming));
  dispatcher.run_until_idle();
  apply_incoming(list, online, streaming, Token{"Sure.", {}});  // the live turn
  dispatcher.run_until_idle();
  const std::size_t edits = renderer.edits;
  const std::size_t bytes = renderer.bytes;
  int one_edit = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kTokens; ++i) {
    const std::size_t before = renderer.edits;
    apply_incoming(list, online, streaming, Token{token(i), {}});
    dispatcher.run_until_idle();  // one frame per token: the worst case
    one_edit += renderer.edits - before == 1 ? 1 : 0;
  }
  const auto elapsed = Clock::now() - start;
  Figures f;
  f.ns_per_token = std::chrono::duration<double, std::nano>(elapsed).count() / kTokens;
  f.edits_per_token = static_cast<double>(renderer.edits - edits) / kTokens;
  f.bytes_per_token = static_cast<double>(renderer.bytes - bytes) / kTokens;
  f.share_with_one_edit = static_cast<double>(one_edit) / kTokens;
  return f;
}

void BM_OneTokenInto2000TurnTranscript(benchmark::State& state) {
  Figures full;
  Figures alone;
  for (auto _ : state) {
    const Figures f = stream(kTurns);
    const Figures a = stream(1);
    full.ns_per_token += f.ns_per_token;
    full.edits_per_token = f.edits_per_token;
    full.bytes_per_token = f.bytes_per_token;
    full.share_with_one_edit = f.share_with_one_edit;
    alone.ns_per_token += a.ns_per_token;
    alone.edits_per_token = a.edits_per_token;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["us_per_token"] = full.ns_per_token / n / 1000;
  state.counters["dom_edits_per_token"] = full.edits_per_token;
  state.counters["tokens_with_one_edit"] = full.share_with_one_edit;
  state.counters["bytes_per_token"] = full.bytes_per_token;
  state.counters["last_turn_alone_us_per_token"] = alone.ns_per_token / n / 1000;
  state.counters["last_turn_alone_edits_per_token"] = alone.edits_per_token;
  state.counters["time_vs_last_turn_alone"] = full.ns_per_token / alone.ns_per_token;
}
BENCHMARK(BM_OneTokenInto2000TurnTranscript)->Unit(benchmark::kMillisecond);

constexpr int kCodeTokens = 20000;

std::string code_token(int i) {
  static const char* const pieces[] = {"    let", " total", " =", " items", ".iter()", ".map(",
                                       "|x|",     " x",     " *", " 2",     ")",       ".sum();"};
  std::string t = pieces[i % 12];
  if (i % 12 == 11) t += "\n";
  return t;
}

struct Stretch {
  int until;  // tokens
  const char* name;
};
constexpr Stretch kStretches[] = {
    {1000, "to_1k"}, {2000, "to_2k"}, {5000, "to_5k"}, {10000, "to_10k"}, {20000, "to_20k"}};

struct CodeFigures {
  double bytes_per_token[std::size(kStretches)] = {};
  double worst_bytes_per_token = 0;
  double token_text_bytes = 0;  // the baseline: the reply's own bytes per token
  double completion_bytes_per_token = 0;
  double us_per_token = 0;
};

CodeFigures stream_code_block() {
  CountingRenderer renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  Root root(renderer, dispatcher, timers);
  TurnsSignal list{TurnList{}};
  replace_turns(list, {ChatTurn::user("Write the function.")});
  Signal<bool> streaming(true);
  Signal<bool> online(false);
  root.render(Transcript(list, streaming));
  dispatcher.run_until_idle();
  apply_incoming(list, online, streaming, Token{"Here it is:\n\n```rust\n", {}});
  dispatcher.run_until_idle();

  CodeFigures f;
  std::size_t text_bytes = 0;
  std::size_t stretch_start_bytes = renderer.bytes;
  int stretch_start = 0;
  std::size_t stretch = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kCodeTokens; ++i) {
    const std::string t = code_token(i);
    text_bytes += t.size();
    apply_incoming(list, online, streaming, Token{t, {}});
    dispatcher.run_until_idle();  // one frame per token: the worst case
    if (i + 1 == kStretches[stretch].until) {
      const double per = static_cast<double>(renderer.bytes - stretch_start_bytes) /
                         (kStretches[stretch].until - stretch_start);
      f.bytes_per_token[stretch] = per;
      f.worst_bytes_per_token = std::max(f.worst_bytes_per_token, per);
      stretch_start_bytes = renderer.bytes;
      stretch_start = kStretches[stretch].until;
      ++stretch;
    }
  }
  f.us_per_token =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kCodeTokens;
  f.token_text_bytes = static_cast<double>(text_bytes) / kCodeTokens;
  const std::size_t before_end = renderer.bytes;
  apply_incoming(list, online, streaming, Token{"```\n", {}});
  apply_incoming(
      list, online, streaming,
      tarno::ui::chat::realtime::Done{1, kCodeTokens, "req-1", std::nullopt, std::nullopt});
  dispatcher.run_until_idle();
  f.completion_bytes_per_token = static_cast<double>(renderer.bytes - before_end) / kCodeTokens;
  return f;
}

void BM_TwentyThousandTokensIntoOneCodeBlock(benchmark::State& state) {
  CodeFigures f;
  for (auto _ : state) f = stream_code_block();
  for (std::size_t i = 0; i < std::size(kStretches); ++i)
    state.counters[std::string("bytes_per_token_") + kStretches[i].name] = f.bytes_per_token[i];
  state.counters["worst_bytes_per_token"] = f.worst_bytes_per_token;
  state.counters["token_text_bytes"] = f.token_text_bytes;
  state.counters["bytes_vs_token_text"] = f.worst_bytes_per_token / f.token_text_bytes;
  state.counters["completion_bytes_per_token"] = f.completion_bytes_per_token;
  state.counters["us_per_token"] = f.us_per_token;
}
BENCHMARK(BM_TwentyThousandTokensIntoOneCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(1);

// 20,000 tokens into one block of each kind, through the same path: bytes sent to the window per
// token, C++ time per token (median, 99th percentile and the worst: a shared machine's pauses move
// the high percentiles, not the median) over the 1,000 tokens up to 1,000, 4,000 and 20,000, the
// ratio of the medians at 20,000 and 4,000, and the live heap per token at 20,000 tokens (what the
// reply holds while it streams: glibc's allocated bytes, the turn's text included). The baseline,
// measured in the same run over the same tokens but in a pass of its own after the stream, is one
// render_markdown of the open block per timed token: the block the token goes into, from its
// first line (a heading's own line, the list or code block after the paragraphs before it).
// Kinds: the blocks of a chat reply with inline markup; long paragraphs of words in scripts
// without Latin letters, and of Chinese, which has no spaces; linked paragraphs followed by a
// Python block whose lines hold "]:"; numbered lists whose line after a blank line is a number
// that turns out to be text, which makes the list tight again; a paragraph that uses a label
// defined before it; paragraphs of which one in five starts with a definition, and the same
// paragraphs with that line as text; lines citing the definitions settled before them, every
// tenth line a definition or a thousand definitions before them, and the same lines with the
// definitions as text; and blocks that are rendered whole on every token: a long
// item nested in an open list, a table's rows after one holding "]:", a Thai paragraph without
// spaces, a paragraph that starts with a definition, and one that holds "]:" in a code span.
// Goals: at most 200 bytes per token at any length for every kind; for the kinds not rendered
// whole, below 1 ms per token at the median at 4,000 tokens and below one 60 Hz frame (16.7 ms)
// at 20,000, the worst token at 4,000 below one frame, and the median at 20,000 within 1.5 times
// that at 4,000 (but the lines citing settled definitions, whose time is on record only); at most
// 1 KB of live heap per token. The label ends with a hash of every batch sent, so a change that
// should leave the window's edits alone can be checked byte for byte.

constexpr int kBlockTokens = 20000;
constexpr int kWindow = 1000;

struct BlockKind {
  const char* name;
  std::string (*before)();  // settled blocks sent before the open one, or null
  const char* opening;      // the open block's start, sent before the measured tokens
  std::string (*token)(int i);
  bool (*starts_block)(int i);  // whether token `i` starts a new block, or null: never
};

template <std::size_t N>
std::string cycle(int i, const std::array<std::string, N>& pieces) {
  return pieces[static_cast<std::size_t>(i) % N];
}

// Words of a script, streamed one a token with the space before them, a sentence every twelve.
template <std::size_t N>
std::string words(int i, const std::array<const char*, N>& vocabulary, const char* stop) {
  std::string word = vocabulary[static_cast<std::size_t>(i) % N];
  if (i % 12 == 11) word += stop;
  return word;
}

// Ten tokens a paragraph, each with its own link.
std::string linked_paragraphs() {
  std::string out;
  for (int p = 0; p < 1000; ++p)
    out += "See [the guide](https://example.com/guide/" + std::to_string(p) + ") for step " +
           std::to_string(p) + " of the setup.\n\n";
  return out + "The code:\n\n";
}

// Eleven steps, then a blank line and a number that turns out to be text ("12.5 percent"): for a
// token the list has an empty twelfth item and is loose, then it is tight again. Then the next
// list.
constexpr int kListCycle = 43;
std::string numbered_then_text(int i) {
  const int k = i % kListCycle;
  if (k < 33) {
    const std::string n = std::to_string(k / 3 + 1);
    return cycle<3>(k, {n + ".", " Step", " " + n + "\n"});
  }
  return cycle<10>(k - 33,
                   {"\n", "12", ".", "5", " percent", " of", " it", " is", " left.\n", "\n"});
}

// A paragraph's words with inline markup of every kind, twelve tokens a sentence.
std::string marked_words(int i) {
  return cycle<12>(i, {" The", " **bold", " text**", " and", " `code()`", " with", " a",
                       " [link](https://example.com/", "page_" + std::to_string(i) + ")", " then",
                       " *emphasis*", "."});
}

// Paragraphs of 80 to 200 words, a word a token; one in five starts with the line `opening`
// gives for its number (a link reference definition, or the same line as text).
struct WordPlace {
  int paragraph = 0;
  int word = 0;  // in the paragraph
  int words = 0;
};

WordPlace word_place(int i) {
  static const std::vector<WordPlace> places = [] {
    std::vector<WordPlace> out;
    for (int p = 0; std::ssize(out) < kBlockTokens; ++p) {
      const int n = 80 + p * 53 % 121;
      for (int w = 0; w < n; ++w) out.push_back({p, w, n});
    }
    return out;
  }();
  return places[static_cast<std::size_t>(i)];
}

std::string paragraph_word(int i, std::string (*opening)(int k)) {
  static const char* const vocabulary[] = {"the", "model", "streams", "a",  "reply", "token",
                                           "by",  "token", "and",     "it", "grows", "longer"};
  const WordPlace at = word_place(i);
  std::string t = at.word > 0 ? " " : at.paragraph % 5 == 0 ? opening(at.paragraph / 5) + "\n" : "";
  t += vocabulary[i % 12];
  if (at.word + 1 == at.words) t += ".\n\n";
  return t;
}

bool starts_paragraph(int i) {
  return word_place(i).word == 0;
}

// Lines of 36 words, a blank line after each, a word a token; every tenth line is a definition
// written over five tokens ("[ref", "-k", "]:", " /note", "-k"), and one word in twelve of the
// other lines cites the latest one ("[ref-k]"). With `defines` false, the definitions are text
// ("(ref-k): /note-k") and the citations stay brackets: the control.
constexpr int kCitingWords = 36;
constexpr int kDefinitionTokens = 5;
constexpr int kCitedGroup = kDefinitionTokens + 9 * kCitingWords;

std::string citing_word(int word, int k) {
  static const char* const vocabulary[] = {"the", "model", "streams", "a",  "reply", "token",
                                           "by",  "token", "and",     "it", "grows", "longer"};
  std::string t = word == 0 ? "" : " ";
  t += word % 12 == 6 ? "[ref-" + std::to_string(k) + "]" : vocabulary[word % 12];
  if (word + 1 == kCitingWords) t += ".\n\n";
  return t;
}

std::string cited_definitions(int i, bool defines) {
  const int k = i / kCitedGroup;
  const int at = i % kCitedGroup;
  if (at >= kDefinitionTokens) return citing_word((at - kDefinitionTokens) % kCitingWords, k);
  const std::string n = std::to_string(k);
  return cycle<kDefinitionTokens>(
      at, {defines ? "[ref" : "(ref", "-" + n, defines ? "]:" : "):", " /note", "-" + n + "\n\n"});
}

bool starts_cited_line(int i) {
  const int at = i % kCitedGroup;
  return at == 0 || (at >= kDefinitionTokens && (at - kDefinitionTokens) % kCitingWords == 0);
}

// A thousand definitions, a paragraph each, before lines that cite them.
constexpr int kDefinitionsBefore = 1000;
std::string definitions_before(bool defines) {
  std::string out;
  for (int k = 0; k < kDefinitionsBefore; ++k) {
    const std::string n = std::to_string(k);
    out += (defines ? "[ref-" : "(ref-") + n + (defines ? "]: /note-" : "): /note-") + n + "\n\n";
  }
  return out;
}

const BlockKind kKinds[] = {
    {"paragraph", nullptr, "", marked_words, nullptr},
    {"bullets", nullptr, "",
     [](int i) {
       return cycle<6>(i,
                       {"- item", " " + std::to_string(i), " with", " **bold**", " and", " `x`\n"});
     },
     nullptr},
    {"numbered_nested", nullptr, "",
     [](int i) {
       // Nested items are indented to the item's content, past its number.
       const std::string number = std::to_string(i / 7 + 1);
       const std::string nested = "\n" + std::string(number.size() + 2, ' ') + "-";
       return cycle<7>(
           i, {number + ".", " Step", " text" + nested, " sub", " a" + nested, " sub", " b\n"});
     },
     nullptr},
    {"quote", nullptr, "",
     [](int i) {
       return cycle<6>(
           i, {"> Quoted", " line", " with", " *em*", " text\n", i % 60 == 5 ? ">\n" : "> more\n"});
     },
     nullptr},
    {"table", nullptr, "| Name | Value | Note |\n|:--|:-:|--:|\n",
     [](int i) {
       return cycle<7>(i, {"| row", " " + std::to_string(i), " |", " **v**", " |", " x", " |\n"});
     },
     nullptr},
    {"headings", nullptr, "",
     [](int i) {
       return cycle<4>(i, {"## Heading", " " + std::to_string(i), " with", " *em*\n"});
     },
     [](int i) { return i % 4 == 0; }},
    {"code", nullptr, "```rust\n",
     [](int i) {
       return cycle<8>(
           i, {"    let", " total", " =", " items", ".iter()", ".map(|x|", " x * 2)", ";\n"});
     },
     nullptr},
    {"russian", nullptr, "",
     [](int i) {
       return words<12>(
           i,
           {" \u0441\u043b\u043e\u0432\u043e", " \u0442\u0435\u043a\u0441\u0442",
            " \u043f\u0440\u0438\u043c\u0435\u0440", " \u043a\u043e\u0442\u043e\u0440\u044b\u0439",
            " \u043c\u043e\u0436\u043d\u043e", " \u0447\u0438\u0442\u0430\u0442\u044c",
            " \u043e\u0447\u0435\u043d\u044c", " \u0434\u043e\u043b\u0433\u043e", " \u0438",
            " \u0434\u0430\u043b\u044c\u0448\u0435", " \u0431\u0435\u0437",
            " \u043a\u043e\u043d\u0446\u0430"},
           ".");
     },
     nullptr},
    {"greek", nullptr, "",
     [](int i) {
       return words<12>(
           i,
           {" \u03bb\u03cc\u03b3\u03bf\u03c2", " \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf",
            " \u03c0\u03b1\u03c1\u03ac\u03b4\u03b5\u03b9\u03b3\u03bc\u03b1", " \u03c0\u03bf\u03c5",
            " \u03bc\u03c0\u03bf\u03c1\u03b5\u03af", " \u03bd\u03b1",
            " \u03b4\u03b9\u03b1\u03b2\u03b1\u03c3\u03c4\u03b5\u03af", " \u03c0\u03bf\u03bb\u03cd",
            " \u03ba\u03b1\u03b9", " \u03b1\u03ba\u03cc\u03bc\u03b1",
            " \u03c7\u03c9\u03c1\u03af\u03c2", " \u03c4\u03ad\u03bb\u03bf\u03c2"},
           ".");
     },
     nullptr},
    {"arabic", nullptr, "",
     [](int i) {
       return words<12>(i,
                        {" \u0643\u0644\u0645\u0629", " \u0646\u0635", " \u0645\u062b\u0627\u0644",
                         " \u0627\u0644\u0630\u064a", " \u064a\u0645\u0643\u0646",
                         " \u0642\u0631\u0627\u0621\u062a\u0647", " \u0637\u0648\u064a\u0644\u0627",
                         " \u062c\u062f\u0627", " \u0648", " \u0623\u0643\u062b\u0631",
                         " \u0628\u0644\u0627", " \u0646\u0647\u0627\u064a\u0629"},
                        ".");
     },
     nullptr},
    {"hindi", nullptr, "",
     [](int i) {
       return words<12>(
           i,
           {" \u0936\u092c\u094d\u0926", " \u092a\u093e\u0920",
            " \u0909\u0926\u093e\u0939\u0930\u0923", " \u091c\u094b", " \u092c\u0939\u0941\u0924",
            " \u0926\u0947\u0930", " \u0924\u0915", " \u092a\u0922\u093c\u093e", " \u091c\u093e",
            " \u0938\u0915\u0924\u093e", " \u0914\u0930", " \u0906\u0917\u0947"},
           " \u0964");
     },
     nullptr},
    {"korean", nullptr, "",
     [](int i) {
       return words<12>(
           i,
           {" \ub2e8\uc5b4", " \ud14d\uc2a4\ud2b8", " \uc608\uc2dc", " \ub9e4\uc6b0",
            " \uae38\uac8c", " \uc77d\uc744", " \uc218", " \uc788\ub294", " \uadf8\ub9ac\uace0",
            " \uacc4\uc18d", " \ub05d\uc5c6\uc774", " \uc774\uc5b4\uc9c4\ub2e4"},
           ".");
     },
     nullptr},
    {"chinese", nullptr, "",
     [](int i) {
       return words<12>(i,
                        {"\u8fd9\u662f", "\u4e00\u6bb5", "\u5f88\u957f", "\u7684", "\u4e2d\u6587",
                         "\u6587\u672c", "\u6ca1\u6709", "\u7a7a\u683c", "\u4e5f", "\u53ef\u4ee5",
                         "\u987a\u5229", "\u9605\u8bfb"},
                        "\u3002");
     },
     nullptr},
    {"links_then_python", linked_paragraphs, "```python\n",
     [](int i) {
       return cycle<8>(i, {"def", " names(items)", " -> list[str]:", "\n    return", " [str(x)",
                           " for x", " in items]", "\n"});
     },
     nullptr},
    {"numbered_then_text", nullptr, "", numbered_then_text,
     [](int i) { return i % kListCycle == 0 || i % kListCycle == 34; }},
    // The paragraph's marked words, one in twelve a label defined before the paragraph, in a
    // definition that stays in the text rendered on each token (the paragraph is one line, so
    // the block before it does not settle).
    {"paragraph_using_a_label", [] { return std::string("[foo]: /a\n\n"); }, "Use [foo]",
     [](int i) { return i % 12 == 6 ? std::string(" [foo]") : marked_words(i); }, nullptr},
    // Paragraphs of which one in five starts with a definition, settled as the reply goes on,
    // and the same paragraphs with that line as text.
    {"settled_definitions", nullptr, "",
     [](int i) {
       return paragraph_word(
           i, [](int k) { return "[^" + std::to_string(k) + "]: /note-" + std::to_string(k); });
     },
     starts_paragraph},
    {"settled_definitions_control", nullptr, "",
     [](int i) {
       return paragraph_word(
           i, [](int k) { return "(^" + std::to_string(k) + "): /note-" + std::to_string(k); });
     },
     starts_paragraph},
    // Lines that cite the definitions settled before them, every tenth line a definition, and
    // the same lines with the definitions as text; then lines citing a thousand definitions
    // settled before them, and the same after a thousand lines of that text.
    {"cited_definitions", nullptr, "", [](int i) { return cited_definitions(i, true); },
     starts_cited_line},
    {"cited_definitions_control", nullptr, "", [](int i) { return cited_definitions(i, false); },
     starts_cited_line},
    {"citing_after_definitions", [] { return definitions_before(true); }, "",
     [](int i) { return citing_word(i % kCitingWords, i / kCitingWords % kDefinitionsBefore); },
     [](int i) { return i % kCitingWords == 0; }},
    {"citing_after_definitions_control", [] { return definitions_before(false); }, "",
     [](int i) { return citing_word(i % kCitingWords, i / kCitingWords % kDefinitionsBefore); },
     [](int i) { return i % kCitingWords == 0; }},
    // Blocks rendered whole on every token, so that what they cost as they grow is on record.
    {"nested_item", nullptr, "- Top item\n  - Nested", marked_words, nullptr},
    {"table_after_definition_row", nullptr,
     "| Name | Value | Note |\n|:--|:-:|--:|\n| see [1]: here | x | y |\n",
     [](int i) {
       return cycle<7>(i, {"| row", " " + std::to_string(i), " |", " **v**", " |", " x", " |\n"});
     },
     nullptr},
    {"thai", nullptr, "",
     [](int i) {
       return words<12>(
           i,
           {"\u0e20\u0e32\u0e29\u0e32", "\u0e44\u0e17\u0e22", "\u0e40\u0e02\u0e35\u0e22\u0e19",
            "\u0e15\u0e34\u0e14\u0e01\u0e31\u0e19", "\u0e42\u0e14\u0e22", "\u0e44\u0e21\u0e48",
            "\u0e21\u0e35", "\u0e0a\u0e48\u0e2d\u0e07\u0e27\u0e48\u0e32\u0e07",
            "\u0e23\u0e30\u0e2b\u0e27\u0e48\u0e32\u0e07", "\u0e04\u0e33", "\u0e41\u0e25\u0e30",
            "\u0e1b\u0e23\u0e30\u0e42\u0e22\u0e04"},
           "");
     },
     nullptr},
    {"paragraph_after_definition", [] { return std::string("[foo]: /a\n\nUse [foo].\n\n"); },
     "[foo]: /b\nFirst", marked_words, nullptr},
    {"paragraph_with_definition_mark_in_code", nullptr, "Use `d[k]: v` first", marked_words,
     nullptr},
};

// Bytes allocated from the C heap and not freed, mmapped blocks included. mallinfo2 counts the
// main arena only, the main thread's, on which the bench runs.
std::size_t live_heap() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// FNV-1a over every batch the window receives.
class HashingRenderer final : public Renderer {
 public:
  void connect(PageSink*) override {}
  void apply(std::span<const Edit> batch) override {
    auto json = batch_to_json(batch);
    if (!json) return;
    bytes += json->size();
    for (const char c : *json) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    hash = (hash ^ 0xff) * 0x100000001b3ULL;  // the batch's end
  }
  std::size_t bytes = 0;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
};

struct Timing {
  double median_us = 0;
  double p99_us = 0;
  double worst_us = 0;
  int over_1ms = 0;  // tokens
};

Timing timing(std::span<const double> us) {
  std::vector<double> sorted(us.begin(), us.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  Timing t;
  t.median_us = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  t.p99_us = sorted[std::min(n - 1, n * 99 / 100)];
  t.worst_us = sorted.back();
  t.over_1ms = static_cast<int>(std::ranges::count_if(sorted, [](double u) { return u > 1000; }));
  return t;
}

// The stretches timed: the 1,000 tokens up to each of these.
constexpr std::array<int, 3> kTimedUpTo{1000, 4000, 20000};

struct BlockFigures {
  double first_bytes = 0;  // per token, first 1,000
  double last_bytes = 0;   // per token, last 1,000
  double worst_bytes = 0;  // per token, the worst 1,000 in a row
  std::array<Timing, kTimedUpTo.size()> stream;
  std::array<Timing, kTimedUpTo.size()> render;  // one render_markdown of the open block
  double heap_per_token = 0;   // live heap grown over the reply, at its last token
  double heap_after_done = 0;  // per token, what stays once the reply is done
  std::uint64_t batches_hash = 0;
};

bool timed(int i) {
  return std::ranges::any_of(kTimedUpTo,
                             [i](int up_to) { return i < up_to && i >= up_to - kWindow; });
}

// The baseline: one render_markdown of the open block at each timed token, in a pass of its own
// (renders of a long block interleaved with the stream would leave it a colder cache and heap).
void time_renders(const BlockKind& kind, std::vector<double>& render_us) {
  std::string block = kind.opening;
  for (int i = 0; i < kBlockTokens; ++i) {
    const std::string t = kind.token(i);
    if (kind.starts_block && kind.starts_block(i)) block.clear();
    block += t;
    if (!timed(i)) continue;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(tarno::ui::markdown::render_markdown(block));
    render_us[static_cast<std::size_t>(i)] =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
}

BlockFigures stream_block(const BlockKind& kind) {
  std::vector<double> us(kBlockTokens);
  std::vector<double> render_us(kBlockTokens);
  BlockFigures f;
  {
    HashingRenderer renderer;
    ManualDispatcher dispatcher;
    ManualTimers timers;
    Root root(renderer, dispatcher, timers);
    TurnsSignal list{TurnList{}};
    replace_turns(list, {ChatTurn::user("Write it.")});
    Signal<bool> streaming(true);
    Signal<bool> online(false);
    root.render(Transcript(list, streaming));
    dispatcher.run_until_idle();
    const std::size_t heap_before = live_heap();
    const std::string before = kind.before ? kind.before() : std::string();
    apply_incoming(list, online, streaming,
                   Token{std::string("Here:\n\n") + before + kind.opening, {}});
    dispatcher.run_until_idle();

    std::size_t window_bytes = renderer.bytes;
    for (int i = 0; i < kBlockTokens; ++i) {
      const std::string t = kind.token(i);
      const auto start = Clock::now();
      apply_incoming(list, online, streaming, Token{t, {}});
      dispatcher.run_until_idle();  // one frame per token: the worst case
      us[static_cast<std::size_t>(i)] =
          std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      if ((i + 1) % kWindow != 0) continue;
      const double bytes = static_cast<double>(renderer.bytes - window_bytes) / kWindow;
      if (i + 1 == kWindow) f.first_bytes = bytes;
      if (i + 1 == kBlockTokens) f.last_bytes = bytes;
      f.worst_bytes = std::max(f.worst_bytes, bytes);
      window_bytes = renderer.bytes;
    }
    const auto grown = [&] {
      return (static_cast<double>(live_heap()) - static_cast<double>(heap_before)) / kBlockTokens;
    };
    f.heap_per_token = grown();
    apply_incoming(
        list, online, streaming,
        tarno::ui::chat::realtime::Done{1, kBlockTokens, "req-1", std::nullopt, std::nullopt});
    dispatcher.run_until_idle();
    f.heap_after_done = grown();
    f.batches_hash = renderer.hash;
  }
  time_renders(kind, render_us);
  for (std::size_t k = 0; k < kTimedUpTo.size(); ++k) {
    const auto from = static_cast<std::size_t>(kTimedUpTo[k] - kWindow);
    f.stream[k] = timing(std::span(us).subspan(from, kWindow));
    f.render[k] = timing(std::span(render_us).subspan(from, kWindow));
  }
  return f;
}

void BM_TwentyThousandTokensIntoOneBlockOfEachKind(benchmark::State& state) {
  const BlockKind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
  BlockFigures f;
  for (auto _ : state) f = stream_block(kind);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(f.batches_hash));
  state.SetLabel(std::string(kind.name) + " batches " + hash);
  state.counters["bytes_per_token_first_1k"] = f.first_bytes;
  state.counters["bytes_per_token_last_1k"] = f.last_bytes;
  state.counters["worst_bytes_per_token_1k"] = f.worst_bytes;
  for (std::size_t k = 0; k < kTimedUpTo.size(); ++k) {
    const std::string at = "_at_" + std::to_string(kTimedUpTo[k] / 1000) + "k";
    state.counters["us_per_token" + at + "_median"] = f.stream[k].median_us;
    state.counters["us_per_token" + at + "_p99"] = f.stream[k].p99_us;
    state.counters["us_per_token" + at + "_worst"] = f.stream[k].worst_us;
    state.counters["render_us" + at + "_median"] = f.render[k].median_us;
  }
  state.counters["median_20k_vs_4k"] = f.stream[2].median_us / f.stream[1].median_us;
  state.counters["live_heap_bytes_per_token"] = f.heap_per_token;
  state.counters["heap_bytes_per_token_after_done"] = f.heap_after_done;
}
BENCHMARK(BM_TwentyThousandTokensIntoOneBlockOfEachKind)
    ->DenseRange(0, static_cast<int>(std::size(kKinds)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A reply whose settled paragraphs start with definitions against its control, the same reply
// with those lines as text, streamed in the same run: what the settled text leaves to be read
// before each render is its definitions, so the time per token grows as the control's does. Goal:
// the ratio of the medians at 20,000 and 4,000 tokens within 1.5 times the control's.
void BM_SettledDefinitionsBesideTheirControl(benchmark::State& state) {
  const auto named = [](std::string_view name) -> const BlockKind& {
    return *std::ranges::find(kKinds, name, &BlockKind::name);
  };
  BlockFigures kind;
  BlockFigures control;
  for (auto _ : state) {
    kind = stream_block(named("settled_definitions"));
    control = stream_block(named("settled_definitions_control"));
  }
  const auto growth = [](const BlockFigures& f) {
    return f.stream[2].median_us / f.stream[1].median_us;
  };
  state.counters["us_per_token_at_4k_median"] = kind.stream[1].median_us;
  state.counters["us_per_token_at_20k_median"] = kind.stream[2].median_us;
  state.counters["control_us_per_token_at_4k_median"] = control.stream[1].median_us;
  state.counters["control_us_per_token_at_20k_median"] = control.stream[2].median_us;
  state.counters["median_20k_vs_4k"] = growth(kind);
  state.counters["control_median_20k_vs_4k"] = growth(control);
  state.counters["growth_vs_control"] = growth(kind) / growth(control);
}
BENCHMARK(BM_SettledDefinitionsBesideTheirControl)->Unit(benchmark::kMillisecond)->Iterations(1);

// A reply streaming into a transcript of its own, a token at a time.
struct StreamedReply {
  explicit StreamedReply(const BlockKind& kind) : kind(kind) {
    replace_turns(list, {ChatTurn::user("Write it.")});
    root.render(Transcript(list, streaming));
    dispatcher.run_until_idle();
    const std::string before = kind.before ? kind.before() : std::string();
    apply_incoming(list, online, streaming,
                   Token{std::string("Here:\n\n") + before + kind.opening, {}});
    dispatcher.run_until_idle();
  }
  // Token `i` and its frame, in microseconds.
  double token(int i) {
    const std::string t = kind.token(i);
    const auto start = Clock::now();
    apply_incoming(list, online, streaming, Token{t, {}});
    dispatcher.run_until_idle();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

  const BlockKind& kind;
  HashingRenderer renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  Root root{renderer, dispatcher, timers};
  TurnsSignal list{TurnList{}};
  Signal<bool> streaming{true};
  Signal<bool> online{false};
};

// Two replies streamed token by token in turns (which goes first alternates), so that a machine
// whose speed changes during the run slows both alike: each one's timings over the stretches.
std::array<std::array<Timing, kTimedUpTo.size()>, 2> side_by_side(const BlockKind& a,
                                                                  const BlockKind& b) {
  std::array<std::vector<double>, 2> us{std::vector<double>(kBlockTokens),
                                        std::vector<double>(kBlockTokens)};
  {
    std::array<StreamedReply, 2> replies{StreamedReply(a), StreamedReply(b)};
    for (int i = 0; i < kBlockTokens; ++i) {
      const std::size_t first = static_cast<std::size_t>(i % 2);
      us[first][static_cast<std::size_t>(i)] = replies[first].token(i);
      us[1 - first][static_cast<std::size_t>(i)] = replies[1 - first].token(i);
    }
  }
  std::array<std::array<Timing, kTimedUpTo.size()>, 2> out;
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t k = 0; k < kTimedUpTo.size(); ++k) {
      const auto from = static_cast<std::size_t>(kTimedUpTo[k] - kWindow);
      out[r][k] = timing(std::span(us[r]).subspan(from, kWindow));
    }
  }
  return out;
}

// Lines that cite the definitions settled before them, against their control (the same lines with
// the definitions as text), streamed side by side. A region that cites is read after every
// settled definition, so a token costs more with each one settled; and while a definition line is
// written, what the parser reads changes on its tokens and the settled lines that cite are drawn
// again. Reported: the medians and their growth beside the control's, what one settled definition
// adds to the median (the growth of the difference from the control over the definitions settled
// between the stretches at 4,000 and 20,000 tokens), the worst token and the tokens over 1 ms; and
// the same lines after a thousand settled definitions, against their control. No goal: the cost is
// on record.
void BM_CitedDefinitionsBesideTheirControl(benchmark::State& state) {
  const auto named = [](std::string_view name) -> const BlockKind& {
    return *std::ranges::find(kKinds, name, &BlockKind::name);
  };
  std::array<std::array<Timing, kTimedUpTo.size()>, 2> cited;
  std::array<std::array<Timing, kTimedUpTo.size()>, 2> after;
  for (auto _ : state) {
    cited = side_by_side(named("cited_definitions"), named("cited_definitions_control"));
    after =
        side_by_side(named("citing_after_definitions"), named("citing_after_definitions_control"));
  }
  const auto& [kind, control] = cited;
  const auto growth = [](const std::array<Timing, kTimedUpTo.size()>& t) {
    return t[2].median_us / t[1].median_us;
  };
  // Definitions settled by the middle of a stretch: each once its line's last token is in.
  const auto settled = [](int up_to) {
    return static_cast<double>((up_to - kWindow / 2 - kDefinitionTokens) / kCitedGroup + 1);
  };
  const double extra_4k = kind[1].median_us - control[1].median_us;
  const double extra_20k = kind[2].median_us - control[2].median_us;
  state.counters["definitions_at_4k"] = settled(4000);
  state.counters["definitions_at_20k"] = settled(20000);
  state.counters["us_per_token_at_4k_median"] = kind[1].median_us;
  state.counters["us_per_token_at_20k_median"] = kind[2].median_us;
  state.counters["control_us_per_token_at_4k_median"] = control[1].median_us;
  state.counters["control_us_per_token_at_20k_median"] = control[2].median_us;
  state.counters["median_20k_vs_4k"] = growth(kind);
  state.counters["control_median_20k_vs_4k"] = growth(control);
  state.counters["growth_vs_control"] = growth(kind) / growth(control);
  state.counters["us_per_settled_definition"] =
      (extra_20k - extra_4k) / (settled(20000) - settled(4000));
  state.counters["us_per_token_at_20k_worst"] = kind[2].worst_us;
  state.counters["control_us_per_token_at_20k_worst"] = control[2].worst_us;
  state.counters["tokens_over_1ms_at_20k"] = kind[2].over_1ms;
  state.counters["control_tokens_over_1ms_at_20k"] = control[2].over_1ms;
  state.counters["after_1000_us_per_token_at_4k_median"] = after[0][1].median_us;
  state.counters["after_1000_control_us_per_token_at_4k_median"] = after[1][1].median_us;
  state.counters["after_1000_vs_control"] = after[0][1].median_us / after[1][1].median_us;
  state.counters["after_1000_us_per_settled_definition"] =
      (after[0][1].median_us - after[1][1].median_us) / kDefinitionsBefore;
}
BENCHMARK(BM_CitedDefinitionsBesideTheirControl)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
