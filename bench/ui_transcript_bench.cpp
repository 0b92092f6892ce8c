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
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/page_json.hpp"
#include "reactive/root.hpp"
#include "reactive/timers.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/chat/transcript.hpp"
#include "ui/console/markdown.hpp"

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
constexpr Stretch kStretches[] = {{1000, "to_1k"},
                                  {2000, "to_2k"},
                                  {5000, "to_5k"},
                                  {10000, "to_10k"},
                                  {20000, "to_20k"}};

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
// token, C++ time per token (median and 99th percentile: a shared machine's pauses move the
// high percentiles, not the median) over the 1,000 tokens up to 1,000, 4,000 and 20,000, and the
// live heap per token at 20,000 tokens (what the reply holds while it streams: glibc's allocated
// bytes, the turn's text included). The baseline, measured in the same run over the same tokens,
// is one render_markdown of the open block (the reply without its opening line) per token.
// Goals: at most 200 bytes per token at any length for every kind; below 1 ms per token at the
// median at 4,000 tokens, and below one 60 Hz frame (16.7 ms) at 20,000; at most 1 KB of live
// heap per token. The label ends with a hash of every batch sent, so a change that should leave
// the window's edits alone can be checked byte for byte.

constexpr int kBlockTokens = 20000;
constexpr int kWindow = 1000;

struct BlockKind {
  const char* name;
  const char* opening;  // sent before the measured tokens
  std::string (*token)(int i);
};

template <std::size_t N>
std::string cycle(int i, const std::array<std::string, N>& pieces) {
  return pieces[static_cast<std::size_t>(i) % N];
}

const BlockKind kKinds[] = {
    {"paragraph", "",
     [](int i) {
       return cycle<12>(i, {" The", " **bold", " text**", " and", " `code()`", " with", " a",
                            " [link](https://example.com/", "page_" + std::to_string(i) + ")",
                            " then", " *emphasis*", "."});
     }},
    {"bullets", "",
     [](int i) {
       return cycle<6>(i,
                       {"- item", " " + std::to_string(i), " with", " **bold**", " and", " `x`\n"});
     }},
    {"numbered_nested", "",
     [](int i) {
       // Nested items are indented to the item's content, past its number.
       const std::string number = std::to_string(i / 7 + 1);
       const std::string nested = "\n" + std::string(number.size() + 2, ' ') + "-";
       return cycle<7>(
           i, {number + ".", " Step", " text" + nested, " sub", " a" + nested, " sub", " b\n"});
     }},
    {"quote", "",
     [](int i) {
       return cycle<6>(
           i, {"> Quoted", " line", " with", " *em*", " text\n", i % 60 == 5 ? ">\n" : "> more\n"});
     }},
    {"table", "| Name | Value | Note |\n|:--|:-:|--:|\n",
     [](int i) {
       return cycle<7>(i, {"| row", " " + std::to_string(i), " |", " **v**", " |", " x", " |\n"});
     }},
    {"headings", "",
     [](int i) {
       return cycle<4>(i, {"## Heading", " " + std::to_string(i), " with", " *em*\n"});
     }},
    {"code", "```rust\n",
     [](int i) {
       return cycle<8>(
           i, {"    let", " total", " =", " items", ".iter()", ".map(|x|", " x * 2)", ";\n"});
     }},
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
};

Timing timing(std::span<const double> us) {
  std::vector<double> sorted(us.begin(), us.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  Timing t;
  t.median_us = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  t.p99_us = sorted[std::min(n - 1, n * 99 / 100)];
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

BlockFigures stream_block(const BlockKind& kind) {
  std::vector<double> us(kBlockTokens);
  std::vector<double> render_us(kBlockTokens);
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
  apply_incoming(list, online, streaming, Token{std::string("Here:\n\n") + kind.opening, {}});
  dispatcher.run_until_idle();

  const auto timed = [](int i) {
    return std::ranges::any_of(kTimedUpTo, [i](int up_to) { return i < up_to && i >= up_to - kWindow; });
  };
  BlockFigures f;
  std::string block = kind.opening;
  std::size_t window_bytes = renderer.bytes;
  for (int i = 0; i < kBlockTokens; ++i) {
    const std::string t = kind.token(i);
    const auto start = Clock::now();
    apply_incoming(list, online, streaming, Token{t, {}});
    dispatcher.run_until_idle();  // one frame per token: the worst case
    us[static_cast<std::size_t>(i)] =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    block += t;
    if (timed(i)) {
      const auto render_start = Clock::now();
      benchmark::DoNotOptimize(tarno::ui::console::render_markdown(block));
      render_us[static_cast<std::size_t>(i)] =
          std::chrono::duration<double, std::micro>(Clock::now() - render_start).count();
    }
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
  for (std::size_t k = 0; k < kTimedUpTo.size(); ++k) {
    const auto from = static_cast<std::size_t>(kTimedUpTo[k] - kWindow);
    f.stream[k] = timing(std::span(us).subspan(from, kWindow));
    f.render[k] = timing(std::span(render_us).subspan(from, kWindow));
  }
  apply_incoming(
      list, online, streaming,
      tarno::ui::chat::realtime::Done{1, kBlockTokens, "req-1", std::nullopt, std::nullopt});
  dispatcher.run_until_idle();
  f.heap_after_done = grown();
  f.batches_hash = renderer.hash;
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
    state.counters["render_us" + at + "_median"] = f.render[k].median_us;
    state.counters["render_us" + at + "_p99"] = f.render[k].p99_us;
  }
  state.counters["live_heap_bytes_per_token"] = f.heap_per_token;
  state.counters["heap_bytes_per_token_after_done"] = f.heap_after_done;
}
BENCHMARK(BM_TwentyThousandTokensIntoOneBlockOfEachKind)
    ->DenseRange(0, static_cast<int>(std::size(kKinds)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
