// The sign-in page in the real window, against the local service: it renders (a screenshot is
// saved under build/screenshots and must not be blank), and signing in reaches the workbench
// frame with the signed-in account loaded, the demo organisation's pages open and its open
// Gates counted.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "api/transport.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/signed_in_layout.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "test_service/service.hpp"
#include "ui/console/auth.hpp"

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
  namespace console = tarno::ui::console;
  return component(console::console_guard,
                   console::ConsoleGuardProps{console::AuthServices::live(p.origin),
                                              component(signed_in_layout)});
}

// Share of pixels that differ from the top-left one, and how many colours there are.
std::pair<double, std::size_t> ink(const std::filesystem::path& png) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!image) {
    g_clear_error(&error);
    return {0, 0};
  }
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const auto colour = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  const int background = colour(0, 0);
  std::size_t differ = 0;
  std::set<int> colours;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = colour(x, y);
      if (c != background) ++differ;
      if (colours.size() < 1000) colours.insert(c);
    }
  g_object_unref(image);
  return {static_cast<double>(differ) / (static_cast<double>(width) * height), colours.size()};
}

class SignInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_NO_XVFB") != nullptr)
      GTEST_SKIP() << "xvfb-run or dbus-run-session is not installed (scripts/setup installs them)";
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarno-window-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    auto started = test_service::Service::start();
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    ASSERT_TRUE(api::configure_transport({.origin = service_->origin()}));

    WindowConfig config;
    config.title = "Tarno Chat";
    config.width = 1180;
    config.height = 820;
    config.icon = draw_app_icon();
    auto opened = Window::open(std::move(config));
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
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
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

  std::filesystem::path home_;
  std::unique_ptr<test_service::Service> service_;
  std::unique_ptr<Window> window_;
  std::optional<Root> root_;
  Scope* scope_ = nullptr;
};

TEST_F(SignInWindowTest, TheSignInPageRendersAndSigningInReachesTheWorkbenchFrame) {
  EXPECT_EQ(eval("return document.querySelector('h1.auth-title').textContent;"),
            "Back to the control room.");
  const std::filesystem::path dir = TARNO_SCREENSHOT_FOLDER;
  std::filesystem::create_directories(dir);
  const auto png = dir / "sign-in.png";
  std::optional<std::expected<void, PlatformError>> saved;
  window_->save_screenshot(png.string(), [&](auto outcome) { saved = std::move(outcome); });
  ASSERT_TRUE(run_main_loop_until([&] { return saved.has_value(); }, limit));
  ASSERT_TRUE(*saved) << saved->error().message;
  const auto [share, colours] = ink(png);
  EXPECT_GT(share, 0.005) << "the screenshot is blank: " << png;
  EXPECT_GT(colours, 2u) << png;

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
  const auto signed_in_png = dir / "signed-in.png";
  // A frame may still be on its way to the screen: take the picture until it shows the frame.
  std::pair<double, std::size_t> frame_ink{0, 0};
  const auto until = std::chrono::steady_clock::now() + limit;
  while (frame_ink.first <= 0.005 && std::chrono::steady_clock::now() < until) {
    std::optional<std::expected<void, PlatformError>> after;
    window_->save_screenshot(signed_in_png.string(),
                             [&](auto outcome) { after = std::move(outcome); });
    ASSERT_TRUE(run_main_loop_until([&] { return after.has_value(); }, limit));
    ASSERT_TRUE(*after) << after->error().message;
    frame_ink = ink(signed_in_png);
    if (frame_ink.first <= 0.005)
      run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
  }
  EXPECT_GT(frame_ink.first, 0.005) << "the signed-in screenshot is blank: " << signed_in_png;
}

}  // namespace
}  // namespace tarno::desktop::platform
