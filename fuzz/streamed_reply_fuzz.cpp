// Streams a reply into the Markdown view token by token, through the in-memory document as the
// transcript's reply body is drawn. The input is the reply with a NUL byte where each token ends,
// or, when its first byte is 0xF0 or more, choices that build a reply of up to 250 pieces a chat
// model writes (words in several scripts, marks, list items, quotes, fences, code, table rows,
// links, definitions, tabs, the word the stream stands parts in for) and cut it at the pieces, or
// into its first 300 tokens of one to four bytes or of one byte: long enough that the parts the
// stream stops reading again (closed paragraphs, a list's items, a table's rows, a quote's blocks,
// a code block's lines, and, cut at the pieces, a long paragraph's start) are met.
// After every token it compares what the view shows with the whole render of the text so far,
// and traps when the view shows neither that nor the render without the text's last line, or
// holds back a last line that is more than spaces and the marks of quotes, lists, breaks,
// headings, table delimiter rows and fences, or holds more than two past its quotes' and items'
// markers. Once a line break completes the last line, the view must equal the whole render, and
// once the reply is done, render_markdown's markup exactly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "reply_markup.hpp"
#include "ui/markdown/held_line.hpp"
#include "ui/markdown/markdown.hpp"
#include "ui/markdown/markdown_stream.hpp"

namespace {

using namespace tarno::reactive;
using tarno::ui::chat::transcript::compare_shown;
using tarno::ui::chat::transcript::Shown;
using tarno::ui::markdown::MarkdownStream;
using tarno::ui::markdown::render_markdown;
using tarno::ui::markdown::whole_characters;

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxTokens = 128;

struct ReplyProps {
  Signal<std::string> text;
  Signal<bool> done;
  bool operator==(const ReplyProps&) const = default;
};

// As the transcript draws a reply's body.
Node reply(Scope& cx, const ReplyProps& p) {
  auto& stream =
      cx.hook<std::unique_ptr<MarkdownStream>>([] { return std::make_unique<MarkdownStream>(); });
  El box = h("div").cls("chat-msg md");
  if (p.done()) return std::move(box).inner_html(render_markdown(p.text()));
  return std::move(box).children(stream->nodes(p.text(), true));
}

// The marks a held last line may hold: those of quotes, list items, thematic breaks, headings and
// their underlines, table delimiter rows and fences, and an item's number.
constexpr std::string_view kMarks = "-*_+=#|:>~`0123456789";

// Whether `line` is one the view may hold back: made of spaces and marks (an item's number may end
// in '.' or ')'), and past its quotes' and items' markers, at most two marks.
bool may_hold(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const bool number_end =
        (c == '.' || c == ')') && i > 0 && line[i - 1] >= '0' && line[i - 1] <= '9';
    if (c != ' ' && kMarks.find(c) == std::string_view::npos && !number_end) return false;
  }
  for (;;) {
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with('>')) {
      line.remove_prefix(1);
      continue;
    }
    std::size_t n = line.starts_with('-') || line.starts_with('+') || line.starts_with('*') ? 1 : 0;
    if (n == 0) {
      while (n < line.size() && n < 9 && line[n] >= '0' && line[n] <= '9') ++n;
      n = n > 0 && n < line.size() && (line[n] == '.' || line[n] == ')') ? n + 1 : 0;
    }
    if (n == 0 || n >= line.size() || line[n] != ' ') break;
    line.remove_prefix(n + 1);
  }
  return std::ranges::count_if(line, [](char c) { return c != ' '; }) <= 2;
}

constexpr std::string_view kPieces[] = {
    " alpha",
    " beta",
    " gamma",
    " snake_case",
    " caf\xC3\xA9",
    " \xF0\x9F\x99\x82",
    ",",
    ".",
    " **bold**",
    " *em*",
    " _em_",
    " `code()`",
    " ~~gone~~",
    " [link](/x \"t\")",
    " [ref][d]",
    " [d]",
    " <b>",
    "</b>",
    " <kbd>x</kbd>",
    " \\*",
    " &amp;",
    " <https://x.y/z>",
    " ![i](/i.png)",
    " 2 * 3",
    " a|b",
    "\n",
    "\n",
    "\n\n",
    "  \n",
    "- ",
    "* ",
    "1. ",
    "2) ",
    "   - ",
    "  ",
    "\t",
    "> ",
    ">\n",
    "```py\n",
    "```\n",
    "~~~\n",
    "    code\n",
    "# ",
    "## ",
    "===\n",
    "---\n",
    "| a | b |\n",
    "|---|:-:|\n",
    "| x | `y` |\n",
    "a | b\n",
    "[d]: /u\n",
    "[ ] ",
    "[x] ",
    "\r\n",
    "<div>\n",
    "*",
    "_",
    "`",
    "[",
    "]",
    "(",
    ")",
    "!",
    // Words of scripts without Latin letters, and one without spaces.
    " \xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE",
    " \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
    " \xD9\x83\xD9\x84\xD9\x85\xD8\xA9",
    " \xE0\xA4\xB6\xE0\xA4\xAC\xE0\xA5\x8D\xE0\xA4\xA6",
    " \xEB\x8B\xA8\xEC\x96\xB4",
    "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x82",
    // Code whose lines hold "]:" or look like a definition.
    "def f() -> list[str]:\n",
    "    for x in d[k]:\n",
    "[a]: not here\n",
    " items[1:]:",
    // A long list, a blank line, then a line of two digits that may or may not make an item.
    "10. ",
    "11.",
    "12",
    "5 percent\n",
    "100)",
    // Tabs beside spaces, and the word the stream stands parts in for.
    "\t ",
    " \t",
    "word\t",
    " W",
    "W\n",
    "W ",
};
// An input is checked against a whole render after every token: its time grows with the tokens
// times the reply's length, so both are bounded (a second or two each under the sanitizers).
constexpr std::size_t kMaxPieces = 250;  // at most kMaxBuiltTokens
constexpr std::size_t kMaxBuiltTokens = 300;

// A reply built from pieces, and its tokens: at the pieces, or every one to four bytes, or at
// every byte; at most kMaxBuiltTokens of them.
std::vector<std::string> built_tokens(std::string_view choices) {
  const auto cut = static_cast<unsigned char>(choices.empty() ? 0 : choices[0]) % 3;
  std::vector<std::string> pieces;
  for (std::size_t i = 1; i < choices.size() && pieces.size() < kMaxPieces; ++i)
    pieces.emplace_back(kPieces[static_cast<unsigned char>(choices[i]) % std::size(kPieces)]);
  if (cut == 0) return pieces;
  std::string all;
  for (const auto& p : pieces) all += p;
  std::vector<std::string> out;
  for (std::size_t at = 0, k = 0; at < all.size() && out.size() < kMaxBuiltTokens; ++k) {
    const std::size_t n =
        cut == 2 ? 1 : 1 + static_cast<unsigned char>(choices[k % choices.size()]) % 4;
    out.push_back(all.substr(at, n));
    at += n;
  }
  return out;
}

std::vector<std::string> tokens_of(std::string_view input) {
  if (!input.empty() && static_cast<unsigned char>(input[0]) >= 0xF0)
    return built_tokens(input.substr(1));
  std::vector<std::string> out(1);
  for (const char c : input) {
    if (c == '\0' && out.size() < kMaxTokens) {
      out.emplace_back();
    } else if (c != '\0') {
      out.back() += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const auto tokens = tokens_of(std::string_view(reinterpret_cast<const char*>(data), size));
  auto text = make_signal(std::string());
  auto done = make_signal(false);
  TestApp app(component(reply, ReplyProps{text, done}));
  const auto shown = [&] { return app.dom().body().children.at(0)->inner_html(); };
  std::string all;
  for (const auto& t : tokens) {
    all += t;
    text.set(all);
    app.settle();
    const auto m = compare_shown(all, shown());
    if (m.shown == Shown::neither) __builtin_trap();
    if (m.shown == Shown::last_line_held && !may_hold(whole_characters(all).substr(m.last_line)))
      __builtin_trap();
  }
  all += '\n';
  text.set(all);
  app.settle();
  if (compare_shown(all, shown()).shown != Shown::whole) __builtin_trap();
  done.set(true);
  app.settle();
  if (shown() != render_markdown(all).markup() || !app.dom().errors().empty()) __builtin_trap();
  return 0;
}
