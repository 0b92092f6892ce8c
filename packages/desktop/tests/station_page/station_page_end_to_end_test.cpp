// The Station page against the local service with the real supervisor and runtime: the owner
// sets up a Station with one Chamber through the wizard in the in-memory DOM and makes it
// available; the service holds the Station and admits the runtime's tunnel. The Station's
// credentials need a store, so this runs only inside scripts/with-secret-service.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <future>

#include "api/endpoints.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/station_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "local_service.hpp"
#include "page_root.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/supervisor/runtime_executor.hpp"
#include "station_dom.hpp"
#include "tunnel_desk.hpp"
#include "wizard_harness.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page::testing {
namespace station_page_end_to_end_test {

using namespace tarno::reactive;
namespace fs = std::filesystem;
using station::StationState;

// State shared by the test and the page. The page holds a pointer to it, so it must outlive the
// app; the test can queue folders in picks after mounting.
struct World {
  std::string token;
  shell::StationBridgeServices bridge;
  std::deque<fs::path> picks;
};

// Equality compares the pointer alone, so a change inside the World does not count as a change of
// props.
struct WorldProps {
  World* world;
  bool operator==(const WorldProps&) const = default;
};

// Puts in context what StationPage looks up, and then returns the page as its child. The providers
// have to come before the component that reads them.
Node page_root(Scope& cx, const WorldProps& p) {
  auto* world = p.world;
  ui::i18n::provide_console_lang(cx);
  provide_context(cx, world->bridge);
  auto& console = provide_context(cx, ui::console::ConsoleSession());
  // The root may render again, and signing in on each render would repeat a change of session
  // state.
  if (cx.first_render()) console.sign_in(world->token);
  // The supervisor asks the service itself; the page's own checks are not what this shows.
  StationPageServices services = StationPageServices::live();
  // The page is told that its capability checks are not ready. The setup below still passes,
  // because it enables nothing but reading files.
  fix_checks(services, {.capabilities_ready = false, .picks = &world->picks});
  provide_context(cx, services);
  return component(StationPage);
}

// Builds a private home directory, a real supervisor, a tunnel desk and a signed-up account for
// each test. SetUp can stop at several points and TearDown runs even after a skip, so the cleanup
// tests what exists before touching it.
class StationPageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    tarno::desktop::testing::local_service();
    // The old values are copied before setenv replaces them, since the pointer from getenv need
    // not survive that. A variable that was unset is not recorded, and TearDown leaves it unset.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    // mkdtemp overwrites the six X characters in place, so the path has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "tarno-station-page-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Assigned only after the directory exists. A non-empty home_ therefore tells TearDown that
    // there is a directory to remove and an environment to restore.
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    fs::create_directories(home_ / "Projects");

    // The runtime's approvals and the supervisor's reviews come from this one object, so both
    // sides work on the same review state.
    auto reviews = station::refusing_owner_reviews();
    supervisor_.emplace(std::make_shared<station::ProductionStationRuntime>(reviews->approvals()),
                        reviews, false, station::SupervisorHooks::production());
    // The lambda hands out a copy of the supervisor. The test reads the outcome through
    // supervisor_ itself, so it relies on the copies sharing one state.
    world_.bridge.supervisor = [this] { return *supervisor_; };
    desk_.emplace(tarno::desktop::testing::local_service());

    std::promise<api::CallResult<std::string>> promise;
    api::console_signup("station-page-e2e@example.com", "pw",
                        [&](api::CallResult<std::string> r) { promise.set_value(std::move(r)); });
    // Blocks until the callback has delivered its result. That also keeps the promise, which the
    // callback holds by reference, alive long enough.
    auto token = promise.get_future().get();
    ASSERT_TRUE(token) << token.error().display_text();
    world_.token = *token;
  }

  // The order matters. The page's running work finishes first, then the page goes, then the
  // supervisor is joined, and the desk that serves the tunnel goes last. The files and the
  // environment are touched only after that.
  void TearDown() override {
    if (app_) {
      EXPECT_TRUE(settle_until([&] { return idle(); }));
    }
    app_.reset();
    if (supervisor_) {
      EXPECT_TRUE(supervisor_->shutdown_and_join());
    }
    desk_.reset();
    if (!home_.empty()) {
      // The token lives in the secret store, not under home_, so deleting the directory would
      // leave it behind. Its key is the runner_id in the stored configuration, which must be read
      // before the files are removed.
      if (auto stored = station::load_config(home_ / ".config" / "tarno-chat");
          stored && stored->runner_id)
        (void)station::delete_native_token(*stored->runner_id);
      ::unsetenv("HOME");
      ::unsetenv("XDG_CONFIG_HOME");
      // Both variables were unset just above, so restoring the recorded ones brings back the
      // earlier state, including a variable that had not been set.
      for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
      std::error_code ignored;
      fs::remove_all(home_, ignored);
    }
  }

  TestApp& app() { return *app_; }
  const DomNode& body() { return app_->dom().body(); }
  template <class F>
  bool settle_until(F done) {
    return tarno::desktop::testing::settle_until(*app_, std::move(done));
  }
  // True when no lifecycle operation holds the lock and the page has left its "Starting…" label.
  // The lock taken for the test is a temporary and is given up when the expression ends.
  bool idle() {
    return supervisor_->lifecycle().try_lock().has_value() &&
           app().by_role("button", "Starting…") == nullptr;
  }
  bool panel() { return !find_all_by_class(body(), "station-active-grid").empty(); }
  // The wizard marks its current step with aria-current, as a screen reader would see it. An empty
  // string means that no step is current, for instance when the wizard is not shown.
  std::string step() {
    for (const auto* li : find_all_by_tag(body(), "li"))
      if (li->attr("aria-current") == "step") return li->text_content();
    return "";
  }
  void next() { app().click(app().by_role("button", "Continue")); }

  std::vector<std::pair<std::string, std::string>> saved_env_;
  fs::path home_;
  World world_;
  std::optional<station::StationSupervisor> supervisor_;
  std::optional<tarno::desktop::testing::TunnelDesk> desk_;
  // Declared last so that, if TearDown did not reset it, the app would still be destroyed before
  // the supervisor and the World it uses.
  std::optional<TestApp> app_;
};

TEST_F(StationPageEndToEnd, SettingUpAStationWithOneChamberConnectsItsRuntime) {
  app_.emplace(component(page_root, WorldProps{&world_}));
  ASSERT_EQ(step(), "Name");
  app().type(field(body(), "Station name"), "Studio");
  next();
  app().type(field(body(), "Chamber name"), "Projects");
  // The folder is queued before the click, because the picker takes its answer from this queue.
  world_.picks = {home_ / "Projects"};
  app().click(app().by_role("button", "Choose Folder"));
  next();
  app().change(option_input(body(), "Read files"), "Read files", true);
  next();
  next();  // Data handling: saves the Chamber
  next();  // Sharing
  next();  // Availability
  // Six clicks on Continue lead from Name through Chamber, capabilities, Data handling, Sharing
  // and Availability to Review. A step that refuses to be left shows up here, with the page's
  // HTML.
  ASSERT_EQ(step(), "Review") << app().html();
  app().click(app().by_role("button", "Make Station Available"));
  // The panel can appear while the start is still under way, so the wait also asks for idleness
  // before the state is compared.
  ASSERT_TRUE(settle_until([&] { return panel() && idle(); })) << app().html();

  EXPECT_TRUE(find_all_by_role(body(), "alert").empty());
  EXPECT_EQ(supervisor_->status().state, StationState::On);
  EXPECT_NE(app().by_role("heading", "Studio"), nullptr);
  EXPECT_EQ(fact(body(), "Chambers"), "1");
  EXPECT_EQ(find_all_by_class(body(), "station-state")[0]->text_content(), "On");

  // Reads the file back from disk, which shows that the wizard stored the setup and did not just
  // keep it in the page. A failed load throws from value() and fails the test.
  const auto config = station::load_config(home_ / ".config" / "tarno-chat").value();
  EXPECT_TRUE(config.enabled);
  EXPECT_TRUE(config.activation_reviewed);
  ASSERT_EQ(config.chambers.size(), 1u);
  EXPECT_EQ(config.chambers[0].name, "Projects");
  ASSERT_TRUE(config.runner_id);
  // The runtime's tunnel reached the local service and was admitted for this Station.
  const auto admitted = desk_->wait_for(0, [&](const auto& d) {
    return d.admitted && d.station_id == *config.runner_id;
  });
  EXPECT_TRUE(admitted);
}

}  // namespace station_page_end_to_end_test
}  // namespace tarno::desktop::station_page::testing
