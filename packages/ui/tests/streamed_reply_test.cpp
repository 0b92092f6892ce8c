// A reply streamed into the transcript token by token shows, after every token, what rendering
// the text so far at once shows, whatever the token boundaries; once done, exactly that markup.
// Only a last line whose first characters cannot yet tell which block it starts may be held
// back, and for two tokens at most. And a token's edits stay the size of what it changed however
// long the reply grows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "reply_markup.hpp"
#include "reply_tokens.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/chat/transcript.hpp"
#include "ui/markdown/markdown.hpp"

namespace tarno::ui::chat::transcript {
namespace streamed_reply_test {

using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;

// The reply's text cut into tokens at random places: inside markers, links and multi-byte
// characters too (a token may end in the middle of one; the next one completes it).
std::vector<std::string> tokens(std::string_view text, unsigned seed, std::size_t longest = 9) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(1, longest);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(length(random), text.size() - at);
    out.emplace_back(text.substr(at, n));
    at += n;
  }
  return out;
}

// What the reply shows after each token against the whole render of the text so far. A token
// is late when the two differ; the only lateness allowed is a held-back last line (the render of
// the text without it), for at most two tokens in a row.
class Bound {
 public:
  // An empty text when the token is within the bound, else what went wrong.
  std::string check(std::string_view text, std::string_view shown) {
    const ShownMarkup m = compare_shown(text, shown);
    if (m.shown == Shown::whole) {
      held_ = 0;
      return {};
    }
    ++late_;
    if (m.shown == Shown::neither) {
      ++beyond_;
      return "shows neither the text nor the text without its last line";
    }
    held_ = m.last_line == held_line_ ? held_ + 1 : 1;
    held_line_ = m.last_line;
    if (held_ <= 2) return {};
    ++beyond_;
    return "holds its last line for " + std::to_string(held_) + " tokens";
  }
  std::size_t late() const { return late_; }
  std::size_t beyond() const { return beyond_; }

 private:
  std::size_t held_line_ = std::string::npos;
  std::size_t held_ = 0;
  std::size_t late_ = 0;
  std::size_t beyond_ = 0;
};

struct Fixture {
  TurnsSignal turns{TurnList{}};
  Signal<bool> streaming{true};
  Signal<bool> online{false};
};

struct HostProps {
  Fixture* f;
  bool operator==(const HostProps&) const = default;
};
Node host(Scope&, const HostProps& p) {
  return Transcript(p.f->turns, p.f->streaming);
}

const DomNode* reply_body(TestApp& app) {
  const auto bodies = find_all(app.dom().body(), [](const DomNode& n) {
    return n.has_class("chat-msg") && n.has_class("md");
  });
  return bodies.empty() ? nullptr : bodies.back();
}

std::string repeat(int n, const auto& line) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line(i);
  return out;
}

struct Reply {
  const char* kind;
  std::string text;
};

std::vector<Reply> replies() {
  return {
      {"paragraph with inline markup",
       repeat(40,
              [](int i) {
                return "Word " + std::to_string(i) +
                       " has **bold text**, *emphasis*, `code()`, a [link](https://example.com/a_b"
                       "?q=" +
                       std::to_string(i) + "), ~~gone~~, café → 🙂 and snake_case_names. ";
              })},
      {"bullet list", repeat(40,
                             [](int i) {
                               return "- item " + std::to_string(i) + " with **bold** and `code`" +
                                      (i % 7 == 3 ? "\n  - nested *one*\n  - nested two" : "") +
                                      "\n";
                             })},
      {"numbered list with nested items",
       repeat(25,
              [](int i) {
                const auto number = std::to_string(i + 1);
                const std::string indent(number.size() + 2, ' ');
                return number + ". Step " + number + ": do *this*\n" + indent + "- first detail\n" +
                       indent + "- second `detail`\n" + indent + "  1. deeper *still*\n";
              })},
      {"block quote", "> Quoted opening line with **bold**\n> continued on a second line.\n>\n" +
                          repeat(20,
                                 [](int i) {
                                   return "> Paragraph " + std::to_string(i) +
                                          " of the quote, with `code` and " + "[a link](/docs/" +
                                          std::to_string(i) + ").\n>\n";
                                 }) +
                          "> - a quoted list\n> - of two items\n"},
      {"table", "| Name | Value | Note |\n|:-----|:----:|-----:|\n" +
                    repeat(40,
                           [](int i) {
                             return "| row " + std::to_string(i) + " | **" + std::to_string(i * 7) +
                                    "** | `x` é |\n";
                           })},
      {"a table whose rows grow long",
       "| Step | What to do |\n|---|---|\n" +
           repeat(3,
                  [](int i) {
                    return "| " + std::to_string(i) + " |" +
                           repeat(40, [](int w) { return " word" + std::to_string(w); }) + " |\n";
                  })},
      {"heading run", repeat(40,
                             [](int i) {
                               return std::string(static_cast<std::size_t>(1 + i % 6), '#') +
                                      " Heading " + std::to_string(i) + " with *em*\n";
                             })},
      {"code block", "Here is the code:\n\n```rust\n" +
                         repeat(50,
                                [](int i) {
                                  return "    let x" + std::to_string(i) +
                                         " = items.iter().map(|x| x * 2) < 3 && ok;\n";
                                }) +
                         "```\n\nAfter the code."},
      {"a fence closed inside the growing block", "```\ncode line\n```\nafter the fence *here*"},
      {"a loose list", "- one\n\n- two\n- three\n\n  more of three\n- four\n"},
      {"a list that ends, then a paragraph", "1. a\n2. b\n\nAfter the list.\n"},
      {"a lazy line in a quote", "> quoted start\nlazy continuation\n> back in the quote\n\nout"},
      {"a setext heading", "A title made\nof two lines\n===\n\nText after."},
      {"a paragraph that turns into a table", "Some intro text\n| a | b |\n| - | - |\n| 1 | 2 |\n"},
      {"task list and raw HTML",
       "- [ ] open task\n- [x] done task\n\n<div>raw *html*</div>\n\n"
       "inline <b>tag</b> and <https://example.com/x_y> here"},
      {"nested quote in a list", "- item\n  > quoted in the item\n  > still\n- next item\n"},
  };
}

class StreamedReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replace_turns(f.turns, {ChatTurn::user("Question?")});
    app.mount(component(host, HostProps{&f}));
  }
  void token(std::string text) {
    apply_incoming(f.turns, f.online, f.streaming, Token{std::move(text), {}});
    app.settle();
  }
  void done() {
    apply_incoming(f.turns, f.online, f.streaming, Done{1, 2, "r1", std::nullopt, std::nullopt});
    app.settle();
  }
  // Streams `pieces` as a new reply, checking the bound after every token, then "done" and the
  // whole render exactly.
  void stream(const std::vector<std::string>& pieces) {
    replace_turns(f.turns, {ChatTurn::user("Question?")});
    f.streaming.set(true);
    app.settle();
    Bound bound;
    std::string text;
    bool reported = false;
    for (const auto& t : pieces) {
      text += t;
      token(t);
      const DomNode* body = reply_body(app);
      const std::string shown = body ? body->inner_html() : std::string();
      const std::string fault = bound.check(text, shown);
      if (!fault.empty() && !reported) {
        reported = true;
        ADD_FAILURE() << "after " << text.size() << " bytes it " << fault << ":\n"
                      << text << "\n--- shown:\n"
                      << canonical(shown) << "\n--- whole:\n"
                      << canonical(markdown::render_markdown(text).markup());
      }
    }
    done();
    const DomNode* body = reply_body(app);
    EXPECT_EQ(body ? body->inner_html() : "", markdown::render_markdown(text).markup());
    EXPECT_TRUE(app.dom().errors().empty());
    EXPECT_EQ(bound.beyond(), 0u) << bound.late() << " of " << pieces.size()
                                  << " tokens shown late, " << bound.beyond()
                                  << " beyond the bound";
  }
  Fixture f;
  TestApp app;
};

TEST_F(StreamedReplyTest, EveryBlockKindShowsWhatTheWholeTextRendersToAfterEveryToken) {
  for (const auto& reply : replies()) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(reply.kind) + ", seed " + std::to_string(seed));
      stream(tokens(reply.text, seed));
    }
  }
}

// "N. **Step N**: " and some forty words per item, then a summary paragraph: the commonest shape
// of a chat model's reply.
std::string steps_then_summary(bool loose) {
  std::string out = "Here are the steps:\n\n";
  for (int n = 1; n <= 5; ++n) {
    out += std::to_string(n) + ". **Step " + std::to_string(n) + "**:";
    for (int w = 0; w < 40; ++w) out += " word" + std::to_string(w);
    out += loose ? ".\n\n" : ".\n";
  }
  if (!loose) out += "\n";
  out += "In summary,";
  for (int w = 0; w < 60; ++w) out += " more" + std::to_string(w);
  return out + ".";
}

// Shapes whose lines each tell their block within their first characters: no line is held
// back longer than that, neither the next item nor what follows a list, a titled link nor
// emphasis that opens an item.
TEST_F(StreamedReplyTest, NoLineIsHeldBackOnceItsFirstCharactersTellItsBlock) {
  const auto words = [](std::string opening, int n) {
    std::vector<std::string> out{std::move(opening)};
    for (int i = 0; i < n; ++i) out.push_back(" w" + std::to_string(i));
    return out;
  };
  const std::string titled = "one two three four five six seven eight nine [link](/i.png ";
  struct Shape {
    const char* name;
    std::vector<std::string> tokens;
  };
  const std::vector<Shape> shapes = {
      {"steps then summary, tight items", word_tokens(steps_then_summary(false))},
      {"steps then summary, loose items", word_tokens(steps_then_summary(true))},
      {"a paragraph after a list", words("- a\n\nText", 30)},
      {"a heading after a list", words("- a\n\n## Heading", 30)},
      {"the next item of a loose list", words("- a\n\n- b", 30)},
      {"the next item of a loose numbered list", words("1. a\n\n2. b", 30)},
      {"a paragraph after a loose list", words("- a\n\n- b\n\nText", 30)},
      {"tight items that open with emphasis", words("- *a*\n- *b*", 30)},
      {"tight items that open with bold", words("- **a** x\n- **b**", 30)},
      {"an item that opens with underscores", words("1. __a__ x\n2. _b_", 30)},
      {"a titled link in a paragraph", words(titled + "\"t\")", 30)},
      {"a link titled in single quotes", words(titled + "'t')", 30)},
      {"a link titled in parentheses", words(titled + "(t))", 30)},
      {"a titled link in a list item", words("- " + titled + "\"t\")", 30)},
      {"a titled link in a quote", words("> " + titled + "\"t\")", 30)},
      {"a titled image", words("see ![an image](/i.png \"t\") and", 30)},
      {"a form feed inside a link's destination",
       words("one two three four five six seven eight nine [link](/a\fb \"t\")", 30)},
      {"a task item whose mark follows form feeds",
       {"- [ ] open task:\n- ", "\f\f\f", "[x] do", "ne", " here"}},
      {"a titled link cut inside its title", {"go [x](/a \"t", "i", "t\") on", " and", " on"}},
      {"odd delimiter runs",
       {"\xC3\xA9~~~*;1. <div>~2.     ;&amp;\n", "=&amp;*>> x_y]~~~~ >*", " x", " y"}},
      {"CRLF in a fenced code block", {"```\r\n", "a = 1;\r\n", "b = 2;\r", "\n", "c"}},
      {"an item holding a fence, a blank line, then more of the item",
       {"- e\n", "  ```\n", "  x\n", "  ```\n", "\n", "  u"}},
      {"step, code, explanation",
       word_tokens("1. Install it:\n   ```bash\n   apt install tarno\n   ```\n\n"
                   "   Then run the server.\n2. Start it.\n")},
      {"an item holding a quote, a blank line, then more of the item",
       {"- e\n", "  > q\n", "\n", "  u", " more"}},
      {"a reference defined before its use",
       {"[docs]: https://example.com/docs\n", "\n", "See", " the", " [docs", "]", " for", " more"}},
      {"a definition after a list whose last item ends in an open fence",
       {"- [x](/a) b\n  ```py\n", "> q\n\n", "[d]", ": /u\n", "\nMore"}},
      {"a reference defined after its use",
       {"See [docs] and [x][docs].\n\n", "[docs]: https://", "example.com", "/docs", " \"t",
        "\"\n", "\nMore", " text"}},
      {"a tag opening a table's row", {"a | b\n--|--\n", "<b>", "x</b> | y", " z"}},
      {"a tag opening an item's lazy line", {"- item one\n", "<b>", "x</b>", " more"}},
      {"a tag opening a quote's lazy line", {"> quoted\n", "<kbd>", "x</kbd>", " more"}},
      {"a table's header under a long paragraph",
       {"Here are the options that we offer to all of our new and returning users!\n", "|",
        " Na", "me ", "|", " th", "e ", "| w", "ith ", "|", "\n| :", "-", "|", "-", "|", "-"}},
      {"a loose item's paragraph indented with a tab", words("- a\n\n\tThen", 20)},
      {"titled links and an image cut inside their titles",
       {"one two tnk](/i.png \"t tnk](/i.png \"t\"). and", " [x](/a '", " [y](./b (t",
        ")) ![i](Z/i\"", ") and", " on"}},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    stream(shape.tokens);
  }
}

// What the parts stood in for cannot tell is drawn as the render draws it: a list whose last item
// turns out to be text again is tight again (the blank line before it ends the list) at once, not
// loose until the reply is done; a tab before a space in a long paragraph stays in the text; raw
// HTML as long as a paragraph stays text.
TEST_F(StreamedReplyTest, WhatAStandInCannotTellIsDrawnAsTheRenderDrawsIt) {
  const auto steps = [](int n, const char* delimiter) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
      out.push_back(std::to_string(i) + delimiter);
      out.push_back(" Step");
      out.push_back(" " + std::to_string(i) + "\n");
    }
    return out;
  };
  const auto then = [](std::vector<std::string> a, std::initializer_list<const char*> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::string tabbed;
  for (int i = 0; i < 205; ++i) tabbed += "word\t ";
  // An HTML block is drawn as its text, though it is long like a paragraph.
  std::vector<std::string> html_then_code_spans{"<div>\n"};
  for (int i = 0; i < 300; ++i) html_then_code_spans.push_back(i % 9 == 8 ? " `y`\n" : " `y`");
  struct Shape {
    const char* name;
    std::vector<std::string> tokens;
  };
  const std::vector<Shape> shapes = {
      {"an empty item that becomes text",
       {"1. a\n", "2. b\n", "\n", "10.", "5 percent", " more", "\n", "Next"}},
      {"eleven steps, then a number that becomes text",
       then(steps(11, "."), {"\n", "12", ".", "5", " percent", " of", " it", "\n", "Done"})},
      {"steps with parentheses, then a number that becomes text",
       then(steps(11, ")"), {"\n", "100", ")", "x", " and", " more", "\n", "Done"})},
      {"a parenthesis item split across tokens", {"1) v\n", "2) w\n9", ")\n\n14)", " ", "x"}},
      {"a tab before the space where a long paragraph is cut", {tabbed + "word", " end", " more"}},
      {"raw HTML whose text would read as code spans", html_then_code_spans},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    stream(shape.tokens);
  }
}

// Link reference definitions are drawn as the parser reads them. A long paragraph that starts
// with one the parser reads and drops (a label the settled text defines first, as written or in
// another case, or a title that opens on the next line and closes later) shows only the words
// after it, cut as words, as pieces of one to four bytes or byte by byte; one after a definition
// that is not settled yet uses its label (the first definition of it winning), and a label
// defined only after it. Settled blocks that use a label follow its definition as it appears,
// changes and vanishes (a footnote being revised).
TEST_F(StreamedReplyTest, DefinitionsAreDrawnAsTheParserReadsThem) {
  const auto words = [](int n) { return repeat(n, [](int) { return std::string("word "); }); };
  const std::string settled = "[foo]: /a\n\nUse [foo].\n\n";
  const std::string after = words(300) + "x";
  struct Shape {
    const char* name;
    std::string text;
  };
  const std::vector<Shape> shapes = {
      {"a label defined again", settled + "[foo]: /b\n" + after},
      {"a label defined again in capitals", settled + "[FOO]: /b\n" + after},
      {"a title that closes lines later",
       settled + "[foo]: /b\n\"A title " + words(150) + "title\"\n" + after},
      {"a paragraph that uses a label defined before it",
       "[foo]: /a\n\nUse [foo] " + words(300) + "[FOO] x"},
      {"a paragraph that uses labels defined before and after it",
       "[foo]: /a\n\nUse [foo] and [bar] " + words(300) + "x\n\n[bar]: /b\n\nEnd."},
      {"a paragraph that uses a label defined twice before it, once in settled text",
       "[foo]: /a\n\nFirst.\n\nSecond\nline.\n\n[FOO]: /b\n\nUse [foo] " + words(300) + "x"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    {
      SCOPED_TRACE("cut as words");
      stream(word_tokens(shape.text));
    }
    {
      SCOPED_TRACE("cut in pieces of one to four bytes");
      stream(tokens(shape.text, 7, 4));
    }
    {
      SCOPED_TRACE("cut byte by byte");
      stream(tokens(shape.text, 7, 1));
    }
  }
  SCOPED_TRACE("a footnote revised after the text that uses it settled");
  stream({"See the note [1] and [docs][1].\n\n", "More text here.\n\n", "[1]:", " https://",
          "example", ".com", "/a", " \"", "Title", " of", " it", "\"", " x", " y", " z", "\n\n",
          "Done."});
}

// A definition that has settled applies to all the text after it: the open block (a long
// paragraph whose first words are stood in) and the blocks after that use its label show it as
// the whole render does, whatever the definition's form (the label in another case, escapes and
// references in its destination and title, a title over two lines, inside a quote or an item,
// defined twice, a label that case folding makes too long to write again), and when the open
// block defines the label again.
TEST_F(StreamedReplyTest, ASettledDefinitionAppliesToAllTheTextAfterIt) {
  struct Shape {
    const char* name;
    std::string definition;
    std::string label;
    std::string opening = "";  // the open block's first line
  };
  std::string folds_longer;
  for (int i = 0; i < 400; ++i) folds_longer += "\u0390";
  const std::vector<Shape> shapes = {
      {"plain", "[foo]: /a", "[foo]"},
      {"another case, spaces collapsed", "[Foo  Bar]: <a b> \"a \\\"quoted\\\" title\"",
       "[foo bar]"},
      {"case folded", "[Stra\u00dfe]: /s?x=1&amp;y=2 'single & \"double\"'", "[STRASSE]"},
      {"escapes and references", "[e\\]x]: /a\\\\b\\*c \"&#10;line&#32;&quot;\"", "[e\\]x]"},
      {"a title over two lines", "[t]:\n  /next\n  (title on\n  two lines)", "[t]"},
      {"in a quote", "> [q]: /quoted", "[q]"},
      {"in an item", "- [i]: /item \"t\"", "[i]"},
      {"defined twice", "[d]: /first\n[D]: /second", "[d]"},
      {"a label too long once case folded", "[" + folds_longer + "]: /long",
       "[" + folds_longer + "]"},
      {"defined again in the open block", "[foo]: /a", "[foo]", "[FOO]: /b\n"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string& l = shape.label;
    std::string text = shape.definition + "\n\nA paragraph that settles it.\n\n" + shape.opening +
                       "The open block uses " + l + " on its first line,\n";
    for (int i = 0; i < 150; ++i) text += "word ";
    text += l + " again.\n\n- an item with " + l + "\n\n> a quote with " + l +
            "\n\n| a | b |\n|---|---|\n| " + l + " | x |\n\nLast " + l + ".";
    {
      SCOPED_TRACE("cut as words");
      stream(word_tokens(text));
    }
    {
      SCOPED_TRACE("cut in pieces of one to four bytes");
      stream(tokens(text, 5, 4));
    }
    {
      SCOPED_TRACE("cut after each line");
      std::vector<std::string> lines;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
      }
      stream(lines);
    }
  }
}

// Four columns of indent make a line none of the blocks a held line waits for: a tab-indented
// mark under a paragraph is drawn at once.
TEST_F(StreamedReplyTest, ATabIndentedMarkLineIsNotHeld) {
  for (const char* line : {"\t-", "\t1.", "\t|", "\t#", "\t=", "  \t*"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(line)));
    replace_turns(f.turns, {ChatTurn::user("Question?")});
    f.streaming.set(true);
    app.settle();
    token("A paragraph\n");
    token(line);
    ASSERT_NE(reply_body(app), nullptr);
    EXPECT_EQ(canonical(reply_body(app)->inner_html()),
              canonical(markdown::render_markdown(std::string("A paragraph\n") + line).markup()));
    done();
  }
}

// The tokens of a long reply that stays one block of each kind.
std::string long_block_token(std::string_view kind, int i) {
  const auto n = std::to_string(i);
  const auto cycle = [&](std::initializer_list<std::string> pieces) {
    return std::data(pieces)[static_cast<std::size_t>(i) % pieces.size()];
  };
  if (kind == "paragraph")
    return cycle({" The", " **bold", " text**", " and", " `code()`", " with", " a",
                  " [link](https://example.com/", "page_" + n + ")", " then", " *emphasis*", "."});
  if (kind == "bullets") return cycle({"- item", " " + n, " with", " **bold**", " and", " `x`\n"});
  if (kind == "numbered") {
    // Nested items are indented to the item's content, past its number.
    const auto number = std::to_string(i / 7 + 1);
    const auto nested = "\n" + std::string(number.size() + 2, ' ') + "-";
    return cycle({number + ".", " Step", " text" + nested, " sub", " a" + nested, " sub", " b\n"});
  }
  if (kind == "quote")
    return cycle(
        {"> Quoted", " line", " with", " *em*", " text\n", i % 30 == 5 ? ">\n" : "> more\n"});
  if (kind == "table") return cycle({"| row", " " + n, " |", " **v**", " |", " x", " |\n"});
  if (kind == "headings") return cycle({"## Heading", " " + n, " with", " *em*\n"});
  return cycle({"    let", " total", " =", " items", ".iter()", ".map(|x|", " x * 2)", ";\n"});
}

// Each token of a long reply, whatever its kind of block, sends the page edits the size of what
// it changed: not the block again.
TEST_F(StreamedReplyTest, ATokenSendsEditsTheSizeOfWhatChangedHoweverLongTheBlock) {
  for (const char* kind :
       {"paragraph", "bullets", "numbered", "quote", "table", "headings", "code"}) {
    SCOPED_TRACE(kind);
    replace_turns(f.turns, {ChatTurn::user("Question?")});
    app.settle();
    if (std::string_view(kind) == "table") token("| Name | Value | Note |\n|---|:-:|--:|\n");
    if (std::string_view(kind) == "code") token("```rust\n");
    std::size_t late_bytes = 0;
    std::size_t worst = 0;
    constexpr int kTokens = 2400;
    for (int i = 0; i < kTokens; ++i) {
      const std::size_t mark = app.edit_count();
      token(long_block_token(kind, i));
      std::size_t bytes = 0;
      for (const auto& e : app.edits_since(mark)) bytes += e.size();
      if (i >= kTokens - 1000) {
        late_bytes += bytes;
        worst = std::max(worst, bytes);
      }
    }
    EXPECT_LE(late_bytes / 1000, 200u);
    EXPECT_LE(worst, 2000u);
    done();
  }
}

// A "-" on the line being written under a paragraph may be a heading's underline or the start
// of an item: the line is held back until it is whole, not drawn as a heading for one token.
TEST_F(StreamedReplyTest, AnUnderlineStillBeingWrittenIsNotDrawnAsAHeading) {
  const std::vector<std::vector<std::string>> cases = {
      {"Some words", "\n-", " item\n"},
      {"1. Step text", "\n   -", " sub\n"},
      {"A title", "\n--", "-\n"},
  };
  for (const auto& tokens : cases) {
    SCOPED_TRACE(tokens[0]);
    replace_turns(f.turns, {ChatTurn::user("Question?")});
    f.streaming.set(true);
    app.settle();
    token(tokens[0]);
    token(tokens[1]);
    ASSERT_NE(reply_body(app), nullptr);
    EXPECT_EQ(reply_body(app)->inner_html(), markdown::render_markdown(tokens[0] + "\n").markup());
    token(tokens[2]);
    EXPECT_EQ(reply_body(app)->inner_html(),
              markdown::render_markdown(tokens[0] + tokens[1] + tokens[2]).markup());
    done();
  }
}

// An item's text that a later line turns into the item's first paragraph (a nested list below
// it) keeps its text node: what it already shows is neither removed nor sent again.
TEST_F(StreamedReplyTest, AnItemsTextStaysWhenANestedListFollowsIt) {
  replace_turns(f.turns, {ChatTurn::user("Question?")});
  f.streaming.set(true);
  app.settle();
  token("1. Step");
  const std::size_t mark = app.edit_count();
  for (const char* t : {" text\n   -", " sub", " a\n"}) token(t);
  for (const auto& e : app.edits_since(mark)) EXPECT_FALSE(e.starts_with("remove ")) << e;
  EXPECT_EQ(reply_body(app)->inner_html(),
            markdown::render_markdown("1. Step text\n   - sub a\n").markup());
  done();
}

// A code block whose closing fence arrives while its block still grows ends there: the fence is
// not shown as code, and the text after it is Markdown again, outside the code.
TEST_F(StreamedReplyTest, AFenceClosedInsideTheGrowingBlockEndsTheCode) {
  replace_turns(f.turns, {ChatTurn::user("Question?")});
  f.streaming.set(true);
  app.settle();
  for (const char* t : {"Here:\n\n```\ncode line\n", "``", "`\n", "after *it*"}) token(t);
  const std::string html = reply_body(app)->inner_html();
  EXPECT_EQ(html.find("```"), std::string::npos) << html;
  EXPECT_NE(html.find("<pre><code>code line\n</code></pre>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>after <em>it</em></p>"), std::string::npos) << html;
  done();
}

}  // namespace streamed_reply_test
}  // namespace tarno::ui::chat::transcript
