// The background availability card: its label, token and buttons for each snapshot, and on the
// Station page over the supervisor's managed-service operations and the fake user manager,
// installing, checking, repairing and removing the service through the card, with the fixed
// sentence and the warning of a failed operation.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/managed_service_actions.hpp"
#include "desktop/station_page/managed_service_panel.hpp"
#include "desktop/station_page/station_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "log_capture.hpp"
#include "managed_operations_fixture.hpp"
#include "page_root.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station_dom.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page::testing {
namespace background_service_test {

using namespace tarno::reactive;
using station::managed_service::ServiceRecordState;
using P = station::platform_service::PlatformServiceState;
using R = ServiceRecordState;
using station::StationState;
namespace fs = std::filesystem;

// Tests the background service card at three levels: the panel drawn alone from fixed props, the
// handlers called directly, and the whole Station page over a supervisor with a fake user manager.
// The handler tests reach the signals through pointers that the root component fills while it
// renders. The page tests share one PageContext, whose bridge hands out the fixture's supervisor
// and scripted service, and each stores or installs a configuration before it mounts the page.
// Operations finish asynchronously, so those tests click, settle until a condition holds, and then
// compare the DOM with the stored configuration.
constexpr std::string_view kServiceFailed =
    "The background service action failed. Chat is still available; no broader computer access "
    "was granted.";

struct Badge {
  std::string label;
  std::string token;
};

// Takes the first station-state element and cuts its class after the first space: "station-state
// mute" gives the token "mute". With no space, find returns npos, npos + 1 wraps to 0, and the
// token is the whole class. Without a badge the result is nullopt.
std::optional<Badge> badge_in(const DomNode& root) {
  for (const auto* span : find_all_by_class(root, "station-state")) {
    const auto cls = span->attr("class").value_or("");
    return Badge{span->text_content(), cls.substr(cls.find(' ') + 1)};
  }
  return std::nullopt;
}

// The texts keep the order in which the buttons are found, so comparisons with this list pin the
// order as well as the wording.
std::vector<std::string> button_texts(const DomNode& root) {
  return texts_of(find_all_by_tag(root, "button"));
}

// --- The card alone

struct Row {
  // Becomes the suffix of the generated test's name, so it has to be unique in the table and a
  // valid gtest name.
  const char* name;
  bool chosen;
  bool helper;
  // An empty snapshot means that no status has been read, which the card words differently from a
  // snapshot whose platform state is NotInstalled.
  std::optional<ManagedServiceSnapshot> snapshot;
  const char* label;
  const char* token;
  std::vector<std::string> buttons;
};

// Leaving out the record gives a snapshot with a platform state and no service record, a case the
// table tests apart from each record state it lists.
ManagedServiceSnapshot snap(P platform, std::optional<R> record = std::nullopt) {
  return {platform, record};
}

// The buttons of a chosen service with nothing to repair. The row without a snapshot expects them
// too, so the owner can refresh or remove before a first check.
const std::vector<std::string> kChecked = {"Refresh status", "Remove service"};
const std::vector<std::string> kRepairable = {"Refresh status", "Repair service",
                                              "Remove service"};

class CardStates : public ::testing::TestWithParam<Row> {};

// The badge is asserted before it is dereferenced, so a card without one ends the test instead of
// reading an empty optional.
TEST_P(CardStates, LabelTokenAndButtons) {
  const auto& row = GetParam();
  ManagedServicePanelProps props;
  props.service_chosen = row.chosen;
  props.windows_helper_required = row.helper;
  props.snapshot = row.snapshot;
  TestApp app(component(ManagedServicePanel, props));
  const auto shown = badge_in(app.dom().body());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->label, row.label);
  EXPECT_EQ(shown->token, row.token);
  EXPECT_EQ(button_texts(app.dom().body()), row.buttons);
  // The tag draws the same badge, except for the card's own not-chosen row.
  if (row.chosen) {
    // The tag has no prop for a service that is not chosen. For the NotChosen row it would get
    // helper false and a Running snapshot, the same input as RunningWithoutRecord, and read
    // "Available in the background" where the card reads "Not installed".
    TestApp tag(component(ManagedServiceStateTag,
                          ManagedServiceStateTagProps{row.helper, row.snapshot}));
    const auto tagged = badge_in(tag.dom().body());
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->label, row.label);
    EXPECT_EQ(tagged->token, row.token);
  }
}

// The rows fix which input wins. Not chosen and helper required both override a Running snapshot,
// and a Failed record overrides a Running platform. A Removed record softens NotInstalled from
// "refuse" to "mute". Starting and Removing records take the repair button away while the label
// still reports the platform's trouble, as Failed with Starting shows.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, CardStates,
    ::testing::Values(
        Row{"NotChosen", false, false, snap(P::Running), "Not installed", "mute",
            {"Install background service"}},
        Row{"HelperRequired", true, true, snap(P::Running),
            "A signed Windows helper is required before this can be enabled.", "hold", {}},
        Row{"Unchecked", true, false, std::nullopt, "Status not checked", "mute", kChecked},
        Row{"RecordFailedWhileRunning", true, false, snap(P::Running, R::Failed),
            "Service needs attention", "refuse", kRepairable},
        Row{"RecordRemoved", true, false, snap(P::NotInstalled, R::Removed), "Not installed",
            "mute", kRepairable},
        Row{"NothingInstalled", true, false, snap(P::NotInstalled), "Not installed", "refuse",
            kRepairable},
        Row{"Installed", true, false, snap(P::Installed, R::Installed), "Installed", "hold",
            kChecked},
        Row{"Running", true, false, snap(P::Running, R::Running), "Available in the background",
            "pass", kChecked},
        Row{"RunningWithoutRecord", true, false, snap(P::Running), "Available in the background",
            "pass", kChecked},
        Row{"Drifted", true, false, snap(P::Drifted, R::Stopped),
            "Definition changed. Repair required", "refuse", kRepairable},
        Row{"FailedButStarting", true, false, snap(P::Failed, R::Starting),
            "Service needs attention", "refuse", kChecked},
        Row{"MissingWhileRemoving", true, false, snap(P::NotInstalled, R::Removing),
            "Not installed", "refuse", kChecked}),
    [](const auto& info) { return std::string(info.param.name); });

// Drifted is used because it offers all three buttons, so the test sees that refresh and repair
// change to "Working…" while removal keeps its text.
TEST(Card, BusyDisablesEveryButtonAndOnlyRemoveAndCancelKeepTheirText) {
  ManagedServicePanelProps props;
  props.service_chosen = true;
  props.busy = true;
  props.snapshot = snap(P::Drifted);
  TestApp app(component(ManagedServicePanel, props));
  EXPECT_EQ(button_texts(app.dom().body()),
            (std::vector<std::string>{"Working…", "Working…", "Remove service"}));
  for (const auto* b : find_all_by_tag(app.dom().body(), "button")) {
    EXPECT_TRUE(b->attr("disabled").has_value());
    // An explicit type keeps the button from submitting a form around it, since HTML buttons
    // default to submit.
    EXPECT_EQ(b->attr("type"), "button");
  }

  // With the confirmation open, the confirming button is the one that reads "Working…". The helper
  // flag alone would leave the card without buttons, as in the HelperRequired row.
  props.confirm_remove = true;
  props.windows_helper_required = true;  // an open confirmation still shows
  app.mount(component(ManagedServicePanel, props));
  EXPECT_NE(app.by_role("alert"), nullptr);
  EXPECT_EQ(button_texts(app.dom().body()), (std::vector<std::string>{"Cancel", "Working…"}));
}

// --- The handlers' guards

struct HandlerHarness {
  station::StationSupervisor* supervisor;
  int* operations;  // operations started: each asks for the service calls once
  // Both optionals are locals of the test, empty until handler_root renders. The test declares
  // them before its app, so they outlive the component that writes to them.
  std::optional<ManagedServiceCells>* cells;
  std::optional<ManagedServiceHandlers>* handlers;
  // Compares the four addresses and not what they point at, so a changed count or cell does not
  // make the props differ.
  bool operator==(const HandlerHarness&) const = default;
};

// Creates the signals inside a component scope, as the hooks need one, then copies the cells and
// handlers out. It draws nothing: the test calls the handlers directly and reads the cells.
Node handler_root(Scope& cx, const HandlerHarness& p) {
  const ManagedServiceCells cells{use_signal(cx, false),
                                  use_signal(cx, std::optional<ManagedServiceSnapshot>{}),
                                  use_signal(cx, false), use_signal(cx, false),
                                  use_signal(cx, std::optional<std::string>{})};
  *p.cells = cells;
  *p.handlers = use_managed_service_handlers(
      cx, cells, *p.supervisor,
      [operations = p.operations]() -> std::shared_ptr<station::StationServiceCalls> {
        // Counted when the service calls are asked for, so a handler that its guard turns away
        // leaves the number unchanged, while an operation that later fails has still been counted.
        ++*operations;
        return nullptr;  // signed out: the operation fails
      },
      ui::i18n::Lang::En);
  return Node();
}

class ManagedHandlers : public station::testing::SupervisorFixture {};

// Follows the operation count through the guards: 0 after three refused calls, 1 after two
// installs in a row, and 2 after a removal followed by a refused refresh.
TEST_F(ManagedHandlers, OneOperationAtATimeAndOnlyInstallBeforeTheServiceIsChosen) {
  int operations = 0;
  std::optional<ManagedServiceCells> cells;
  std::optional<ManagedServiceHandlers> handlers;
  TestApp app(component(handler_root, HandlerHarness{&supervisor_, &operations, &cells, &handlers}));
  // Not chosen: refresh, repair and removal do nothing.
  handlers->refresh();
  handlers->repair();
  handlers->confirm_remove();
  EXPECT_EQ(operations, 0);
  EXPECT_FALSE(cells->busy.peek());

  handlers->install();
  // Nothing settles between the two calls, so the first must already block the second when it
  // returns. The count is also read before settling, which means the operation asks for its
  // service calls at once.
  handlers->install();  // while the first runs
  EXPECT_EQ(operations, 1);
  ASSERT_TRUE(tarno::desktop::testing::settle_until(app, [&] { return !cells->busy.peek(); }));
  EXPECT_EQ(cells->error.peek(), std::string(kServiceFailed));
  EXPECT_FALSE(cells->chosen.peek());

  // Set by hand because the failed install left the service not chosen, and removal is refused in
  // that state.
  cells->chosen.set(true);
  handlers->request_remove();
  EXPECT_TRUE(cells->confirm_remove.peek());
  handlers->confirm_remove();
  // The removal is still running, so this refresh must be refused even though the service is now
  // chosen.
  handlers->refresh();
  EXPECT_EQ(operations, 2);
  ASSERT_TRUE(tarno::desktop::testing::settle_until(app, [&] { return !cells->busy.peek(); }));
  // A failed removal keeps the confirmation and the chosen service.
  EXPECT_TRUE(cells->confirm_remove.peek());
  EXPECT_TRUE(cells->chosen.peek());
  handlers->cancel_remove();
  EXPECT_FALSE(cells->confirm_remove.peek());
}

// --- On the page, through the supervisor and the fake user manager

class BackgroundServicePage : public station::testing::ManagedOperationsFixture {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the base fixture is set up, and gtest does not run the
    // test body after it.
    if (::geteuid() != 0) GTEST_SKIP() << "the fake manager must belong to root";
    ManagedOperationsFixture::SetUp();
    // page_in_context copies this path into the page's configuration loader while rendering, so it
    // must be set before mount().
    context_.config_folder = dir_.path();
    context_.bridge.supervisor = [this] { return supervisor_; };
    // The fixture's scripted service, not owned.
    context_.bridge.service_calls = [this](const api::Session&) {
      // The aliasing constructor pairs an empty owner with the address of service_. The pointer is
      // not null, yet releasing it deletes nothing, so the fixture must outlive its users.
      return std::shared_ptr<station::StationServiceCalls>(std::shared_ptr<void>(), &service_);
    };
  }
  // Drops the page while the fixture is still whole, because the page holds a pointer to context_
  // and the bridge's lambdas capture this.
  void TearDown() override { app_.reset(); }

  // Replaces any page already mounted. The props carry only the address of context_, so the
  // context has to be filled in before this call.
  void mount() { app_.emplace(component(page_in_context, ContextRootProps{&context_})); }
  const DomNode& body() { return app_->dom().body(); }
  // Records a failure unless there is exactly one card. Without a card it returns the body, so the
  // caller still gets a valid reference, but a badge read from it may belong to another part of
  // the page.
  const DomNode& card() {
    const auto cards = find_all_by_class(body(), "station-service");
    EXPECT_EQ(cards.size(), 1u);
    return cards.empty() ? body() : *cards.front();
  }
  bool has_card() { return !find_all_by_class(body(), "station-service").empty(); }
  std::string label() {
    const auto shown = badge_in(card());
    return shown ? shown->label : "<none>";
  }
  std::string token() {
    const auto shown = badge_in(card());
    return shown ? shown->token : "<none>";
  }
  // The header's badge, in place of the Station's state tag.
  std::string header_label() {
    const auto heads = find_all_by_class(body(), "station-page-head");
    if (heads.empty()) return "<none>";
    const auto shown = badge_in(*heads.front());
    return shown ? shown->label : "<none>";
  }
  // A missing button fails the test but ends only this helper, so the caller carries on with its
  // next line.
  void click(std::string_view name) {
    const auto* button = app_->by_role("button", name);
    ASSERT_NE(button, nullptr) << name;
    app_->click(button);
  }
  bool settle_until_label(std::string_view wanted) {
    return tarno::desktop::testing::settle_until(*app_, [&] {
      // has_card() comes first because label() goes through card(), whose expectation would record
      // a lasting failure if the card were briefly absent during polling. The busy check rejects a
      // matching label that is still shown from before the operation.
      return has_card() && label() == wanted && !busy();
    });
  }
  bool busy() { return app_->by_role("button", "Working…") != nullptr; }
  // This also holds when the page has no card, so tests that need the card wait for its label or
  // look up its buttons as well.
  bool settle_until_idle() {
    return tarno::desktop::testing::settle_until(*app_, [&] { return !busy(); });
  }
  std::vector<std::string> alerts() { return texts_of(find_all_by_role(body(), "alert")); }
  // Installs through the supervisor and not the card, so a page mounted afterwards finds the
  // service chosen but has no snapshot. The returned configuration is the baseline for checking
  // that a failed operation stored nothing.
  station::LocalConfig installed_config() {
    store(app_config_);
    auto done = station::testing::run_async(supervisor_.install_managed_service(service_));
    EXPECT_TRUE(done) << done.error().message;
    return stored();
  }

  PageContext context_;
  std::optional<TestApp> app_;
};

// Takes the service through a full round trip, checking the card, the stored availability and the
// unit file after both the install and the removal.
TEST_F(BackgroundServicePage, InstallAndRemoveThroughTheCard) {
  store(app_config_);
  run_in_the_app();
  mount();
  // The Station runs in the app: the card offers the installation.
  EXPECT_EQ(label(), "Not installed");
  EXPECT_EQ(token(), "mute");
  click("Install background service");
  ASSERT_TRUE(settle_until_label("Installed"));
  EXPECT_EQ(token(), "hold");
  EXPECT_EQ(header_label(), "Installed");
  EXPECT_TRUE(std::holds_alternative<station::LocalAvailability::ManagedService>(
      stored().availability.value));
  EXPECT_TRUE(fs::exists(unit_file()));
  // The app's runtime handed over: nothing but the card, which stays for the chosen service.
  ASSERT_TRUE(tarno::desktop::testing::settle_until(
      *app_, [&] { return find_all_by_class(body(), "station-setup").empty(); }));
  EXPECT_TRUE(alerts().empty());

  // The first click only opens the confirmation. Cancelling must close it without removing
  // anything, so the removal has to be requested again before it can be confirmed.
  click("Remove service");
  EXPECT_NE(app_->by_text("This stops background availability and returns the Station to "
                          "while-app-open mode."),
            nullptr);
  click("Cancel");
  EXPECT_EQ(app_->by_role("button", "Confirm removal"), nullptr);
  click("Remove service");
  click("Confirm removal");
  // "Not installed" also fits a chosen service whose record is Removed, so this label does not
  // prove the return to the app. The wait for the install button does, as that button belongs to
  // the card of a service not chosen.
  ASSERT_TRUE(settle_until_label("Not installed"));
  // Back in the app: the install button again, the card kept because the Station is On.
  ASSERT_TRUE(tarno::desktop::testing::settle_until(
      *app_, [&] { return app_->by_role("button", "Install background service") != nullptr; }));
  EXPECT_EQ(app_->by_role("button", "Confirm removal"), nullptr);
  EXPECT_TRUE(std::holds_alternative<station::LocalAvailability::AppOpen>(
      stored().availability.value));
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_EQ(supervisor_.status().state, StationState::On);
}

TEST_F(BackgroundServicePage, AFailedInstallShowsTheSentenceAndLogsTheReason) {
  // Called before spdlog::get, which returns null for a logger name that is not registered. The
  // capture's pattern puts the level before the message, which is why the expected line starts
  // with "warning".
  station_view_log();
  chat_runner::testing::LogCapture log(spdlog::get("tarno_chat::station_view"), "%l %v");
  store(app_config_);
  run_in_the_app();
  managed_error_ = station::RunnerError{"managed Station has no control origin"};
  mount();
  click("Install background service");
  ASSERT_TRUE(settle_until_idle());
  // The alert's title and sentence are joined without a space because the text of its elements is
  // concatenated. The comparison is exact, so the supervisor's own reason must stay out of the
  // page and appear only in the log.
  EXPECT_EQ(alerts(), std::vector<std::string>{"Station could not change state" +
                                               std::string(kServiceFailed)});
  EXPECT_TRUE(log.wait_for(
      "warning explicit managed Station install failed error=managed Station has no control "
      "origin"));
  // Nothing else changed: not chosen, no snapshot, the app's configuration stored. The
  // runtime's restart may still be on its way to the page when the failure is shown.
  EXPECT_TRUE(settle_until_label("Not installed")) << label();
  EXPECT_NE(app_->by_role("button", "Install background service"), nullptr);
  EXPECT_EQ(stored(), app_config_);
}

// The install stops the in-app runtime before it prepares the service: while that runs the
// Station reads as stopped, and the card still shows the work under way until it ends.
TEST_F(BackgroundServicePage, TheCardShowsAnInstallUnderWayWhileTheRuntimeIsHandedOver) {
  store(app_config_);
  run_in_the_app();
  managed_error_ = station::RunnerError{"managed Station has no control origin"};
  std::promise<void> release;
  // A shared future can be copied into the hook, while a plain one could only be moved.
  const auto released = release.get_future().share();
  // Atomic because the hook blocks on another thread while this one keeps settling the page.
  std::atomic<bool> preparing = false;
  auto& hooks = supervisor_.shared()->hooks;
  // The init capture takes the fixture's hook before the assignment replaces it, so the wrapper
  // can still call it once released. The wrapper refers to the local flag, so it may only start
  // while this test runs.
  hooks.prepare_managed = [&preparing, released, inner = hooks.prepare_managed](
                              const fs::path& folder, const station::LocalConfig& config,
                              const core::StationId& id) {
    preparing = true;
    released.wait();
    return inner(folder, config, id);
  };
  mount();
  click("Install background service");
  // Waits for both signs: the preparation has been entered, and the page has noticed that the
  // Station is no longer On. Either one alone could come before the state under test.
  const bool handed_over = tarno::desktop::testing::settle_until(
      *app_, [&] { return preparing.load() && header_label() != "On"; });
  // Sampled while the hook is still blocked, but asserted only after the release, so a failed
  // assertion cannot leave the test with the preparation held.
  const bool card_kept = has_card() && busy();
  release.set_value();
  ASSERT_TRUE(handed_over) << header_label();
  EXPECT_TRUE(card_kept) << "the card went while the install was under way";
  // The alert is awaited first because it marks the end of the failed install. The label is then
  // checked on a card that is idle again.
  ASSERT_TRUE(tarno::desktop::testing::settle_until(*app_, [&] { return !alerts().empty(); }));
  ASSERT_TRUE(settle_until_label("Not installed"));
  EXPECT_EQ(supervisor_.status().state, StationState::On);
}

TEST_F(BackgroundServicePage, StatusAndRepairFollowTheManager) {
  installed_config();
  mount();
  // Nothing is checked until the owner asks.
  EXPECT_EQ(label(), "Status not checked");
  EXPECT_EQ(token(), "mute");
  EXPECT_EQ(header_label(), "Status not checked");
  EXPECT_EQ(button_texts(card()), kChecked);
  click("Refresh status");
  ASSERT_TRUE(settle_until_label("Available in the background"));
  EXPECT_EQ(token(), "pass");

  // The card keeps the snapshot of its last check, so the manager's new state is expected only
  // after another refresh.
  set_manager_state(station::testing::kFailed);
  click("Refresh status");
  ASSERT_TRUE(settle_until_label("Service needs attention"));
  EXPECT_EQ(button_texts(card()), kRepairable);
  click("Repair service");
  // A repair ends at "Installed" and not at "Available in the background", and the repair button
  // goes away with the failed state.
  ASSERT_TRUE(settle_until_label("Installed"));
  EXPECT_EQ(button_texts(card()), kChecked);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(BackgroundServicePage, AFailedRemovalKeepsTheConfirmationAndTheService) {
  station_view_log();
  chat_runner::testing::LogCapture log(spdlog::get("tarno_chat::station_view"), "%l %v");
  const auto staged = installed_config();
  // Set after installed_config(), so the install has already finished and only the removal meets
  // the failing verb.
  fail_verb("disable");
  mount();
  click("Remove service");
  click("Confirm removal");
  ASSERT_TRUE(settle_until_idle());
  // The expected text stops at "error=", which leaves the manager's own wording out of the check.
  EXPECT_TRUE(log.wait_for("warning explicit managed Station removal failed error="));
  EXPECT_NE(app_->by_role("button", "Confirm removal"), nullptr);
  EXPECT_NE(app_->by_text(std::string(kServiceFailed)), nullptr);
  // A failed removal brings no snapshot, so the card still says that nothing has been checked.
  EXPECT_EQ(label(), "Status not checked");
  EXPECT_EQ(stored(), staged);
}

}  // namespace background_service_test
}  // namespace tarno::desktop::station_page::testing
