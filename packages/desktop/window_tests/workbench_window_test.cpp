// The workbench in the real window: the command palette's keyboard shortcut,
// the seal download and a screenshot of the frame around an empty page.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "desktop/app_icon.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "reactive/reactive.hpp"
#include "ui/chat/workbench.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {
namespace {

using namespace tarno::reactive;
using json = nlohmann::json;
using std::chrono::seconds;

constexpr auto limit = seconds(60);

struct Probe {
  Scope* scope = nullptr;
};

ui::SessionCalls fake_calls() {
  return ui::SessionCalls{
      .chat_settings =
          [] {
            api::ChatSettingsView on;
            on.enabled = true;
            return ready_future(api::CallResult<api::ChatSettingsView>(on));
          },
      .chat_feature_flags =
          [] {
            return ready_future(api::CallResult<std::vector<api::FeatureFlagView>>(
                std::vector<api::FeatureFlagView>{{"passages", true, {}},
                                                  {"stations_ui", true, {}},
                                                  {"private_skills", true, {}}}));
          },
      .chat_assigned_gates =
          [](std::uint64_t) {
            return ready_future(api::CallResult<std::vector<api::GateView>>(
                std::vector<api::GateView>{{tarno::json::Value(nlohmann::json{{"status", "pending"}})}}));
          },
      .sign_out = [] {},
  };
}

struct PageProps {
  Probe* probe;
  bool operator==(const PageProps&) const = default;
};

Node probe_page(Scope& cx, const PageProps& p) {
  p.probe->scope = &cx;
  return h("main").cls("workbench-page").id("main-content").children({
      ui::chat::PageHeader({"Activity", "Every Passage and Gate of your organisation, newest first.",
                            std::nullopt}),
      ui::chat::EmptyPanel({"No activity yet",
                            "Passages and Gates appear here as soon as a Task starts.",
                            std::nullopt}),
  });
}

struct AppProps {
  Probe* probe;
  bool operator==(const AppProps&) const = default;
};

Node workbench_app(Scope& cx, const AppProps& p) {
  provide_context(cx, fake_calls());
  provide_context(cx, Router({"/chat/app", "/chat/app/*rest", "/console/*rest"}, "/chat/app/activity"));
  auto& shell = provide_context(cx, ui::ShellData{});
  if (cx.first_render()) {
    api::AccountView account;
    account.full_name = "Ada Lovelace";
    account.email = "ada@example.eu";
    account.org_name = "Analytical Engines";
    account.role = "owner";
    shell.account.set(ui::Loaded<api::AccountView>(std::in_place, account));
  }
  return fragment({
      head_stylesheet("/ui/styling/tarno.css"),
      head_stylesheet("/ui/styling/console.css"),
      ui::chat::ProductWorkbench("activity", component(probe_page, PageProps{p.probe})),
  });
}

class WorkbenchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_NO_XVFB") != nullptr)
      GTEST_SKIP() << "xvfb-run or dbus-run-session is not installed (scripts/setup installs them)";
    download_dir = std::filesystem::temp_directory_path() /
                   ("tarno-downloads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(download_dir);
    WindowConfig config;
    config.title = "Tarno Chat";
    config.width = 1180;
    config.height = 820;
    config.min_width = 960;
    config.min_height = 640;
    config.icon = draw_app_icon();
    config.open_external = [](const std::string&) {};
    config.download_folder = download_dir.string();
    config.on_download = [this](const std::string& path) { downloaded = path; };
    auto opened = Window::open(std::move(config));
    ASSERT_TRUE(opened) << opened.error().message;
    window = std::move(*opened);
    bool painted = false;
    window->on_first_paint([&painted] { painted = true; });
    root.emplace(window->renderer(), window->dispatcher(), window->timers());
    root->render(component(workbench_app, AppProps{&probe}));
    ASSERT_TRUE(run_main_loop_until([&] { return painted; }, limit)) << "no first paint";
    ASSERT_TRUE(wait_for("!!document.querySelector('.workbench-nav .workbench-command-trigger')"))
        << "the navigation did not render";
  }

  void TearDown() override {
    root.reset();
    window.reset();
    std::filesystem::remove_all(download_dir);
  }

  json eval(std::string script, JsonText arg = "null") {
    std::optional<ScriptResult> result;
    spawn(*probe.scope, eval_script(*probe.scope, std::move(script), std::move(arg)),
          [&result](ScriptResult r) { result = std::move(r); });
    if (!run_main_loop_until([&] { return result.has_value(); }, limit) || !*result) return nullptr;
    return json::parse(**result);
  }

  bool wait_for(const std::string& condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (probe.scope != nullptr && eval("return " + condition + ";") == true) return true;
      run_main_loop_until([] { return false; }, std::chrono::milliseconds(50));
    }
    return false;
  }

  // Moves the pointer into the page (focus follows it under a bare X
  // server) on a spot with nothing to click.
  bool focus_page() {
    json box = eval("const r = document.querySelector('.workbench-empty').getBoundingClientRect();"
                    "return [Math.round(r.x + 8), Math.round(r.y + 8)];");
    return box.is_array() && x11_click_in_view(box[0].get<int>(), box[1].get<int>());
  }

  Probe probe;
  std::filesystem::path download_dir;
  std::optional<std::string> downloaded;
  std::unique_ptr<Window> window;
  std::optional<Root> root;
};

constexpr const char* palette_open = "!!document.querySelector('.workbench-command[aria-modal=\"true\"]')";

TEST_F(WorkbenchWindowTest, ControlKOpensThePaletteAndEscapeClosesIt) {
  ASSERT_TRUE(focus_page());
  ASSERT_TRUE(wait_for("!!window.__tarnoWorkbenchCommandKeys"));
  ASSERT_TRUE(x11_press_key(XK_k, true));
  ASSERT_TRUE(wait_for(palette_open)) << "Ctrl+K did not open the palette";
  EXPECT_TRUE(wait_for("document.activeElement && document.activeElement.id === 'workbench-command-input'"));
  ASSERT_TRUE(x11_press_key(XK_Escape));
  EXPECT_TRUE(wait_for("!" + std::string(palette_open))) << "Escape did not close the palette";
}

TEST_F(WorkbenchWindowTest, ThePortableSealDownloadSavesAFile) {
  const std::string seal = R"({"seal":"portable","passage":"7"})";
  ui::chat::trigger_portable_seal_download(*probe.scope, "passage-7-seal.json", seal);
  ASSERT_TRUE(run_main_loop_until([&] { return downloaded.has_value(); }, limit))
      << "no download finished";
  ASSERT_FALSE(downloaded->empty()) << "the download failed";
  EXPECT_EQ(std::filesystem::path(*downloaded).filename(), "passage-7-seal.json");
  std::ifstream file(*downloaded);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, seal);
}

TEST_F(WorkbenchWindowTest, ScreenshotOfTheFrameWithAnEmptyPage) {
  ASSERT_TRUE(wait_for("!!document.querySelector('.workbench-empty h2')"));
  // The stylesheets have applied: the rail is laid out beside the page.
  ASSERT_TRUE(wait_for("document.querySelector('.product-workbench-rail').getBoundingClientRect().width > 150"));
  const char* dir = std::getenv("TARNO_UI_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir != nullptr ? dir : "screenshots";
  std::filesystem::create_directories(folder);
  const auto png = folder / "workbench-frame.png";
  std::optional<std::expected<void, PlatformError>> saved;
  window->save_screenshot(png.string(), [&](auto outcome) { saved = std::move(outcome); });
  ASSERT_TRUE(run_main_loop_until([&] { return saved.has_value(); }, limit));
  ASSERT_TRUE(*saved) << saved->error().message;

  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "unreadable");
  const int w = gdk_pixbuf_get_width(image);
  const int hgt = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  std::set<std::uint32_t> colours;
  std::size_t bright = 0;
  for (int y = 0; y < hgt; y += 3) {
    for (int x = 0; x < w; x += 3) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
      if (p[0] + p[1] + p[2] > 450) ++bright;
    }
  }
  g_object_unref(image);
  EXPECT_GE(w, 960);
  // Not blank: many colours (text, rail, accents), and light text on the dark page.
  EXPECT_GT(colours.size(), 40U);
  EXPECT_GT(bright, 50U);
}

}  // namespace
}  // namespace tarno::desktop::platform
