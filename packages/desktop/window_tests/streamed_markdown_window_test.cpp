// A reply streamed into the real web view: after every token, the reply's markup as the page
// holds it (its nodes made by the page from the stream's edits, whole subtrees among them) is
// the renderer's markup of the text so far as the same page parses it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "page_script.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reply_tokens.hpp"
#include "ui/markdown/markdown.hpp"
#include "ui/markdown/markdown_stream.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {
namespace streamed_markdown_window_test {

using namespace tarno::reactive;
using json = nlohmann::json;
using ui::chat::transcript::word_tokens;

constexpr auto limit = std::chrono::seconds(60);

struct Probe {
  Scope* scope = nullptr;
  Signal<std::string> text{std::string()};
  ui::markdown::MarkdownStream stream;
  std::string drawn;  // the text of the last render
};

struct PageProps {
  Probe* probe;
  bool operator==(const PageProps&) const = default;
};

Node reply_page(Scope& cx, const PageProps& p) {
  Probe* probe = p.probe;
  probe->scope = &cx;
  probe->drawn = probe->text();
  return h("div").id("reply").cls("chat-msg md").children(probe->stream.nodes(probe->drawn));
}

class StreamedMarkdownWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    auto opened = open_page(app_window_config(), root_, component(reply_page, PageProps{&probe_}),
                            limit, [&] { return probe_.scope != nullptr; });
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
  }

  TempHome home_;
  Probe probe_;
  std::unique_ptr<Window> window_;
  std::optional<Root> root_;
};

TEST_F(StreamedMarkdownWindowTest, EveryTokenShowsTheRenderersMarkupOfTheTextSoFar) {
  const std::string reply =
      "Here are the steps, with [a link](https://example.com/a_b \"title\") and `code`:\n\n"
      "1. **Install** it:\n   ```bash\n   apt install tarno <x> & y\n   ```\n\n"
      "   Then run the *server*.\n2. Start it.\n   - a nested item\n   - [ ] a task\n\n"
      "| Name | Value |\n|:--|--:|\n| one | **1** |\n| two | `2` |\n\n"
      "> A quote with ~~old~~ text\n> and a second line.\n\nIn summary, caf\xC3\xA9 \xF0\x9F\x99\x82.";
  std::string all;
  for (const std::string& token : word_tokens(reply)) {
    all += token;
    probe_.text.set(all);
    ASSERT_TRUE(run_main_loop_until([&] { return probe_.drawn == all; }, limit));
    const std::string expected =
        ui::markdown::render_markdown(all.substr(0, probe_.stream.shown())).markup();
    // Both through the page's own parser and writer: the stream's nodes and the renderer's
    // markup set as inner HTML.
    const json same = eval_json_in_app(*probe_.scope,
                                       "const shown = document.getElementById('reply');"
                                       "const whole = document.createElement('div');"
                                       "whole.innerHTML = arg;"
                                       "return [shown.innerHTML === whole.innerHTML,"
                                       "        shown.innerHTML, whole.innerHTML];",
                                       json(expected).dump(), limit);
    ASSERT_TRUE(same.is_array()) << all;
    EXPECT_EQ(same[0], true) << "after " << all.size() << " bytes:\n"
                             << all << "\n--- shown:\n"
                             << same[1].get<std::string>() << "\n--- whole:\n"
                             << same[2].get<std::string>();
    if (same[0] != true) break;
  }
  EXPECT_EQ(all, reply);
  const auto png = save_screenshot(*window_, "streamed-markdown.png", limit);
  ASSERT_TRUE(png) << png.error();
}

}  // namespace streamed_markdown_window_test
}  // namespace tarno::desktop::platform
