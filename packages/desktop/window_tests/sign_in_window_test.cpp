// The sign-in page in the real window, against the local service: it renders (a screenshot is
// saved under build/screenshots and must not be blank), the demo member's address shows no hint
// that it is not valid, and signing in reaches the chat shell with the signed-in account loaded,
// the demo organisation's pages open and its open Gates counted.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/transport.hpp"
#include "app_window.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/shell/app.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "test_service/service.hpp"
#include "ui/console/auth.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {
namespace sign_in_window_test {

using namespace tarno::reactive;
using json = nlohmann::json;

class SignInWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    open_app(app_window_config());
  }
};

TEST_F(SignInWindowTest, TheSignInPageRendersAndSigningInReachesTheChatShell) {
  EXPECT_EQ(eval("return document.querySelector('h1.auth-title').textContent;"),
            "Back to the control room.");
  const auto png = save_screenshot(*window_, "sign-in.png", limit);
  ASSERT_TRUE(png) << png.error();
  const auto ink = measure_ink(*png).value_or(Ink{});
  EXPECT_GT(ink.share_unlike_corner, 0.005) << "the screenshot is blank: " << *png;
  EXPECT_GT(ink.colours, 2u) << *png;

  // The local service's member, typed in: no hint that the address is not valid.
  fill_demo_sign_in();
  run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(eval("const e = document.querySelector('.field-error');"
                 "return e ? e.textContent : null;"),
            nullptr);
  ASSERT_TRUE(save_screenshot(*window_, "sign-in-filled.png", limit));
  eval("document.querySelector('form.auth-form').requestSubmit(); return null;");
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval(
            "const p = document.querySelector('.chat-acct-email');"
            "return p ? p.textContent : null;");
        return seen == test_service::kDemoEmail;
      },
      limit))
      << seen;
  // The index opens its conversation by itself, on a chat shell of its own: the frame is read
  // and pictured on that one.
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval("return !!document.querySelector('.chat-conversation-layout');") == true; },
      limit))
      << "the index opened no conversation";
  // The chat stylesheet has applied: the conversation drawer is laid out beside the pane.
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        return eval(
                   "const r = document.querySelector('#chat-conversation-drawer');"
                   "return !!r && r.getBoundingClientRect().width > 150;") == true;
      },
      limit));
  // The demo organisation has the workbench on: every destination is listed in the chat shell's
  // drawer, the open Gates are counted on Activity, and the page is not the locked one.
  const json unlocked = {
      {"links", {"/chat/app", "/chat/app/stations", "/chat/app/skills", "/chat/app/activity"}},
      {"badge", "2"},
      {"locked", false},
      {"shell", true}};
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval(
            "const text = (q) => { const e = document.querySelector(q);"
            "  return e ? e.textContent : null; };"
            "return {links: [...document.querySelectorAll('.workbench-destinations a')]"
            "          .map(a => a.getAttribute('href')),"
            "        badge: text('.workbench-nav-badge'),"
            "        locked: !!document.querySelector('.workbench-unavailable'),"
            "        shell: !!document.querySelector('.chat-shell')};");
        return seen == unlocked;
      },
      limit))
      << seen.dump();
  // A frame may still be on its way to the screen: take the picture until it shows the frame.
  double frame_share = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (frame_share <= 0.005 && std::chrono::steady_clock::now() < until) {
    const auto signed_in_png = save_screenshot(*window_, "signed-in.png", limit);
    ASSERT_TRUE(signed_in_png) << signed_in_png.error();
    frame_share = measure_ink(*signed_in_png).value_or(Ink{}).share_unlike_corner;
    if (frame_share <= 0.005)
      run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
  }
  EXPECT_GT(frame_share, 0.005) << "the signed-in screenshot is blank";
}

}  // namespace sign_in_window_test
}  // namespace tarno::desktop::platform
