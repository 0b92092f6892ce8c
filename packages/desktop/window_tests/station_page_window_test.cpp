// The Station page in the real window: the wizard moves on from what the web view types, a
// capability that is on while its check fails can still be switched off there, never on, and
// an active Station shows its panel (saved under build/screenshots so a person can look).

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/station_page/station_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "reactive/reactive.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "focus_walk.hpp"
#include "station_gauge.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {
namespace station_page_window_test {

using namespace tarno::reactive;
using json = nlohmann::json;
using station_page::StationPageServices;

constexpr auto limit = std::chrono::seconds(60);

struct Probe {
  Scope* scope = nullptr;
};

StationPageServices scripted() {
  StationPageServices services;
  services.local_config = [] {
    station::LocalConfig config;
    config.station_name = "Studio";
    station::LocalChamber chamber;
    chamber.id = core::ChamberId::new_v4();
    chamber.name = "Docs";
    chamber.workspace_roots = {"/srv/docs"};
    chamber.capabilities = {"filesystem.read", "browser.automate"};
    config.chambers = {chamber};
    return std::expected<station::LocalConfig, station::RunnerError>(config);
  };
  services.rollout = [](const api::Session&) {
    return ready_future(station_page::RolloutResult(station::AdvancedRollout{}));
  };
  services.members = [](const api::Session&) {
    return ready_future(station_page::MembersResult(std::vector<api::MemberView>{}));
  };
  services.capability_health = [](std::vector<std::string>) {
    const chat_runner::providers::LocalCapabilityStatus no{"missing", false, 2};
    return ready_future(station_page::CapabilityHealthResult(
        chat_runner::providers::LocalCapabilityHealth{no, no, no}));
  };
  services.local_model_health = [](std::optional<station::LocalModelConfig>) {
    return ready_future(station_page::ModelHealthResult(std::nullopt));
  };
  services.pick_folder = [](std::string, auto done) { done(std::nullopt); };
  return services;
}

struct AppProps {
  Probe* probe;
  bool operator==(const AppProps&) const = default;
};

Node station_app(Scope& cx, const AppProps& p) {
  p.probe->scope = &cx;
  provide_context(cx, scripted());
  // The stylesheets of the signed-in frame, so the page looks as it does there.
  return fragment({head_stylesheet("/ui/styling/tarno.css"),
                   head_stylesheet("/ui/styling/console.css"),
                   head_stylesheet("/ui/styling/workbench.css"), head_stylesheet("/station.css"),
                   component(station_page::StationPage)});
}

class StationPageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    auto opened =
        open_page(app_window_config(), root, component(station_app, AppProps{&probe}), limit);
    ASSERT_TRUE(opened) << opened.error();
    window = std::move(*opened);
    ASSERT_TRUE(wait_for("!!document.querySelector('main.station-page')"));
  }
  void TearDown() override {
    root.reset();
    window.reset();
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
  void click_button(const std::string& label) {
    eval("for (const b of document.querySelectorAll('button')) if (b.textContent === " +
         json(label).dump() + ") { b.click(); break; } return null;");
  }

  // Tab through the page from `start`: every element reached shows the focus.
  void expect_focus_shown(const std::string& page, const std::string& start) {
    platform::expect_focus_shown(
        [&](const std::string& script, const std::string& arg) { return eval(script, arg); }, page,
        start);
  }
  void screenshot(const std::string& name) {
    double share = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (share <= 0.005 && std::chrono::steady_clock::now() < until) {
      const auto png = save_screenshot(*window, name, limit);
      ASSERT_TRUE(png) << png.error();
      share = measure_ink(*png).value_or(Ink{}).share_unlike_corner;
      if (share <= 0.005) run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_GT(share, 0.005) << name << " is blank";
  }

  Probe probe;
  std::unique_ptr<Window> window;
  std::optional<Root> root;
};

constexpr const char* current_step =
    "(document.querySelector('li[aria-current=\"step\"]') || {}).textContent";

TEST_F(StationPageWindowTest, TheWizardFollowsTheViewAndADisabledSwitchTurnsOffOnly) {
  click_button("Review setup");
  ASSERT_TRUE(wait_for(std::string(current_step) + " === 'Chamber'"));
  eval(
      "const i = document.querySelector('.station-field input');"
      "i.value = '  '; i.dispatchEvent(new Event('input', {bubbles: true})); return null;");
  ASSERT_TRUE(
      wait_for("[...document.querySelectorAll('button')].find(b => b.textContent === "
               "'Continue').disabled"));
  eval(
      "const i = document.querySelector('.station-field input');"
      "i.value = 'Docs'; i.dispatchEvent(new Event('input', {bubbles: true})); return null;");
  ASSERT_TRUE(
      wait_for("![...document.querySelectorAll('button')].find(b => b.textContent === "
               "'Continue').disabled"));
  click_button("Continue");
  ASSERT_TRUE(wait_for(std::string(current_step) + " === 'Capabilities'"));

  // The browser is on but not enabled for the account: the web view lets it be turned off.
  const std::string browser =
      "document.querySelector('input[value=\"Automate an isolated browser\"]')";
  ASSERT_TRUE(wait_for(browser + ".checked && !" + browser + ".disabled"));
  // Its card is dimmed as not enabled, and its mark still shows that it is on.
  const std::string mark = "getComputedStyle(" + browser +
                           ".parentElement.querySelector('.station-capability-mark'))"
                           ".backgroundColor";
  EXPECT_EQ(eval("return " + mark + ";"), "rgb(69, 224, 166)");
  eval(browser + ".click(); return null;");
  ASSERT_TRUE(wait_for("!" + browser + ".checked && " + browser + ".disabled"));
  EXPECT_NE(eval("return " + mark + ";"), "rgb(69, 224, 166)");
  eval(browser + ".click(); return null;");  // a disabled input ignores the click
  run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(eval("return " + browser + ".checked;"), false);
}

// Each step of the wizard, walked with the keyboard: whatever Tab reaches shows the focus (a
// choice card shows it for the input it draws).
TEST_F(StationPageWindowTest, EveryWizardStepShowsTheFocus) {
  click_button("Review setup");
  ASSERT_TRUE(wait_for(std::string(current_step) + " === 'Chamber'"));
  expect_focus_shown("Chamber step", ".station-step-head h2");
  const std::array<std::pair<const char*, const char*>, 4> steps{{
      {"Capabilities", "station-wizard-capabilities.png"},
      {"Data handling", "station-wizard-data.png"},
      {"Sharing", "station-wizard-sharing.png"},
      {"Availability", "station-wizard-availability.png"},
  }};
  for (const auto& [step, picture] : steps) {
    click_button("Continue");
    ASSERT_TRUE(wait_for(std::string(current_step) + " === '" + step + "'"))
        << step << ": " << eval("return document.querySelector('.station-setup').innerText;");
    // The window capabilities' copy, further down the step.
    eval("const o = document.querySelector('input[value=\"Observe one app window\"]');"
         "if (o) o.parentElement.scrollIntoView({block: 'center'}); return null;");
    screenshot(picture);
    expect_focus_shown(std::string(step) + " step", ".station-step-head h2");
    // The browser, on but not enabled for the account, holds the wizard until it is off.
    eval(
        "const b = document.querySelector('input[value=\"Automate an isolated browser\"]');"
        "if (b && b.checked) b.click(); return null;");
  }
}

TEST_F(StationPageWindowTest, AnActiveStationShowsItsPanel) {
  // The page follows the supervisor's status channel: an On Station replaces the wizard.
  station::station_supervisor().publish(
      station::StationStatus{"00000000-0000-4000-8000-00000000000a",
                             std::string(station::kStationOnMessage), station::StationState::On});
  ASSERT_TRUE(wait_for("!!document.querySelector('.station-active-grid .station-chamber-row')"));
  ASSERT_TRUE(wait_for("!!document.querySelector('.station-state.pass')"));
  screenshot("station-active.png");
  expect_station_gauge_whole(
      [&](const std::string& script, const std::string& arg) { return eval(script, arg); });
  expect_focus_shown("active Station", "main.station-page h1");
  station::station_supervisor().publish(station::StationStatus{});
}

}  // namespace station_page_window_test
}  // namespace tarno::desktop::platform
