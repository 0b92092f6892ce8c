// Typing in the real window at 10 ms per key, faster than the host answers each key: every
// character arrives, in the sign-in form (the sign-in succeeds with the typed password), the
// chat composer (the message sent is the one typed) and the Station setup wizard. A field the
// user is typing in is never set back to an older value than the one it holds.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window.hpp"
#include "desktop/platform/main_loop.hpp"
#include "page_script.hpp"
#include "x11_click.hpp"
#include "x11_typing.hpp"

namespace tarno::desktop::platform {
namespace typing_window_test {

using json = nlohmann::json;
constexpr auto kPerKey = std::chrono::milliseconds(10);

class TypingWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    open_app(app_window_config(), true);
  }

  bool wait_for(const std::string& condition) {
    return run_main_loop_until([&] { return eval("return " + condition + ";") == true; }, limit);
  }

  // A real click into the field, so the keys go to it, then the text key by key.
  void type_into(const std::string& selector, const std::string& text, bool replace = false) {
    ASSERT_TRUE(wait_for("!!document.querySelector(" + json(selector).dump() + ")")) << selector;
    // A page still settling on a loaded machine can move the field between reading its place
    // and the click landing; then it is clicked again where it is now.
    const auto focused = "return document.activeElement === document.querySelector(" +
                         json(selector).dump() + ");";
    bool in_field = false;
    for (int attempt = 0; attempt < 3 && !in_field; ++attempt) {
      const auto [x, y] = centre_in_view(*scope_, selector, limit);
      ASSERT_TRUE(x11_click_in_view(x, y));
      in_field = run_main_loop_until([&] { return eval(focused) == true; }, limit / 3);
    }
    ASSERT_TRUE(in_field) << "the click did not focus " << selector;
    if (replace) {
      ASSERT_TRUE(x11_press_key(XK_a, true));
    }
    ASSERT_TRUE(x11_type_text(text, kPerKey)) << "a character has no key: " << text;
  }

  // The field's value once every key has reached the page and every answer of the host has
  // arrived. The keys are queued apart from the clicks, so the next field is clicked only after
  // this.
  json settled_value(const std::string& selector, const std::string& typed) {
    const auto value = "document.querySelector(" + json(selector).dump() + ").value";
    run_main_loop_until(
        [&] { return eval("return " + value + ".length >= " + std::to_string(typed.size()) + ";") == true; },
        limit);
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(500));
    return eval("return " + value + ";");
  }
};

TEST_F(TypingWindowTest, EveryKeyTypedAtTenMillisecondsArrives) {
  // The sign-in form: the typed address and password sign the demo member in.
  type_into("input[name=email]", "demo@localhost");
  EXPECT_EQ(settled_value("input[name=email]", "demo@localhost"), "demo@localhost");
  type_into("input[name=password]", service_->demo_password());
  EXPECT_EQ(settled_value("input[name=password]", service_->demo_password()),
            service_->demo_password());
  ASSERT_TRUE(x11_press_key(XK_Return));
  ASSERT_TRUE(wait_for("!!document.querySelector('#chat-input')")) << "the sign-in failed";

  // The composer: the message sent, and echoed back by the service, is the one typed.
  const std::string message = "Hello from a new user: what can you do? Tell me, Tarno!";
  type_into("#chat-input", message);
  EXPECT_EQ(settled_value("#chat-input", message), message);
  ASSERT_TRUE(x11_press_key(XK_Return));
  json sent;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        sent = eval(
            "const text = (q) => [...document.querySelectorAll(q)].map(e => e.textContent.trim());"
            "return [text('.chat-turn.user .chat-msg').pop() || null,"
            "        text('.chat-turn.assistant .chat-msg').pop() || null];");
        return sent.is_array() && sent[1] == message;
      },
      limit))
      << sent.dump();
  EXPECT_EQ(sent[0], message);

  // The Station setup wizard: the Station name replaces the suggested one, key by key.
  eval("document.querySelector('a[href=\"/chat/app/stations\"]').click(); return null;");
  const std::string name = "Studio of Ada Lovelace, 2nd floor";
  type_into("input[name=station_name]", name, true);
  EXPECT_EQ(settled_value("input[name=station_name]", name), name);
}

}  // namespace typing_window_test
}  // namespace tarno::desktop::platform
