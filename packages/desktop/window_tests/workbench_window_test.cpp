// The workbench in the real window: the command palette's keyboard shortcut,
// the seal download and a screenshot of the frame around an empty page.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "reactive/reactive.hpp"
#include "ui/chat/workbench.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"
#include "window_fixture.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {
namespace workbench_window_test {

using namespace tarno::reactive;
using json = nlohmann::json;
using std::chrono::seconds;

// Bounds each wait on its own, not a whole test: wait_for applies it to its polling loop, and each
// eval inside that loop has the same allowance again.
constexpr auto limit = seconds(60);

// Shared by the test and the mounted component: rendering fills in scope, and the test writes
// visit to make the component render again.
struct Probe {
  Scope* scope = nullptr;              // scripts run from here
  Signal<int> visit = make_signal(0);  // a new value mounts the frame afresh, as a page visit does
};

// Stands in for the host's session calls with futures that are already complete, so the frame gets
// its settings, flags and Gates without a server.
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
            // The number passed in is ignored: whatever is asked for, the answer is one pending
            // Gate.
            return ready_future(
                api::CallResult<std::vector<api::GateView>>(std::vector<api::GateView>{
                    {tarno::json::Value(nlohmann::json{{"status", "pending"}})}}));
          },
      .sign_out = [] {},
  };
}

// Equality compares the pointer, not the Probe behind it, so props made from the same probe are
// equal even after its fields change.
struct PageProps {
  Probe* probe;
  bool operator==(const PageProps&) const = default;
};

// Uses neither its scope nor its props, so the content is the same on each visit and in the
// screenshot.
Node probe_page(Scope&, const PageProps&) {
  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .children({
          ui::chat::PageHeader({"Activity",
                                "Every Passage and Gate of your organisation, newest first.",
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
  // Above the frame, so it stays while the frame is mounted afresh.
  p.probe->scope = &cx;
  provide_context(cx, fake_calls());
  provide_context(cx,
                  Router({"/chat/app", "/chat/app/*rest", "/console/*rest"}, "/chat/app/activity"));
  // The reference is to the provided context itself, so the account set through it below is the
  // one the frame reads.
  auto& shell = provide_context(cx, ui::ShellData{});
  // A visit renders this component again, and the guard keeps that from setting the account a
  // second time.
  if (cx.first_render()) {
    api::AccountView account;
    account.full_name = "Ada Lovelace";
    account.email = "ada@example.eu";
    account.org_name = "Analytical Engines";
    account.role = "owner";
    shell.account.set(ui::Loaded<api::AccountView>(std::in_place, account));
  }
  // The key is the visit number as text. Setting visit from 0 to 1 changes the key from "0" to
  // "1", so the old frame is unmounted and a new one mounted, while this component and its
  // contexts stay.
  return fragment({
      head_stylesheet("/ui/styling/tarno.css"),
      head_stylesheet("/ui/styling/console.css"),
      with_key(ui::chat::ProductWorkbench("activity", component(probe_page, PageProps{p.probe})),
               std::to_string(p.probe->visit())),
  });
}

class WorkbenchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    // The process id keeps test processes that run side by side out of each other's downloads.
    download_dir =
        std::filesystem::temp_directory_path() / ("tarno-downloads-" + std::to_string(::getpid()));
    // Tests in one process share this path, and a file left behind could make a new download take
    // another name, which the seal test would reject.
    std::filesystem::remove_all(download_dir);
    WindowConfig config = app_window_config();
    config.open_external = [](const std::string&) {};
    config.download_folder = download_dir.string();
    config.on_download = [this](const std::string& path) { downloaded = path; };
    auto opened =
        open_page(std::move(config), root, component(workbench_app, AppProps{&probe}), limit);
    // A fatal failure here ends SetUp before the result is dereferenced. GoogleTest then skips the
    // test body but still runs TearDown, which therefore has to cope with an empty root and a null
    // window.
    ASSERT_TRUE(opened) << opened.error();
    window = std::move(*opened);
    // Each test body can rely on a rendered navigation, since opening the page alone does not
    // prove that the frame is there.
    ASSERT_TRUE(wait_for("!!document.querySelector('.workbench-nav .workbench-command-trigger')"))
        << "the navigation did not render";
  }

  // The component tree goes first, while the window it renders into still exists. The folder is
  // removed last, once nothing is left to write to it.
  void TearDown() override {
    root.reset();
    window.reset();
    std::filesystem::remove_all(download_dir);
  }

  // Starts the script and turns the main loop until the callback has stored a result, since the
  // answer arrives only through that loop. A timeout, a script that throws and a script that
  // returns null all give JSON null, so callers check the type or value they expect. The probe's
  // scope must be set.
  json eval(std::string script, JsonText arg = "null") {
    std::optional<ScriptResult> result;
    spawn(*probe.scope, eval_script(*probe.scope, std::move(script), std::move(arg)),
          [&result](ScriptResult r) { result = std::move(r); });
    if (!run_main_loop_until([&] { return result.has_value(); }, limit) || !*result) return nullptr;
    return json::parse(**result);
  }

  // Polls by evaluating the condition as a script. Only a JSON true counts, so a condition that
  // yields an element or a string needs "!!" in front. The deadline is checked between polls, and
  // a slow eval can run past it.
  bool wait_for(const std::string& condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (probe.scope != nullptr && eval("return " + condition + ";") == true) return true;
      // The predicate is never true, so this just runs the main loop for 50 ms, letting the window
      // handle events between polls.
      run_main_loop_until([] { return false; }, std::chrono::milliseconds(50));
    }
    return false;
  }

  // Moves the pointer into the page (focus follows it under a bare X
  // server) on a spot with nothing to click.
  bool focus_page() {
    // Eight pixels inside the panel's top left corner. Rounding gives whole numbers for get<int>:
    // an x of 300.4 becomes 308. If the panel is missing the script throws, box is null and the
    // result is false.
    json box = eval(
        "const r = document.querySelector('.workbench-empty').getBoundingClientRect();"
        "return [Math.round(r.x + 8), Math.round(r.y + 8)];");
    return box.is_array() && x11_click_in_view(box[0].get<int>(), box[1].get<int>());
  }

  // Declared before root, so it is destroyed after the components that hold a pointer to it.
  Probe probe;
  std::filesystem::path download_dir;
  // Empty optional until a download ends; an empty path inside it means that the download failed.
  std::optional<std::string> downloaded;
  std::unique_ptr<Window> window;
  std::optional<Root> root;
};

// Yields a boolean, as wait_for needs, and can be negated by putting one more "!" in front.
constexpr const char* palette_open =
    "!!document.querySelector('.workbench-command[aria-modal=\"true\"]')";

TEST_F(WorkbenchWindowTest, ControlKOpensThePaletteAndEscapeClosesIt) {
  ASSERT_TRUE(focus_page());
  // A key sent before the page has installed its shortcut handling would go unnoticed, and the
  // test would wait in vain.
  ASSERT_TRUE(wait_for("!!window.__tarnoWorkbenchCommandKeys"));
  ASSERT_TRUE(x11_press_key(XK_k, true));
  ASSERT_TRUE(wait_for(palette_open)) << "Ctrl+K did not open the palette";
  EXPECT_TRUE(wait_for(
      "document.activeElement && document.activeElement.id === 'workbench-command-input'"));
  ASSERT_TRUE(x11_press_key(XK_Escape));
  EXPECT_TRUE(wait_for("!" + std::string(palette_open))) << "Escape did not close the palette";
}

TEST_F(WorkbenchWindowTest, TheKeyBridgeOfAnUnmountedNavigationEndsOnBothSides) {
  ASSERT_TRUE(wait_for("!!window.__tarnoWorkbenchCommandKeys"));
  // Each count includes the script that asks for it.
  const auto page_scripts = [&] { return eval("return __tarnoBridgeCounts().scripts;"); };
  // Counted after the first bridge is installed, so the baseline already includes one live bridge.
  const json page_before = page_scripts();
  const std::size_t host_before = root->scripts_held();
  // Without this, two failed evals would both give null and compare as equal below.
  ASSERT_TRUE(page_before.is_number());
  // Starts at 1 because the signal starts at 0, so each pass sets a new value and mounts a new
  // frame.
  for (int visit = 1; visit <= 5; ++visit) {
    // Marks the current bridge object. The wait below ends only when an object without the mark
    // has taken its place, so the old bridge cannot pass for the new one.
    eval("window.__tarnoWorkbenchCommandKeys.replaced = true; return null;");
    probe.visit.set(visit);
    ASSERT_TRUE(
        wait_for("!!window.__tarnoWorkbenchCommandKeys && "
                 "!window.__tarnoWorkbenchCommandKeys.replaced"))
        << "visit " << visit << " installed no key bridge";
  }
  // One live bridge is expected again, as at the start; a channel left behind on each visit would
  // make the count five higher.
  EXPECT_EQ(page_scripts(), page_before) << "the page keeps the ended bridges' channels";
  EXPECT_EQ(root->scripts_held(), host_before) << "the host keeps the ended bridges' records";
  // The bridge of the navigation shown now still answers.
  ASSERT_TRUE(focus_page());
  ASSERT_TRUE(x11_press_key(XK_k, true));
  EXPECT_TRUE(wait_for(palette_open)) << "Ctrl+K did not open the palette";
}

TEST_F(WorkbenchWindowTest, ThePortableSealDownloadSavesAFile) {
  const std::string seal = R"({"seal":"portable","passage":"7"})";
  // Called directly with the mounted scope, so no button has to be found and clicked.
  ui::chat::trigger_portable_seal_download(*probe.scope, "passage-7-seal.json", seal);
  ASSERT_TRUE(run_main_loop_until([&] { return downloaded.has_value(); }, limit))
      << "no download finished";
  ASSERT_FALSE(downloaded->empty()) << "the download failed";
  EXPECT_EQ(std::filesystem::path(*downloaded).filename(), "passage-7-seal.json");
  std::ifstream file(*downloaded);
  const std::string content((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(content, seal);
}

TEST_F(WorkbenchWindowTest, ScreenshotOfTheFrameWithAnEmptyPage) {
  // The panel's heading shows that the page inside the frame has rendered, not only the frame.
  ASSERT_TRUE(wait_for("!!document.querySelector('.workbench-empty h2')"));
  // The stylesheets have applied: the rail is laid out beside the page.
  ASSERT_TRUE(wait_for(
      "document.querySelector('.product-workbench-rail').getBoundingClientRect().width > 150"));
  const auto png = save_screenshot(*window, "workbench-frame.png", limit);
  ASSERT_TRUE(png) << png.error();
  const auto ink = measure_ink(*png, 3);
  ASSERT_TRUE(ink) << "unreadable: " << *png;
  EXPECT_GE(ink->width, 960);
  // Not blank: many colours (text, rail, accents), and light text on the dark page.
  EXPECT_GT(ink->colours, 40U);
  EXPECT_GT(ink->bright, 50U);
}

}  // namespace workbench_window_test
}  // namespace tarno::desktop::platform
