// The sign-in page in the real window, against the local service: it renders (a screenshot is
// saved under build/screenshots and must not be blank), and signing in reaches the workbench
// frame with the signed-in account loaded, the demo organisation's pages open and its open
// Gates counted.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/transport.hpp"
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
namespace {

using namespace tarno::reactive;
using json = nlohmann::json;
constexpr auto limit = std::chrono::seconds(60);

struct HostProps {
  Scope** scope;
  std::string origin;
  bool operator==(const HostProps&) const = default;
};

// The app's root as main() builds it, with a scope to evaluate scripts from.
Node host(Scope& cx, const HostProps& p) {
  *p.scope = &cx;
  return component(shell::app, shell::AppProps{p.origin});
}

class SignInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    auto started = test_service::Service::start();
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    ASSERT_TRUE(api::configure_transport({.origin = service_->origin()}));

    auto opened = Window::open(app_window_config());
    ASSERT_TRUE(opened) << opened.error().message;
    window_ = std::move(*opened);
    bool painted = false;
    window_->on_first_paint([&painted] { painted = true; });
    root_.emplace(window_->renderer(), window_->dispatcher(), window_->timers());
    root_->render(component(host, HostProps{&scope_, service_->origin()}));
    ASSERT_TRUE(run_main_loop_until([&] { return painted; }, limit)) << "no first paint";
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
    service_.reset();
  }

  json eval(std::string script, JsonText arg = "null") {
    std::optional<ScriptResult> result;
    spawn(*scope_, eval_script(*scope_, std::move(script), std::move(arg)),
          [&result](ScriptResult r) { result = std::move(r); });
    if (!run_main_loop_until([&] { return result.has_value(); }, limit) || !*result) {
      ADD_FAILURE() << "the page did not answer";
      return nullptr;
    }
    return json::parse(**result);
  }

  TempHome home_;
  std::unique_ptr<test_service::Service> service_;
  std::unique_ptr<Window> window_;
  std::optional<Root> root_;
  Scope* scope_ = nullptr;
};

TEST_F(SignInWindowTest, TheSignInPageRendersAndSigningInReachesTheWorkbenchFrame) {
  EXPECT_EQ(eval("return document.querySelector('h1.auth-title').textContent;"),
            "Back to the control room.");
  const auto png = save_screenshot(*window_, "sign-in.png", limit);
  ASSERT_TRUE(png) << png.error();
  const auto ink = measure_ink(*png).value_or(Ink{});
  EXPECT_GT(ink.share_unlike_corner, 0.005) << "the screenshot is blank: " << *png;
  EXPECT_GT(ink.colours, 2u) << *png;

  eval(
      "const set = (name, value) => { const i = document.querySelector(`input[name=${name}]`);"
      "  i.value = value; i.dispatchEvent(new Event('input', {bubbles: true})); };"
      "set('email', arg[0]); set('password', arg[1]); return null;",
      json::array({"demo@localhost", service_->demo_password()}).dump());
  // Let the input events arrive before the submit reads the fields.
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval("return document.querySelector('input[name=password]').value.length;");
        return seen.is_number() && seen.get<std::size_t>() == service_->demo_password().size();
      },
      limit));
  eval("document.querySelector('form.auth-form').requestSubmit(); return null;");
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval(
            "const p = document.querySelector('.workbench-nav-account > div > span');"
            "return p ? p.textContent : null;");
        return seen == "demo@localhost";
      },
      limit))
      << seen;
  // The workbench stylesheet has applied: the rail is laid out beside the page.
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        return eval(
                   "const r = document.querySelector('.product-workbench-rail');"
                   "return !!r && r.getBoundingClientRect().width > 150;") == true;
      },
      limit));
  // The demo organisation has the workbench on: every destination is listed, the open Gates are
  // counted on Activity, and the page is not the locked one.
  const json unlocked = {
      {"links", {"/chat/app", "/chat/app/stations", "/chat/app/skills", "/chat/app/activity"}},
      {"badge", "2"},
      {"locked", false},
      {"header", true}};
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval(
            "const text = (q) => { const e = document.querySelector(q);"
            "  return e ? e.textContent : null; };"
            "return {links: [...document.querySelectorAll('.workbench-destinations a')]"
            "          .map(a => a.getAttribute('href')),"
            "        badge: text('.workbench-nav-badge'),"
            "        locked: !!document.querySelector('.workbench-unavailable'),"
            "        header: !!document.querySelector('.workbench-page-header')};");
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

}  // namespace
}  // namespace tarno::desktop::platform
