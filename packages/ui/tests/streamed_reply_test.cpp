// A reply streamed into the transcript token by token shows, after every token, what rendering
// the text so far at once shows, whatever the token boundaries; once done, exactly that markup.
// And a token's edits stay the size of what it changed however long the reply grows.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/streamed_markup.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/chat/transcript.hpp"
#include "ui/console/markdown.hpp"

namespace tarno::ui::chat::transcript {
namespace streamed_reply_test {

using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;

// Markup as the in-memory document writes it: character references read and written again the
// way it escapes text and attribute values, "<br />" as "<br>", attributes in name order (an
// element patched later lists the attributes it gained last).
std::string canonical(std::string_view html) {
  const auto decode = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&') {
        struct Ref {
          std::string_view name;
          char c;
        };
        bool done = false;
        for (const Ref r : {Ref{"&amp;", '&'}, Ref{"&lt;", '<'}, Ref{"&gt;", '>'},
                            Ref{"&quot;", '"'}, Ref{"&#39;", '\''}, Ref{"&#x27;", '\''}}) {
          if (s.substr(i).starts_with(r.name)) {
            out += r.c;
            i += r.name.size() - 1;
            done = true;
            break;
          }
        }
        if (done) continue;
      }
      out += s[i];
    }
    return out;
  };
  const auto escape = [](std::string_view s, bool attribute) {
    std::string out;
    for (char c : s) {
      if (c == '&') {
        out += "&amp;";
      } else if (!attribute && c == '<') {
        out += "&lt;";
      } else if (!attribute && c == '>') {
        out += "&gt;";
      } else if (attribute && c == '"') {
        out += "&quot;";
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string out;
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const std::size_t lt = std::min(html.find('<', i), html.size());
      out += escape(decode(html.substr(i, lt - i)), false);
      i = lt;
      continue;
    }
    // The tag ends at the first '>' outside an attribute's quotes.
    std::size_t gt = i + 1;
    for (bool quoted = false; gt < html.size() && (quoted || html[gt] != '>'); ++gt)
      if (html[gt] == '"') quoted = !quoted;
    std::string_view tag = html.substr(i + 1, gt - i - 1);
    i = gt + 1;
    if (tag.ends_with('/')) tag.remove_suffix(1);
    while (tag.ends_with(' ')) tag.remove_suffix(1);
    if (tag.starts_with('/')) {
      out += "<" + std::string(tag) + ">";
      continue;
    }
    const std::size_t name_end = std::min(tag.find(' '), tag.size());
    out += "<" + std::string(tag.substr(0, name_end));
    std::string_view attrs = tag.substr(name_end);
    std::vector<std::string> written;
    while (!attrs.empty()) {
      attrs.remove_prefix(std::min(attrs.find_first_not_of(' '), attrs.size()));
      if (attrs.empty()) break;
      const std::size_t eq = attrs.find('=');
      const std::string_view name = attrs.substr(0, eq);
      const std::size_t close = attrs.find('"', eq + 2);
      written.push_back(" " + std::string(name) + "=\"" +
                        escape(decode(attrs.substr(eq + 2, close - eq - 2)), true) + "\"");
      attrs.remove_prefix(close + 1);
    }
    std::ranges::sort(written);
    for (const auto& a : written) out += a;
    out += ">";
  }
  return out;
}

// The reply's text cut into tokens at random places: inside markers, links and multi-byte
// characters too (a token may end in the middle of one; the next one completes it).
std::vector<std::string> tokens(std::string_view text, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(1, 9);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(length(random), text.size() - at);
    out.emplace_back(text.substr(at, n));
    at += n;
  }
  return out;
}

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
  Fixture f;
  TestApp app;
};

TEST_F(StreamedReplyTest, EveryBlockKindShowsWhatTheWholeTextRendersToAfterEveryToken) {
  for (const auto& reply : replies()) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(reply.kind) + ", seed " + std::to_string(seed));
      replace_turns(f.turns, {ChatTurn::user("Question?")});
      f.streaming.set(true);
      app.settle();
      std::string text;
      for (const auto& t : tokens(reply.text, seed)) {
        text += t;
        token(t);
        const DomNode* body = reply_body(app);
        ASSERT_NE(body, nullptr);
        const std::string shown = canonical(body->inner_html());
        // A last line too short to tell where it belongs may be held back for a token or two.
        const std::size_t last_line =
            text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        if (shown != canonical(console::render_markdown(text).markup()) &&
            shown != canonical(console::render_markdown(text.substr(0, last_line)).markup())) {
          ADD_FAILURE() << "after " << text.size() << " bytes:\n"
                        << text << "\n--- shown:\n"
                        << shown << "\n--- whole:\n"
                        << canonical(console::render_markdown(text).markup());
          return;
        }
      }
      done();
      ASSERT_NE(reply_body(app), nullptr);
      EXPECT_EQ(reply_body(app)->inner_html(), console::render_markdown(reply.text).markup());
      EXPECT_TRUE(app.dom().errors().empty());
    }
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
    EXPECT_EQ(reply_body(app)->inner_html(), console::render_markdown(tokens[0] + "\n").markup());
    token(tokens[2]);
    EXPECT_EQ(reply_body(app)->inner_html(),
              console::render_markdown(tokens[0] + tokens[1] + tokens[2]).markup());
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
            console::render_markdown("1. Step text\n   - sub a\n").markup());
  done();
}

// A code block whose closing fence arrives while its block still grows ends there: the fence is
// not shown as code, and the text after it is Markdown again, outside the code (with a
// whole-text renderer only, and with one that outlines).
TEST(StreamedMarkup, AFenceClosedInsideTheGrowingBlockEndsTheCode) {
  struct Props {
    Signal<std::string> text;
    bool outline;
    bool operator==(const Props&) const = default;
  };
  const auto view = [](Scope&, const Props& p) {
    return component(streamed_markup,
                     StreamedMarkupProps{p.text(), false, &console::render_markdown, "md",
                                         p.outline ? &console::outline_markdown : nullptr});
  };
  for (const bool outline : {false, true}) {
    SCOPED_TRACE(outline ? "outlined" : "whole-text renderer");
    auto text = make_signal(std::string("Here:\n\n```\ncode line\n"));
    TestApp app(component(+view, Props{text, outline}));
    for (const char* more : {"``", "`\n", "after *it*"}) {
      text.set(text.peek() + more);
      app.settle();
    }
    const std::string html = app.html();
    EXPECT_EQ(html.find("```"), std::string::npos) << html;
    EXPECT_NE(html.find("<pre><code>code line\n</code></pre>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>after <em>it</em></p>"), std::string::npos) << html;
  }
}

}  // namespace streamed_reply_test
}  // namespace tarno::ui::chat::transcript
