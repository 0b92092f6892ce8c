// The Station page's operations over the supervisor of the station package's fixtures (a
// scripted runtime and service, a configuration folder of its own): making a stored setup
// available, adding, editing, pausing and removing Chambers of a running Station, cancelling
// an edit, a failed activation, and pausing the whole Station.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/station_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "page_root.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station_dom.hpp"
#include "supervisor_fixture.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"
#include "wizard_harness.hpp"

namespace tarno::desktop::station_page::testing {
namespace station_operations_test {

using namespace tarno::reactive;
using station::LocalConfig;
using station::StationState;
namespace fs = std::filesystem;

// Mounts the whole page in the in-memory DOM and uses it as the owner would. A test writes a
// configuration, brings the page up, clicks, and lets settle_until run the page until the work is
// done. The outcome is then read from the DOM, the supervisor's status and the configuration file.
// World holds what page and test share, so it has to outlive the app. Tests that just need the
// running panel publish an On status themselves instead of activating the setup.
const std::string kStopFirst = "remove the managed Station service before pausing this Station";

struct World {
  fs::path config_folder;
  shell::StationBridgeServices bridge;
  // Folders for the page's "Choose Folder" button, handed to the page by pointer, so a test can
  // fill the queue after mounting.
  std::deque<fs::path> picks;
};

struct WorldProps {
  World* world;
  // Compares the pointer, so the props stay equal for the same World even when its contents
  // change.
  bool operator==(const WorldProps&) const = default;
};

// Sets up the contexts around StationPage: language, bridge, console session and page services.
// The supervisor and the service calls reach the page through the bridge.
Node page_root(Scope& cx, const WorldProps& p) {
  // Copied out of the props so that the lambda below captures the World pointer itself and does
  // not depend on how long p lives.
  auto* world = p.world;
  ui::i18n::provide_console_lang(cx);
  provide_context(cx, world->bridge);
  provide_context(cx, ui::console::ConsoleSession());
  StationPageServices services;
  fix_checks(services,
             {station::AdvancedRollout{true, true, true, true, true}, true, &world->picks});
  // Reads the file anew on each call, so a file that a test changes after mounting is noticed at
  // the next read.
  services.local_config = [world] { return station::load_config(world->config_folder); };
  provide_context(cx, services);
  return component(StationPage);
}

class StationOperationsTest : public station::testing::SupervisorFixture {
 protected:
  void SetUp() override {
    for (const char* folder : {"work", "notes"}) fs::create_directories(dir_ / folder);
    world_.config_folder = dir_.path();
    world_.bridge.supervisor = [this] { return supervisor_; };
    world_.bridge.service_calls = [this](const api::Session&) {
      // service_ belongs to the fixture, so the shared pointer gets a deleter that does nothing.
      // The default one would try to delete a member.
      return std::shared_ptr<station::StationServiceCalls>(&service_, [](auto*) {});
    };
  }
  void TearDown() override {
    // Whatever the page started is finished before the supervisor goes.
    if (app_) {
      // An EXPECT, because a failing ASSERT would return from here and skip the reset below.
      EXPECT_TRUE(settle_until([&] { return idle(); }));
    }
    app_.reset();
  }

  // The folder should be one of those SetUp creates, "work" or "notes"; it is placed under the
  // test's own directory.
  station::LocalChamber stored_chamber(std::string name, std::string folder, bool paused = false) {
    station::LocalChamber chamber;
    chamber.id = core::ChamberId::new_v4();
    chamber.name = std::move(name);
    chamber.workspace_roots = {dir_ / folder};
    chamber.capabilities = {"filesystem.read"};
    chamber.paused = paused;
    return chamber;
  }
  // A reviewed setup that is off.
  void store(std::vector<station::LocalChamber> chambers) {
    LocalConfig config;
    config.station_name = "Studio";
    config.owner_user_id = "owner-1";
    config.activation_reviewed = true;
    config.chambers = std::move(chambers);
    ASSERT_TRUE(station::save_config(dir_.path(), config));
  }
  // value() throws when the configuration cannot be loaded, so this suits tests whose file is
  // readable.
  LocalConfig stored() { return station::load_config(dir_.path()).value(); }
  // Marks paused Chambers in the same way as panel_rows, so file and panel can be checked against
  // equal lists.
  std::vector<std::string> stored_names() {
    std::vector<std::string> names;
    for (const auto& c : stored().chambers) names.push_back(c.name + (c.paused ? " (paused)" : ""));
    return names;
  }

  void mount() { app_.emplace(component(page_root, WorldProps{&world_})); }
  TestApp& app() { return *app_; }
  const DomNode& body() { return app_->dom().body(); }
  template <class F>
  bool settle_until(F done) {
    // The qualified name is required: inside the class, the plain name finds this member and not
    // the free function.
    return tarno::desktop::testing::settle_until(*app_, std::move(done));
  }
  // Waits for two things: the supervisor's lifecycle must be free, and the page must have stopped
  // showing Starting… or Stopping…. The work may end before the page has drawn its result, so one
  // condition alone could let a test look too early.
  bool idle() {
    return lifecycle_free() && app().by_role("button", "Starting…") == nullptr &&
           app().by_role("button", "Stopping…") == nullptr;
  }
  bool panel() { return !find_all_by_class(body(), "station-active-grid").empty(); }
  bool wizard() { return !find_all_by_class(body(), "station-setup").empty(); }
  // Heading and message of an alert run together without a space in the text content. That is why
  // expected texts read like "Station could not change statethe service is down".
  std::vector<std::string> alerts() { return texts_of(find_all_by_role(body(), "alert")); }
  std::vector<std::string> panel_rows() {
    std::vector<std::string> rows;
    for (const auto* row : find_all_by_class(body(), "station-chamber-row"))
      rows.push_back(find_all_by_tag(*row, "strong")[0]->text_content() +
                     (row->has_class("paused") ? " (paused)" : ""));
    return rows;
  }
  // Rows repeat the same button names, so the search is limited to the row whose title matches.
  // Returns null when no row has that title.
  const DomNode* row_button(std::string_view chamber, std::string_view name) {
    for (const auto* row : find_all_by_class(body(), "station-chamber-row"))
      if (find_all_by_tag(*row, "strong")[0]->text_content() == chamber)
        return Within(row).by_role("button", name);
    return nullptr;
  }
  // The wizard marks the current step with aria-current. Without such a mark the result is empty,
  // which equals no step name.
  std::string step() {
    for (const auto* li : find_all_by_tag(body(), "li"))
      if (li->attr("aria-current") == "step") return li->text_content();
    return "";
  }
  // From the Chamber step through the wizard to the Review step.
  void continue_to_review() {
    // The bound of five clicks ends the loop when a step refuses to continue; the assertion then
    // reports where it got stuck.
    for (int i = 0; i < 5 && step() != "Review"; ++i)
      app().click(app().by_role("button", "Continue"));
    // An ASSERT leaves just this helper and not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(step(), "Review") << app().html();
  }
  // The stored setup made available from the off card; the panel shows it running.
  void make_available() {
    mount();
    app().click(app().by_role("button", "Make Station Available"));
    // The panel may already be there while work goes on, so idle() is awaited as well before a
    // test clicks anything else.
    ASSERT_TRUE(settle_until([&] { return panel() && idle(); })) << app().html();
  }

  World world_;
  // Declared after world_, so it is destroyed first; the page keeps a pointer to world_.
  std::optional<TestApp> app_;
};

TEST_F(StationOperationsTest, MakingTheStoredSetupAvailableStartsTheStation) {
  store({stored_chamber("Work", "work")});
  mount();
  // Holding the lifecycle lock keeps the activation from finishing, so the Starting… state can be
  // examined. Without it the button might change back before the test looks.
  auto held = supervisor_.lifecycle().try_lock();
  ASSERT_TRUE(held);
  app().click(app().by_role("button", "Make Station Available"));
  // While the supervisor works the button says so and cannot be pressed again.
  const auto* starting = app().by_role("button", "Starting…");
  ASSERT_NE(starting, nullptr);
  EXPECT_FALSE(enabled(starting));
  // Lets the waiting activation go ahead.
  held.reset();
  ASSERT_TRUE(settle_until([&] { return panel() && idle(); })) << app().html();
  EXPECT_EQ(supervisor_.status().state, StationState::On);
  EXPECT_EQ(panel_rows(), std::vector<std::string>{"Work"});
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(find_all_by_class(body(), "station-state")[0]->text_content(), "On");
  const auto config = stored();
  // store() leaves enabled unset, so this value was written by the activation.
  EXPECT_TRUE(config.enabled);
  EXPECT_TRUE(config.activation_reviewed);
  EXPECT_EQ(config.station_name, "Studio");
  EXPECT_EQ(prepared_.size(), 2u);  // started, synchronised, started again
}

TEST_F(StationOperationsTest, AddingAndEditingAChamberOfARunningStation) {
  store({stored_chamber("Work", "work")});
  ASSERT_NO_FATAL_FAILURE(make_available());

  app().click(app().by_role("button", "Add Chamber"));
  ASSERT_TRUE(wizard());
  EXPECT_FALSE(panel());
  EXPECT_EQ(step(), "Chamber");
  // Adding starts from an empty form and not from the Chamber that is already stored.
  EXPECT_EQ(field(body(), "Chamber name")->value(), "");
  app().type(field(body(), "Chamber name"), "Notes");
  // Filled before the click, since the button takes its folder from this queue.
  world_.picks = {dir_ / "notes"};
  app().click(app().by_role("button", "Choose Folder"));
  ASSERT_NO_FATAL_FAILURE(continue_to_review());
  app().click(app().by_role("button", "Apply reviewed changes"));
  ASSERT_TRUE(settle_until([&] { return panel() && idle(); })) << app().html();
  EXPECT_EQ(panel_rows(), (std::vector<std::string>{"Work", "Notes"}));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Work", "Notes"}));

  // Editing the first one replaces it where it stands.
  app().click(row_button("Work", "Edit Chamber"));
  ASSERT_TRUE(wizard());
  EXPECT_EQ(step(), "Chamber");
  // The wizard opens with the values of the row whose button was pressed.
  EXPECT_EQ(field(body(), "Chamber name")->value(), "Work");
  app().type(field(body(), "Chamber name"), "Work renamed");
  ASSERT_NO_FATAL_FAILURE(continue_to_review());
  app().click(app().by_role("button", "Apply reviewed changes"));
  ASSERT_TRUE(settle_until([&] { return panel() && idle(); })) << app().html();
  EXPECT_EQ(panel_rows(), (std::vector<std::string>{"Work renamed", "Notes"}));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Work renamed", "Notes"}));
  EXPECT_EQ(supervisor_.status().state, StationState::On);
}

TEST_F(StationOperationsTest, AFailedActivationKeepsTheEditedChamberAndReportsTheError) {
  store({stored_chamber("Work", "work")});
  ASSERT_NO_FATAL_FAILURE(make_available());
  app().click(row_button("Work", "Edit Chamber"));
  app().type(field(body(), "Chamber name"), "Work renamed");
  ASSERT_NO_FATAL_FAILURE(continue_to_review());
  // Set after make_available, so the first activation succeeds and just the renewed one fails.
  sync_error_ = station::RunnerError{"the service refused the Chambers"};
  app().click(app().by_role("button", "Apply reviewed changes"));
  ASSERT_TRUE(settle_until([&] { return !alerts().empty() && idle(); })) << app().html();
  EXPECT_EQ(alerts(),
            std::vector<std::string>{"Station could not change statethe service refused the Chambers"});
  const auto status = supervisor_.status();
  EXPECT_EQ(status.state, StationState::NeedsAttention);
  EXPECT_EQ(status.message, "the service refused the Chambers");
  // Still editing, with the edited Chamber in the list.
  ASSERT_TRUE(wizard());
  EXPECT_EQ(step(), "Review");
  EXPECT_NE(app().by_role("button", "Apply reviewed changes"), nullptr);
  // The list of saved Chambers is on the Chamber step, so the test walks back from Review, again
  // with a bounded number of clicks.
  for (int i = 0; i < 5 && step() != "Chamber"; ++i) app().click(app().by_role("button", "Back"));
  ASSERT_EQ(step(), "Chamber");
  const auto saved = find_all_by_class(body(), "station-saved-chambers");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(Within(saved[0]).by_text("Work renamed"), nullptr);
  // The successful start had stored enabled as true; the failed activation leaves the file
  // switched off.
  EXPECT_FALSE(stored().enabled);
}

TEST_F(StationOperationsTest, ACheckThatFailsJumpsToItsStepAndChangesNothingElse) {
  // The off card confirms the stored setup without the wizard's steps: a Chamber stored with
  // no capability is caught here.
  auto bare = stored_chamber("Work", "work");
  bare.capabilities.clear();
  store({bare});
  mount();
  app().click(app().by_role("button", "Make Station Available"));
  // Checked straight after the click, with no waiting: the setup is confirmed before the
  // supervisor is given any work. The empty prepared_ below shows the same from the other side.
  EXPECT_EQ(alerts(), std::vector<std::string>{
                          "Station could not change stateChoose at least one capability."});
  ASSERT_TRUE(wizard());
  EXPECT_EQ(step(), "Capabilities");
  EXPECT_TRUE(prepared_.empty());
  EXPECT_EQ(supervisor_.status().state, StationState::Off);
  EXPECT_FALSE(stored().enabled);
}

TEST_F(StationOperationsTest, PausingResumingAndRemovingChambersRestartTheStation) {
  store({stored_chamber("Work", "work"), stored_chamber("Notes", "notes", true)});
  ASSERT_NO_FATAL_FAILURE(make_available());
  EXPECT_EQ(panel_rows(), (std::vector<std::string>{"Work", "Notes (paused)"}));
  // Notes is paused, so Work is the last active Chamber and cannot be paused. Once Notes is
  // resumed below, the same button works.
  EXPECT_FALSE(enabled(row_button("Work", "Pause Chamber")));

  app().click(row_button("Notes", "Resume Chamber"));
  // Waits for the new rows as well as for idle, so the check cannot pass on the state before the
  // operation has begun.
  ASSERT_TRUE(settle_until([&] {
    return panel_rows() == std::vector<std::string>{"Work", "Notes"} && idle();
  }));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Work", "Notes"}));
  app().click(row_button("Work", "Pause Chamber"));
  ASSERT_TRUE(settle_until([&] {
    return panel_rows() == std::vector<std::string>{"Work (paused)", "Notes"} && idle();
  }));
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Work (paused)", "Notes"}));

  // Removing asks first; cancelling closes the question.
  app().click(row_button("Work", "Remove Chamber"));
  // The first click just opens the question. The list stays as it is until "Confirm removal" is
  // pressed.
  ASSERT_NE(app().by_role("group", "Remove this Chamber?"), nullptr);
  app().click(app().by_role("button", "Cancel"));
  EXPECT_EQ(app().by_role("group", "Remove this Chamber?"), nullptr);
  app().click(row_button("Work", "Remove Chamber"));
  app().click(app().by_role("button", "Confirm removal"));
  ASSERT_TRUE(settle_until([&] { return panel_rows().size() == 1 && idle(); }));
  EXPECT_EQ(panel_rows(), std::vector<std::string>{"Notes"});
  EXPECT_EQ(app().by_role("group", "Remove this Chamber?"), nullptr);
  EXPECT_EQ(stored_names(), std::vector<std::string>{"Notes"});
  EXPECT_EQ(supervisor_.status().state, StationState::On);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(StationOperationsTest, AFailedChamberChangeLeavesTheListAsItWas) {
  store({stored_chamber("Work", "work"), stored_chamber("Notes", "notes")});
  ASSERT_NO_FATAL_FAILURE(make_available());
  // Both Chambers are active, so pausing Notes is allowed and the failure comes from the service
  // alone.
  sync_error_ = station::RunnerError{"the service is down"};
  app().click(row_button("Notes", "Pause Chamber"));
  ASSERT_TRUE(settle_until([&] { return !alerts().empty() && idle(); }));
  EXPECT_EQ(supervisor_.status().message, "the service is down");
  // The Station stopped; bring the panel back to see the page's list.
  sync_error_.reset();
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  ASSERT_TRUE(settle_until([&] { return panel(); }));
  // Notes is not marked as paused: the page did not keep the changed list after the failure.
  EXPECT_EQ(panel_rows(), (std::vector<std::string>{"Work", "Notes"}));
}

TEST_F(StationOperationsTest, CancellingAnEditRestoresTheStoredSetup) {
  auto config = LocalConfig{};
  config.station_name = "Studio";
  config.owner_user_id = "owner-1";
  config.chambers = {stored_chamber("Work", "work")};
  config.availability = station::LocalAvailability{station::LocalAvailability::Scheduled{
      "Europe/Amsterdam", {{core::AvailabilityWeekday::Monday, 1320, 180}}}};
  ASSERT_TRUE(station::save_config(dir_.path(), config));
  mount();
  // Shows the panel without an activation, so the configuration file stays exactly as written
  // above.
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  ASSERT_TRUE(settle_until([&] { return panel(); }));
  // The window starts at 1320, which is 22:00, and lasts 180 minutes: 1500 - 1440 = 60, hence
  // 01:00.
  const std::string schedule = "1 day(s), 22:00 to 01:00 · Europe/Amsterdam";
  EXPECT_EQ(fact(body(), "Availability"), schedule);

  app().click(app().by_role("button", "Add Chamber"));
  app().type(field(body(), "Chamber name"), "Drafts");
  world_.picks = {dir_ / "notes"};
  app().click(app().by_role("button", "Choose Folder"));
  ASSERT_NO_FATAL_FAILURE(continue_to_review());  // saves Drafts into the list on the way
  app().click(app().by_role("button", "Back"));
  ASSERT_EQ(step(), "Availability");
  // A second unsaved change, this time outside the Chamber list, so that Cancel has both to undo.
  app().change(option_input(body(), "While the desktop app is open"), "", true);
  app().click(app().by_role("button", "Cancel"));

  ASSERT_TRUE(panel());
  EXPECT_FALSE(wizard());
  // Drafts had already reached the form's list and is gone again, because Cancel takes the stored
  // setup as its source. The schedule below comes back in the same way.
  EXPECT_EQ(panel_rows(), std::vector<std::string>{"Work"});
  EXPECT_EQ(fact(body(), "Availability"), schedule);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(StationOperationsTest, CancellingWithAnUnreadableConfigurationKeepsTheForm) {
  store({stored_chamber("Work", "work")});
  mount();
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  ASSERT_TRUE(settle_until([&] { return panel(); }));
  app().click(app().by_role("button", "Add Chamber"));
  app().type(field(body(), "Chamber name"), "Drafts");
  // The file is spoiled after the wizard has opened, so Cancel is the first to meet it. The
  // temporary stream closes at the end of this statement, which puts the text on disk before the
  // click.
  std::ofstream(station::config_path(dir_.path())) << "{ not json";
  app().click(app().by_role("button", "Cancel"));
  ASSERT_EQ(alerts().size(), 1u);
  // Compares the heading alone, leaving the wording of the read error open.
  EXPECT_TRUE(alerts()[0].starts_with("Station could not change state"));
  ASSERT_TRUE(wizard());
  // With nothing readable to restore, the wizard stays open and the typed name survives.
  EXPECT_EQ(field(body(), "Chamber name")->value(), "Drafts");
}

TEST_F(StationOperationsTest, PausingStopsTheStationAndKeepsTheReviewedSetup) {
  store({stored_chamber("Work", "work")});
  ASSERT_NO_FATAL_FAILURE(make_available());
  const auto before = stored();
  app().click(app().by_role("button", "Pause Station"));
  ASSERT_TRUE(settle_until([&] { return !panel() && idle(); })) << app().html();
  // Equality with a default status covers more than the state: owner and message must be cleared
  // too.
  EXPECT_EQ(supervisor_.status(), station::StationStatus{});
  auto after = stored();
  EXPECT_FALSE(after.enabled);
  EXPECT_TRUE(after.activation_reviewed);
  // Undoes the one permitted difference, so the comparison below proves that pausing changed
  // nothing else in the configuration.
  after.enabled = true;
  EXPECT_EQ(after, before);
  // The off card offers to make it available again.
  EXPECT_NE(app().by_role("heading", "Station is off"), nullptr);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(StationOperationsTest, PausingIsRefusedWhileTheBackgroundServiceOwnsTheStation) {
  LocalConfig config;
  config.station_name = "Studio";
  config.enabled = true;
  config.chambers = {stored_chamber("Work", "work")};
  // This availability is what makes the page refuse to pause: the managed service has to be
  // removed first.
  config.availability = station::LocalAvailability{station::LocalAvailability::ManagedService{}};
  ASSERT_TRUE(station::save_config(dir_.path(), config));
  // Reads the raw text instead of a parsed configuration, so even a rewrite with equal values but
  // other formatting would be noticed.
  const auto file = [&] {
    std::ifstream in(station::config_path(dir_.path()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto before = file();
  mount();
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  ASSERT_TRUE(settle_until([&] { return panel(); }));
  // The counter may already have moved, so it is compared with its value before the click. A real
  // pause raises it by one, as the test of pressing twice shows.
  const auto stops = reviews_->cancelled.load();
  app().click(app().by_role("button", "Pause Station"));
  ASSERT_TRUE(settle_until([&] { return !alerts().empty() && idle(); }));
  EXPECT_EQ(alerts(), std::vector<std::string>{"Station could not change state" + kStopFirst});
  EXPECT_EQ(supervisor_.status().state, StationState::NeedsAttention);
  EXPECT_EQ(supervisor_.status().message, kStopFirst);
  EXPECT_EQ(reviews_->cancelled.load(), stops);  // nothing was stopped
  EXPECT_EQ(file(), before);
}

TEST_F(StationOperationsTest, PausingWithoutAConfigurationFileWritesADisabledOne) {
  // Nothing is stored beforehand, so the page starts without a configuration file.
  mount();
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  ASSERT_TRUE(settle_until([&] { return panel(); }));
  app().click(app().by_role("button", "Pause Station"));
  ASSERT_TRUE(settle_until([&] { return !panel() && idle(); }));
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(supervisor_.status().state, StationState::Off);
  const auto config = stored();
  // The written file carries this format version, so the number has to follow when the version is
  // raised.
  EXPECT_EQ(config.version, 8u);
  EXPECT_FALSE(config.enabled);
}

// The page shows the failure instead of a panel or wizard built from a configuration it could
// not read; the file stays as it is until the owner moves it aside.
TEST_F(StationOperationsTest, AnUnreadableConfigurationIsShownAndKept) {
  std::ofstream(station::config_path(dir_.path())) << "{ not json";
  mount();
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  // The panel is meant to stay away, so there is no condition to wait for; the page simply runs
  // until it is at rest.
  app().settle();
  EXPECT_FALSE(panel());
  ASSERT_FALSE(alerts().empty());
  // Only the beginning is compared, since details of the read error may follow it.
  EXPECT_TRUE(alerts().front().starts_with("The Station settings of this computer cannot be read"))
      << alerts().front();
  std::ifstream in(station::config_path(dir_.path()));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{ not json");
}

TEST_F(StationOperationsTest, PressingPauseTwiceQuicklyPausesOnce) {
  mount();
  supervisor_.publish({"owner-1", std::nullopt, StationState::On});
  ASSERT_TRUE(settle_until([&] { return panel(); }));
  const auto stops = reviews_->cancelled.load();
  // Keeps the first pause waiting, so the second press surely falls while it is still in progress.
  auto held = supervisor_.lifecycle().try_lock();
  ASSERT_TRUE(held);
  const auto* pause = app().by_role("button", "Pause Station");
  app().click(pause);
  const auto* stopping = app().by_role("button", "Stopping…");
  ASSERT_NE(stopping, nullptr);
  EXPECT_FALSE(enabled(stopping));
  // The button is disabled by now, so this press must neither start nor queue another pause.
  app().click(stopping);
  // Every button of the panel waits too.
  EXPECT_FALSE(enabled(app().by_role("button", "Add Chamber")));
  held.reset();
  ASSERT_TRUE(settle_until([&] { return !panel() && idle(); }));
  EXPECT_EQ(reviews_->cancelled.load(), stops + 1);
  std::size_t offs = 0;
  // Adds one for each Off in the log of published states. A second pause would show up here even
  // if the final state looked the same.
  for (const auto state : log_.states()) offs += state == StationState::Off;
  EXPECT_EQ(offs, 1u);
}

}  // namespace station_operations_test
}  // namespace tarno::desktop::station_page::testing
