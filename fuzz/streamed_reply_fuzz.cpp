// Streams a reply into the Markdown view token by token, the input choosing where each token ends
// (a NUL byte ends one), through the in-memory document as the transcript's reply is drawn.
// After every token it compares what the view shows with the whole render of the text so far,
// and traps when the view shows neither that nor the render without the text's last line, or
// holds that last line back while its first characters already tell which block it starts (a
// held line may hold only what does not yet: the marks of quotes, lists, breaks, headings, table
// rows and fences, digits and spaces, a tag's name after '<', a fence's info, a tab in its
// indentation). Once a line break completes the last line, the view must equal the whole
// render, and once the reply is done, render_markdown's markup exactly. A text that defines a
// link reference is compared only when done: its links take their destination from the
// definition, which the final render alone reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/streamed_markup.hpp"
#include "reactive/test_app.hpp"
#include "reply_markup.hpp"
#include "ui/console/markdown.hpp"

namespace {

using namespace tarno::reactive;
using tarno::ui::chat::transcript::compare_shown;
using tarno::ui::chat::transcript::Shown;
using tarno::ui::chat::transcript::whole_characters;
using tarno::ui::console::outline_markdown;
using tarno::ui::console::render_markdown;

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxTokens = 128;

struct ReplyProps {
  Signal<std::string> text;
  Signal<bool> done;
  bool operator==(const ReplyProps&) const = default;
};

Node reply(Scope&, const ReplyProps& p) {
  return component(streamed_markup, StreamedMarkupProps{p.text(), p.done(), &render_markdown,
                                                        "chat-msg md", &outline_markdown});
}

bool only(std::string_view s, std::string_view chars) {
  return s.find_first_not_of(chars) == std::string_view::npos;
}

// A table's delimiter row takes a form feed or vertical tab for a space too.
constexpr std::string_view kMarks = " \t\v\f>-*+_=#|:~`.)0123456789";
constexpr std::string_view kTagName =
    "</!?[-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool may_be_held(std::string_view line) {
  const std::size_t marks = line.find_first_not_of(" \t>-*+.)0123456789");
  if (line.substr(0, marks).find('\t') != std::string_view::npos) return true;
  if (only(line, kMarks)) return true;
  const std::size_t lt = line.find('<');
  if (lt != std::string_view::npos && only(line.substr(0, lt), kMarks) &&
      only(line.substr(lt + 1), kTagName))
    return true;
  for (const std::string_view fence : {"```", "~~~"}) {
    const std::size_t at = line.find(fence);
    if (at == std::string_view::npos || !only(line.substr(0, at), kMarks)) continue;
    const std::size_t info = std::min(line.find_first_not_of(fence[0], at), line.size());
    if (fence[0] == '~' || line.substr(info).find('`') == std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::string> tokens_of(std::string_view input) {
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
  bool references = false;
  for (const auto& t : tokens) {
    all += t;
    references = references || all.find("]:") != std::string::npos;
    text.set(all);
    app.settle();
    if (references) continue;
    const auto m = compare_shown(all, shown());
    if (m.shown == Shown::neither) __builtin_trap();
    if (m.shown == Shown::last_line_held && !may_be_held(whole_characters(all).substr(m.last_line)))
      __builtin_trap();
  }
  all += '\n';
  text.set(all);
  app.settle();
  if (!references && compare_shown(all, shown()).shown != Shown::whole) __builtin_trap();
  done.set(true);
  app.settle();
  if (shown() != render_markdown(all).markup() || !app.dom().errors().empty()) __builtin_trap();
  return 0;
}
