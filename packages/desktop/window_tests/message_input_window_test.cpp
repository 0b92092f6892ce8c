// The message input's fitting script in the real web view, with the app's stylesheets: the input
// takes the height the rule gives (its text's scroll height at an "auto" height, kept between 88
// and 200 pixels), growing and shrinking with its text, and the input itself is never set to
// "auto" to find it, which laid out and redrew the whole conversation pane on every key.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "page_script.hpp"
#include "reactive/reactive.hpp"
#include "reactive/root.hpp"
#include "ui/chat/composer/input_scripts.hpp"
#include "ui/styling.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {
namespace message_input_window_test {

using namespace tarno::reactive;
using json = nlohmann::json;
constexpr auto limit = std::chrono::seconds(60);

struct PageProps {
  Scope** scope;
  bool operator==(const PageProps&) const = default;
};

// The dock's input row as the composer draws it.
Node dock(Scope& cx, const PageProps& p) {
  *p.scope = &cx;
  return fragment({
      head_stylesheet(std::string(ui::TARNO_CSS)),
      head_stylesheet(std::string(ui::CONSOLE_CSS)),
      head_stylesheet(std::string(ui::CHAT_CSS)),
      h("main")
          .cls("chat-main")
          .child(h("div")
                     .cls("chat-composer-dock")
                     .child(h("div")
                                .cls("chat-dock-bar")
                                .child(h("div")
                                           .cls("chat-dock-input")
                                           .children({
                                               h("textarea")
                                                   .id("chat-input")
                                                   .cls("cinput chat-input")
                                                   .attr("rows", "3"),
                                               h("button")
                                                   .cls("btn-c pri chat-send")
                                                   .attr("type", "button")
                                                   .child("Send"),
                                           })))),
  });
}

class MessageInputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    const auto styled = [&] {
      return scope_ != nullptr &&
             eval(
                 "const i = document.getElementById('chat-input');"
                 "return !!i && getComputedStyle(i).minHeight === '88px';") == true;
    };
    auto opened =
        open_page(app_window_config(), root_, component(dock, PageProps{&scope_}), limit, styled);
    ASSERT_TRUE(opened) << opened.error() << ": the input or its stylesheet is missing";
    window_ = std::move(*opened);
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
  }
  json eval(std::string script, JsonText arg = "null") {
    return eval_json_in_app(*scope_, std::move(script), std::move(arg), limit);
  }

  TempHome home_;
  std::unique_ptr<Window> window_;
  std::optional<Root> root_;
  Scope* scope_ = nullptr;
};

TEST_F(MessageInputWindowTest, TheInputFitsItsTextWithoutBeingSetToAutoHeight) {
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string long_line(600, 'w');
  struct Case {
    std::string text;
    std::optional<std::string> height;  // when the rule's height is known in advance
  };
  // Growing, at the top, and back down.
  const Case cases[] = {
      {"", "88px"},      {"one line", "88px"}, {"one\ntwo\nthree\nfour", {}},
      {long_line, {}},   {lines, "200px"},     {"one\ntwo\nthree\nfour\nfive\nsix", {}},
      {"short", "88px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    // The rule's height, found the way the rule says on the input itself.
    const json rule = eval(
        "const i = document.getElementById('chat-input'); i.value = arg;"
        "i.style.height = 'auto';"
        "const h = Math.min(200, Math.max(88, i.scrollHeight)) + 'px';"
        "i.style.height = '77px'; return h;",  // a height the rule never gives
        json(c.text).dump());
    if (c.height) {
      EXPECT_EQ(rule, *c.height);
    }
    eval(
        "globalThis.__writes = 0;"
        "globalThis.__watch = new MutationObserver((r) => { __writes += r.length; });"
        "__watch.observe(document.getElementById('chat-input'),"
        "                {attributes: true, attributeFilter: ['style']});"
        "return null;");
    eval(ui::chat::fit_input_script(false));
    EXPECT_EQ(eval("return document.getElementById('chat-input').style.height;"), rule);
    EXPECT_EQ(eval("__writes += __watch.takeRecords().length; __watch.disconnect();"
                   "delete globalThis.__watch; return __writes;"),
              1)
        << "the input's height was written more than once on the way";
  }
}

}  // namespace message_input_window_test
}  // namespace tarno::desktop::platform
