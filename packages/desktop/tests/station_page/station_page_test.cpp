// The Station page over a scripted supervisor, configuration, local checks and folder picker:
// its seed from the stored setup, the view it chooses for each Station state, the status
// follower, the loaders, and the handlers behind the wizard's buttons.

#include "desktop/station_page/station_page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station/runner/pairing.hpp"
#include "station_dom.hpp"
#include "supervisor_fixture.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"
#include "wizard_harness.hpp"

namespace tarno::desktop::station_page::testing {
namespace station_page_test {

using namespace tarno::reactive;
using station::StationState;
using D = AvailabilityWeekday;

const std::string kDigest(64, 'c');

// The script and the record of one test. The services read config, flags, members and health_ready
// at the moment they are called, so a test can change them after mounting; the vectors collect
// what the page asked for.
struct Page {
  station::LocalConfig config;
  shell::StationBridgeServices bridge;
  std::vector<std::vector<std::string>> capability_checks;  // the origins of each check
  std::vector<std::optional<LocalModelConfig>> model_checks;
  bool health_ready = true;
  // The folder picker's answers in order; an entry without a path stands for a cancelled dialog.
  std::deque<std::optional<std::filesystem::path>> picks;
  std::vector<std::string> picker_titles;
  // Filled by page_root when it renders, so intents and lang can be used only after mount().
  std::optional<desktop_intent::DesktopIntentContext> intents;
  std::optional<Signal<ui::i18n::Lang>> lang;
  std::optional<station::AdvancedRollout> flags = station::AdvancedRollout{};  // none: fails
  std::vector<api::MemberView> members;
  // Held model checks: answered by the test, in order.
  bool hold_model_checks = false;
  std::vector<Promise<ModelHealthResult>> held_model_checks;
};

// Compares the pointer, not the contents, so editing the Page does not by itself make the root
// render again.
struct PageProps {
  Page* page;
  bool operator==(const PageProps&) const = default;
};

// Replaces the page's services with ones that answer from the Page. It also hands the intent
// context and the language signal back to the test, which drives them from outside.
Node page_root(Scope& cx, const PageProps& p) {
  auto* page = p.page;
  page->lang = ui::i18n::provide_console_lang(cx);
  page->intents = desktop_intent::provide_context(cx);
  provide_context(cx, page->bridge);
  provide_context(cx, ui::console::ConsoleSession());
  StationPageServices services;
  services.rollout = [page](const api::Session&) {
    if (!page->flags)
      return ready_future(
          RolloutResult(std::unexpected(std::string("load Station rollout flags: down"))));
    return ready_future(RolloutResult(*page->flags));
  };
  services.members = [page](const api::Session&) {
    return ready_future(MembersResult(page->members));
  };
  // Returns a copy of the configuration as it stands at the call, so a test can imitate another
  // writer by editing page_.config.
  services.local_config = [page] {
    return std::expected<station::LocalConfig, station::RunnerError>(page->config);
  };
  services.capability_health = [page](std::vector<std::string> origins) {
    page->capability_checks.push_back(origins);
    // The one answer is used for all three capabilities, so health_ready switches them together.
    const LocalCapabilityStatus s{"ok", page->health_ready, 0};
    return ready_future(CapabilityHealthResult(LocalCapabilityHealth{s, s, s}));
  };
  services.local_model_health = [page](std::optional<LocalModelConfig> model) {
    // Recorded before the choice to hold, so a check that is still unanswered already counts.
    page->model_checks.push_back(model);
    if (page->hold_model_checks) {
      // The page gets a future that stays pending until the test resolves the stored promise. The
      // explicit move is needed because a structured binding is not moved implicitly on return.
      auto [promise, future] = make_promise<ModelHealthResult>();
      page->held_model_checks.push_back(std::move(promise));
      return std::move(future);
    }
    // Without a model there is nothing to check: the call succeeds with an empty result, which is
    // different from a failed check.
    return ready_future(ModelHealthResult(
        model ? std::optional(LocalCapabilityStatus{"matches", true, 0}) : std::nullopt));
  };
  services.pick_folder = [page](std::string title, auto done) {
    page->picker_titles.push_back(title);
    // Every click that opens the picker needs a queued entry, since front() on an empty deque is
    // undefined.
    auto chosen = page->picks.front();
    page->picks.pop_front();
    // The answer arrives within the click itself, so the tests can look at the chosen folder right
    // after it without waiting.
    done(std::move(chosen));
  };
  provide_context(cx, services);
  return component(StationPage);
}

// Joins the scripted supervisor of the base fixture to the page. Mounting is left to each test,
// because the page takes its first values from page_ at that moment.
class StationPageTest : public station::testing::SupervisorFixture {
 protected:
  void SetUp() override {
    page_.bridge.supervisor = [this] { return supervisor_; };
  }
  // Drops the page while page_ and the supervisor it refers to still exist.
  void TearDown() override { app_.reset(); }
  void mount() { app_.emplace(component(page_root, PageProps{&page_})); }
  TestApp& app() { return *app_; }
  const DomNode& body() { return app_->dom().body(); }
  template <class F>
  bool settle_until(F done) {
    return tarno::desktop::testing::settle_until(*app_, std::move(done));
  }
  // Looks through the whole document for the page's place marker, so the tests can name a part of
  // the view without relying on its texts or layout.
  bool shows(std::string_view place) {
    for (const auto* n : find_all(body(), [](const DomNode&) { return true; }))
      if (n->attr("data-station-place") == place) return true;
    return false;
  }
  bool wizard() { return !find_all_by_class(body(), "station-setup").empty(); }
  std::string step() {
    for (const auto* li : find_all_by_tag(body(), "li"))
      if (li->attr("aria-current") == "step") return li->text_content();
    return "";
  }
  std::vector<std::string> alerts() { return texts_of(find_all_by_role(body(), "alert")); }
  // A complete setup that is not switched on. Its two folders make the form group folders, and its
  // browser and model capabilities give the local checks something to ask about.
  station::LocalConfig stored_setup() {
    station::LocalConfig config;
    config.station_name = "Studio";
    config.owner_user_id = "owner";
    station::LocalChamber chamber;
    chamber.id = core::ChamberId::new_v4();
    chamber.name = "Docs";
    chamber.workspace_roots = {"/home/o/docs", "/home/o/notes"};
    chamber.capabilities = {"filesystem.read", "browser.automate", "model.local"};
    chamber.browser_origins = {"https://a.example"};
    chamber.local_model =
        station::LocalModelConfig{"http://127.0.0.1:11434/", "llama3", kDigest, 8192, 1024};
    config.chambers = {chamber};
    return config;
  }

  Page page_;
  std::optional<TestApp> app_;
};

// A default configuration has no Chamber, so the page opens the wizard. The name is prefilled from
// the runner's default name, which is why the first Continue works without typing.
TEST_F(StationPageTest, WithoutConfigurationTheWizardStartsAtNameWithDefaults) {
  mount();
  const auto* main = app().by_id("main-content");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->has_class("station-page"));
  EXPECT_NE(app().by_role("heading", "Stations"), nullptr);
  EXPECT_NE(app().by_text("Local execution"), nullptr);
  EXPECT_TRUE(shows("web_pairing"));
  EXPECT_TRUE(shows("station_state_tag"));
  EXPECT_FALSE(shows("managed_service"));
  EXPECT_EQ(step(), "Name");
  EXPECT_EQ(field(body(), "Station name")->value(), station::default_runner_name());
  app().click(app().by_role("button", "Continue"));
  // No folder: the Chamber step cannot be left.
  EXPECT_EQ(step(), "Chamber");
  EXPECT_NE(app().by_text("No folder selected"), nullptr);
  EXPECT_FALSE(enabled(app().by_role("button", "Continue")));
}

// With no stored Chamber no capability is ticked in advance, and the model's settings stay hidden
// while the local model is not chosen.
TEST_F(StationPageTest, DefaultsOfTheLaterSteps) {
  page_.config.availability = station::LocalAvailability{station::LocalAvailability::AppOpen{}};
  mount();
  // Reach the later steps through the form's own cells: a folder and a capability.
  page_.picks = {std::filesystem::path("/w")};
  app().click(app().by_role("button", "Continue"));
  app().type(field(body(), "Chamber name"), "W");
  app().click(app().by_role("button", "Choose Folder"));
  app().click(app().by_role("button", "Continue"));
  for (const auto* input : find_all_by_tag(body(), "input"))
    EXPECT_FALSE(input->checked()) << input->attr("value").value_or("");
  EXPECT_TRUE(find_all_by_class(body(), "station-local-model-policy").empty());
}

// A stored Chamber replaces the wizard with the card for a Station that is off. Reviewing the
// setup then opens at Chamber, not at Name, with the stored values in the form.
TEST_F(StationPageTest, AStoredSetupThatIsOffShowsTheOffCard) {
  page_.config = stored_setup();
  page_.flags = station::AdvancedRollout{true, true, true, true, true};
  mount();
  EXPECT_FALSE(wizard());
  EXPECT_NE(app().by_role("heading", "Station is off"), nullptr);
  EXPECT_TRUE(enabled(app().by_role("button", "Make Station Available")));
  app().click(app().by_role("button", "Review setup"));
  ASSERT_TRUE(wizard());
  EXPECT_EQ(step(), "Chamber");
  EXPECT_EQ(field(body(), "Chamber name")->value(), "Docs");
  EXPECT_TRUE(option_input(body(), "Group multiple folders in this Chamber")->checked());
  // The first Chamber's model and origins were handed to the local checks at mount.
  ASSERT_FALSE(page_.model_checks.empty());
  // The first entry is the check made at mount, before the wizard was opened.
  EXPECT_EQ(page_.model_checks[0]->context_tokens, 8192u);
  EXPECT_EQ(page_.capability_checks[0], std::vector<std::string>{"https://a.example"});
  app().click(app().by_role("button", "Continue"));
  EXPECT_EQ(field(body(), "Context token limit")->value(), "8192");
  EXPECT_EQ(field(body(), "Output token limit")->value(), "1024");
}

// The page is mounted once and the supervisor publishes four states in turn. On and Starting show
// the active Station, the managed service panel only in the first; ReviewRequired and
// NeedsAttention lead back to the wizard, which carries the review notice only in the first.
TEST_F(StationPageTest, TheViewFollowsTheSupervisorsStatus) {
  page_.config = stored_setup();
  mount();
  supervisor_.publish({"owner", std::string(station::kStationOnMessage), StationState::On});
  // The status reaches the page through its follower and not within publish(), so each change is
  // waited for before other parts of the view are compared.
  ASSERT_TRUE(settle_until([&] { return shows("active_station"); }));
  EXPECT_TRUE(shows("managed_service"));
  EXPECT_FALSE(shows("web_pairing"));
  EXPECT_FALSE(wizard());

  supervisor_.publish({std::nullopt, std::nullopt, StationState::Starting});
  ASSERT_TRUE(settle_until([&] { return !shows("managed_service"); }));
  EXPECT_TRUE(shows("active_station"));

  supervisor_.publish({std::nullopt, std::nullopt, StationState::ReviewRequired});
  ASSERT_TRUE(settle_until([&] { return wizard(); }));
  EXPECT_NE(app().by_text("Review required"), nullptr);

  supervisor_.publish({std::nullopt, std::string("boom"), StationState::NeedsAttention});
  // The wizard is already open from the state before, so waiting for it would succeed at once. The
  // notice going away is what shows that the new state arrived.
  ASSERT_TRUE(settle_until([&] { return app().by_text("Review required") == nullptr; }));
  EXPECT_TRUE(wizard());
}

// The same link meets two states. While the Station is Off, the pairing card takes it and empties
// the signal; while it is On, the notice appears and the link stays in the signal.
TEST_F(StationPageTest, APairingLinkWhileRunningShowsTheNotice) {
  mount();
  const auto link = [] {
    return desktop_intent::DesktopIntent(desktop_intent::PairingIntent(core::Uuid{}, "code"));
  };
  // While Off the web pairing card takes the link: no notice.
  page_.intents->current.set(link());
  app().settle();
  EXPECT_EQ(app().by_text("Pairing link ready"), nullptr);
  EXPECT_TRUE(shows("web_pairing"));
  EXPECT_FALSE(page_.intents->current.peek().has_value());
  supervisor_.publish({"owner", std::nullopt, StationState::On});
  // The link is set only after the card has gone. Otherwise the card could still take it, and no
  // notice would follow.
  ASSERT_TRUE(settle_until([&] { return !shows("web_pairing"); }));
  page_.intents->current.set(link());
  ASSERT_TRUE(settle_until([&] { return app().by_text("Pairing link ready") != nullptr; }));
  EXPECT_FALSE(shows("web_pairing"));
  EXPECT_TRUE(page_.intents->current.peek().has_value());
}

// The stored setup is off and complete, which would normally give the off card. Availability
// through the managed service takes precedence and hides the card, the wizard and the web pairing.
TEST_F(StationPageTest, BackgroundAvailabilityWhileOffShowsOnlyItsPanel) {
  page_.config = stored_setup();
  page_.config.availability =
      station::LocalAvailability{station::LocalAvailability::ManagedService{}};
  mount();
  EXPECT_TRUE(shows("managed_service"));
  EXPECT_TRUE(shows("managed_service_state_tag"));
  EXPECT_FALSE(shows("web_pairing"));
  EXPECT_FALSE(wizard());
  EXPECT_EQ(app().by_role("heading", "Station is off"), nullptr);
}

TEST_F(StationPageTest, ChoosingFolders) {
  mount();
  app().click(app().by_role("button", "Continue"));
  // The answers are a cancelled dialog, a folder, the same folder again and a second one. The last
  // stays in the queue, because no button is left to ask for it.
  page_.picks = {std::nullopt, std::filesystem::path("/one"), std::filesystem::path("/one"),
                 std::filesystem::path("/two")};
  app().click(app().by_role("button", "Choose Folder"));  // cancelled
  EXPECT_NE(app().by_text("No folder selected"), nullptr);
  app().click(app().by_role("button", "Choose Folder"));
  EXPECT_NE(app().by_text("/one"), nullptr);
  EXPECT_EQ(page_.picker_titles.back(), "Choose a Tarno Chamber folder");
  app().change(option_input(body(), "Group multiple folders in this Chamber"), "", true);
  app().click(app().by_role("button", "Add Folder"));  // the same folder again
  // The folder chosen twice is listed once: a repeated path is dropped, not added as a second
  // root.
  EXPECT_EQ(find_all_by_class(body(), "station-selected-root").size(), 1u);
  app().change(option_input(body(), "Group multiple folders in this Chamber"), "", false);
  // With the switch off a second folder has no button; the handler would drop it anyway.
  EXPECT_EQ(app().by_role("button", "Add Folder"), nullptr);
}

TEST_F(StationPageTest, ConfirmingOriginsRunsTheCheckAgain) {
  page_.config = stored_setup();
  page_.flags = station::AdvancedRollout{true, true, true, true, true};
  // The checks report not ready, so the step is seen with a browser capability that still needs
  // attention.
  page_.health_ready = false;
  mount();
  app().click(app().by_role("button", "Review setup"));
  app().click(app().by_role("button", "Continue"));
  ASSERT_NE(app().by_role("button", "Check & confirm origins"), nullptr);
  // Earlier steps have already run checks, so the test compares with this number instead of a
  // fixed count.
  const auto checks = page_.capability_checks.size();
  // Lines of spaces are trimmed and dropped, which leaves no origin at all. That is refused with a
  // message, and no check is started.
  app().type(field(body(), "Allowed HTTPS origins"), " \n  \n");
  app().click(app().by_role("button", "Check & confirm origins"));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_TRUE(alerts()[0].starts_with("Station could not change state"));
  EXPECT_NE(alerts()[0].find("Enter one exact origin per line"), std::string::npos);
  EXPECT_EQ(page_.capability_checks.size(), checks);

  // The two leading and trailing spaces and the empty lines disappear, so the check receives
  // exactly one origin. The successful confirmation also clears the earlier alert.
  app().type(field(body(), "Allowed HTTPS origins"), "  https://b.example  \n\n\n");
  app().click(app().by_role("button", "Check & confirm origins"));
  EXPECT_TRUE(alerts().empty());
  ASSERT_GT(page_.capability_checks.size(), checks);
  EXPECT_EQ(page_.capability_checks.back(), std::vector<std::string>{"https://b.example"});
  const auto confirmed = page_.capability_checks.size();
  app().click(app().by_role("button", "Refresh local checks"));
  // A refresh runs exactly one more check and uses the confirmed origins again.
  EXPECT_EQ(page_.capability_checks.size(), confirmed + 1);
  EXPECT_EQ(page_.capability_checks.back(), std::vector<std::string>{"https://b.example"});
}

TEST_F(StationPageTest, VerifyingTheModelPinsIt) {
  page_.config = stored_setup();
  page_.flags = station::AdvancedRollout{true, true, true, true, true};
  mount();
  app().click(app().by_role("button", "Review setup"));
  app().click(app().by_role("button", "Continue"));
  const auto status = [&] {
    return find_all_by_class(body(), "station-model-status")[0]->text_content();
  };
  // The check made at mount already answered for the stored model, so it counts as verified before
  // anything is edited.
  EXPECT_EQ(status(), "Exact model verified");
  const auto checks = page_.model_checks.size();
  // "lots" is not a number, so no model can be built from the form. The page reports it and starts
  // no check.
  app().type(field(body(), "Output token limit"), "lots");
  app().click(app().by_role("button", "Verify and pin model"));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_NE(alerts()[0].find("Verify the endpoint, model ID, digest, and token limits"),
            std::string::npos);
  EXPECT_EQ(page_.model_checks.size(), checks);
  // The earlier answer is still there, but it no longer verifies what the form says. The status
  // falls back to the check's own text, "matches".
  EXPECT_EQ(status(), "matches");

  app().type(field(body(), "Output token limit"), "2048");
  app().click(app().by_role("button", "Verify and pin model"));
  EXPECT_TRUE(alerts().empty());
  ASSERT_GT(page_.model_checks.size(), checks);
  // The new limit of 2048 replaces the stored 1024 in the model handed to the check, which shows
  // that the form's values were used.
  EXPECT_EQ(page_.model_checks.back()->output_tokens, 2048u);
  EXPECT_EQ(status(), "Exact model verified");
}

// The result of a model check belongs to the model it checked: while a newly pinned model is
// being checked, the previous model's answer verifies nothing.
TEST_F(StationPageTest, ARecheckedModelIsNotVerifiedByThePreviousModelsAnswer) {
  page_.config = stored_setup();
  page_.flags = station::AdvancedRollout{true, true, true, true, true};
  mount();
  app().click(app().by_role("button", "Review setup"));
  app().click(app().by_role("button", "Continue"));
  const auto status = [&] {
    return find_all_by_class(body(), "station-model-status")[0]->text_content();
  };
  ASSERT_EQ(status(), "Exact model verified");
  ASSERT_TRUE(enabled(app().by_role("button", "Continue")));

  // Switched on only now, so the check at mount was answered and the model starts out verified.
  // From here on, answers wait for the test.
  page_.hold_model_checks = true;
  app().type(field(body(), "Output token limit"), "2048");
  app().click(app().by_role("button", "Verify and pin model"));
  ASSERT_FALSE(page_.held_model_checks.empty());
  // The new model is pinned but its check is pending. The old answer was ready, yet it must
  // neither show the model as verified nor let the step be left.
  EXPECT_NE(status(), "Exact model verified");
  EXPECT_FALSE(enabled(app().by_role("button", "Continue")));

  // Answers the newest held check, the one for the model pinned last; the page takes the result in
  // when it settles.
  page_.held_model_checks.back().resolve(
      ModelHealthResult(std::optional(LocalCapabilityStatus{"matches", true, 0})));
  app().settle();
  EXPECT_EQ(status(), "Exact model verified");
  EXPECT_TRUE(enabled(app().by_role("button", "Continue")));
}

// A failed load and a disabled flag both keep the options from use, but they must read
// differently: the owner should not be told that the account lacks a feature when the answer is
// unknown.
TEST_F(StationPageTest, AFailedFlagLoadSaysSoInsteadOfNotEnabled) {
  page_.config = stored_setup();
  page_.flags.reset();
  mount();
  app().click(app().by_role("button", "Review setup"));
  app().click(app().by_role("button", "Continue"));
  const std::string failed(station_copy::EN.account_check_failed);
  EXPECT_EQ(texts_of(find_all_by_role(*option(body(), "Automate an isolated browser"), "status")),
            std::vector<std::string>{failed});
  EXPECT_EQ(texts_of(find_all_by_role(*option(body(), "Local model"), "status")),
            std::vector<std::string>{failed});
  EXPECT_EQ(app().by_text("Not enabled for this account"), nullptr);
  // Changing the language after the failure changes the message too, so the text has to be chosen
  // when the page renders and not stored when the load fails.
  page_.lang->set(ui::i18n::Lang::Pl);
  app().settle();
  EXPECT_NE(app().by_text(std::string(station_copy::PL.account_check_failed)), nullptr);
}

TEST_F(StationPageTest, MembersOfferedLeaveOutTheOwner) {
  page_.config.owner_user_id = "owner";
  // The list of people belongs to sharing with selected people, so this mode is stored beforehand
  // to have it shown at the Sharing step.
  page_.config.sharing_mode = station::LocalSharingMode::SelectedPeople;
  page_.members = {member("owner", "me@x"), member("b", "b@x")};
  page_.picks = {std::filesystem::path("/w")};
  mount();
  app().click(app().by_role("button", "Continue"));
  app().type(field(body(), "Chamber name"), "W");
  app().click(app().by_role("button", "Choose Folder"));
  app().click(app().by_role("button", "Continue"));
  app().change(option_input(body(), "Read files"), "Read files", true);
  app().click(app().by_role("button", "Continue"));
  app().click(app().by_role("button", "Continue"));
  ASSERT_EQ(step(), "Sharing");
  // The members service returns the owner as well, so it is the page that leaves this entry out.
  EXPECT_EQ(option(body(), "me@x"), nullptr);
  EXPECT_NE(option(body(), "b@x"), nullptr);
}

// A pairing made in the web app records the owner; the people offered for sharing follow the
// stored owner, not the one read when the page opened.
TEST_F(StationPageTest, AfterAWebPairingTheOwnerIsNotOfferedAsAPersonToShareWith) {
  page_.config.sharing_mode = station::LocalSharingMode::SelectedPeople;
  page_.members = {member("me", "me@x"), member("b", "b@x")};
  page_.picks = {std::filesystem::path("/w")};
  mount();
  // Changed after mounting, when the page had already read a configuration without an owner. The
  // status published next is what makes the page take in the stored owner.
  page_.config.owner_user_id = "me";  // what confirming the pairing stores
  supervisor_.publish({"me", std::nullopt, StationState::ReviewRequired});
  // The review notice shows that the new status has arrived; walking through the wizard earlier
  // could still use the old owner.
  ASSERT_TRUE(settle_until([&] { return app().by_text("Review required") != nullptr; }));
  app().click(app().by_role("button", "Continue"));
  app().type(field(body(), "Chamber name"), "W");
  app().click(app().by_role("button", "Choose Folder"));
  app().click(app().by_role("button", "Continue"));
  app().change(option_input(body(), "Read files"), "Read files", true);
  app().click(app().by_role("button", "Continue"));
  app().click(app().by_role("button", "Continue"));
  ASSERT_EQ(step(), "Sharing");
  EXPECT_EQ(option(body(), "me@x"), nullptr);
  EXPECT_NE(option(body(), "b@x"), nullptr);
}

// Saving moves the Chamber from the form to the list, trims its name from "  Work " to "Work", and
// returns to the Chamber step with an empty form.
TEST_F(StationPageTest, SavingAChamberAndStartingAnother) {
  mount();
  app().click(app().by_role("button", "Continue"));
  page_.picks = {std::filesystem::path("/w")};
  app().type(field(body(), "Chamber name"), "  Work ");
  app().click(app().by_role("button", "Choose Folder"));
  app().click(app().by_role("button", "Continue"));
  app().change(option_input(body(), "Read files"), "Read files", true);
  app().click(app().by_role("button", "Continue"));
  EXPECT_EQ(step(), "Data handling");
  app().click(app().by_role("button", "Save Chamber and add another"));
  EXPECT_EQ(step(), "Chamber");
  EXPECT_EQ(field(body(), "Chamber name")->value(), "");
  EXPECT_NE(app().by_text("No folder selected"), nullptr);
  ASSERT_NE(app().by_text("Configured Chambers"), nullptr);
  const auto saved = find_all_by_class(body(), "station-saved-chambers");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(find_all_by_tag(*saved[0], "span")[0]->text_content(), "Work");
  // The saved Chamber is not marked active, because the form now holds a new one. Typing must not
  // change the Chamber just saved.
  EXPECT_FALSE(find_all_by_tag(*saved[0], "button")[0]->has_class("active"));
  EXPECT_TRUE(alerts().empty());
}

}  // namespace station_page_test
}  // namespace tarno::desktop::station_page::testing
