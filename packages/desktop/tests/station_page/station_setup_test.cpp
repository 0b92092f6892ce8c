// The setup wizard in the in-memory DOM: every step forward and back keeps what was entered,
// each step's completeness rule gates Continue, the inline messages, the capability switches'
// locks, and a review that shows exactly the setup that activation is handed.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "desktop/station_page/station_page_copy.hpp"
#include "station_dom.hpp"
#include "wizard_harness.hpp"

namespace tarno::desktop::station_page::testing {
namespace station_setup_test {

using core::DataEgressMode;
using station::LocalSharingMode;
using D = AvailabilityWeekday;

// Parentheses matter here: they give 64 copies of 'b', the length of a SHA-256 digest in hex,
// while braces would build a two-character string.
const std::string kDigest(64, 'b');

// Each test gets a fresh fixture. Seeds, flags and members go into world first, mount() then
// builds the wizard from them, and the tests act through the DOM or write straight to the cells.
class Wizard : public ::testing::Test {
 protected:
  // The component receives the address of world, not a copy, so world has to stay in place for as
  // long as the wizard is mounted.
  void mount() { app.mount(component(wizard_root, WizardProps{&world})); }
  const DomNode& body() { return app.dom().body(); }
  // Call this only after mount(), as the tests here do; it dereferences world.cells without a
  // check.
  const SetupCells& cells() { return *world.cells; }
  const DomNode* primary() {
    const auto found = find_all_by_class(body(), "pri");
    return found.empty() ? nullptr : found.back();
  }
  // Finds the button by its English label on each call, so it reflects the latest render. It suits
  // the steps that show Continue; Review ends in a differently named button.
  bool can_continue() { return enabled(button_named(app, "Continue")); }
  // Writes the step cell directly and so bypasses the Continue gate. A test can land on a step
  // while earlier ones are still incomplete; settle() lets the page catch up before anything is
  // read.
  void go(SetupStep step) {
    cells().step.set(step);
    app.settle();
  }
  // Reads the step from the progress list's aria-current mark instead of the step cell, so it
  // checks what the user is shown. An empty string means no item is marked; the list itself must
  // be on the page.
  std::string current_step() {
    const auto* item = app.dom().by_role("list", "Station setup progress");
    for (const auto* li : find_all_by_tag(*item, "li"))
      if (li->attr("aria-current") == "step") return li->text_content();
    return "";
  }
  // Serves the capability switches. The result of the change is not checked here, because some
  // tests flip a disabled switch on purpose and then assert that its cell did not move.
  void check(std::string_view title, bool on) {
    app.change(option_input(body(), title), std::string(title), on);
    app.settle();
  }

  // Declared before app on purpose: members are destroyed in reverse order, so the mounted
  // component that points at world goes away before world does.
  WizardWorld world;
  TestApp app;
};

TEST_F(Wizard, EveryStepForwardAndBackKeepsWhatWasEntered) {
  // Stands in for the system's folder dialog: the click on Choose Folder below takes its path from
  // this list.
  world.folders = {"/home/owner/project"};
  world.members = {member("u-b", "b@example.com")};
  mount();
  EXPECT_EQ(current_step(), "Name");
  EXPECT_EQ(button_named(app, "Back"), nullptr);
  // The surrounding spaces are deliberate. The name counts as filled in, yet it must come back
  // untrimmed both on the Review step and when the walk returns to Name.
  app.type(field(body(), "Station name"), "  Studio Mac ");
  app.click(button_named(app, "Continue"));
  EXPECT_EQ(current_step(), "Chamber");

  app.type(field(body(), "Chamber name"), "Docs");
  EXPECT_FALSE(can_continue());  // no folder yet
  app.click(button_named(app, "Choose Folder"));
  EXPECT_TRUE(can_continue());
  app.click(button_named(app, "Continue"));
  EXPECT_EQ(current_step(), "Capabilities");

  check("Read files", true);
  check("Write files", true);
  app.click(button_named(app, "Continue"));
  EXPECT_EQ(current_step(), "Data handling");
  app.change(option_input(body(), "Protected"), "", true);
  app.click(button_named(app, "Continue"));  // saves; the page moves the step
  // world.calls logs the actions the wizard asks for, newest last. This pins that Continue on the
  // data step requests a save and does not merely advance.
  EXPECT_EQ(world.calls.back(), "save_chamber(false)");
  EXPECT_EQ(current_step(), "Sharing");

  app.change(option_input(body(), "Selected people"), "", true);
  // Choosing the mode is not enough: with nobody ticked the selection is empty and Continue stays
  // locked until one member is picked.
  EXPECT_FALSE(can_continue());
  app.change(option_input(body(), "b@example.com"), "", true);
  EXPECT_TRUE(can_continue());
  app.click(button_named(app, "Continue"));
  EXPECT_EQ(current_step(), "Availability");

  app.change(option_input(body(), "On a schedule"), "", true);
  app.type(field(body(), "IANA timezone"), "Europe/Amsterdam");
  // Only the start time is changed; the end time and days stay as seeded, which is enough for a
  // complete schedule.
  app.type(field(body(), "Starts"), "08:30");
  app.click(button_named(app, "Continue"));
  EXPECT_EQ(current_step(), "Review");
  EXPECT_EQ(fact(body(), "Station"), "  Studio Mac ");

  // Back through every step: each shows what was entered.
  app.click(button_named(app, "Back"));
  EXPECT_EQ(current_step(), "Availability");
  EXPECT_EQ(field(body(), "IANA timezone")->value(), "Europe/Amsterdam");
  EXPECT_EQ(field(body(), "Starts")->value(), "08:30");
  EXPECT_TRUE(option(body(), "On a schedule")->has_class("selected"));
  app.click(button_named(app, "Back"));
  EXPECT_EQ(current_step(), "Sharing");
  EXPECT_TRUE(option_input(body(), "b@example.com")->checked());
  app.click(button_named(app, "Back"));
  EXPECT_EQ(current_step(), "Data handling");
  EXPECT_TRUE(option(body(), "Protected")->has_class("selected"));
  app.click(button_named(app, "Back"));
  EXPECT_EQ(current_step(), "Capabilities");
  EXPECT_TRUE(option_input(body(), "Read files")->checked());
  EXPECT_TRUE(option_input(body(), "Write files")->checked());
  // A switch that was never touched must still be off, which shows the step restores each switch
  // by itself and not the whole group.
  EXPECT_FALSE(option_input(body(), "Run host shell commands")->checked());
  app.click(button_named(app, "Back"));
  EXPECT_EQ(current_step(), "Chamber");
  EXPECT_EQ(field(body(), "Chamber name")->value(), "Docs");
  EXPECT_NE(app.dom().by_text("/home/owner/project"), nullptr);
  app.click(button_named(app, "Back"));
  EXPECT_EQ(current_step(), "Name");
  EXPECT_EQ(field(body(), "Station name")->value(), "  Studio Mac ");
  // button_named returns null at this step, as asserted at the start of the test, so this also
  // relies on app.click accepting a null button and doing nothing.
  app.click(button_named(app, "Back"));  // not offered at Name
  EXPECT_EQ(current_step(), "Name");
}

// Compares two views of one setup: the list that reviewed_chambers() builds for activation and the
// facts and rows drawn on the Review step. Everything is seeded before mount() because the cells
// take their starting values from the seed.
TEST_F(Wizard, ReviewShowsExactlyWhatActivationIsHanded) {
  auto saved_a = blank_reviewed_chamber();
  saved_a.name = "Alpha";
  saved_a.workspace_roots = {"/a1", "/a2"};
  saved_a.capabilities = {"filesystem.read", "filesystem.write"};
  auto saved_b = blank_reviewed_chamber();
  saved_b.name = "Paused one";
  // Being paused changes how this Chamber is treated: its folder still counts in the totals, but
  // its row says Paused and its host shell does not affect the consent note.
  saved_b.paused = true;
  saved_b.workspace_roots = {"/b"};
  saved_b.capabilities = {"process.exec_host"};
  world.seed.saved = {saved_a, saved_b};
  world.seed.chamber = blank_reviewed_chamber();
  world.seed.chamber.name = "Form";
  world.seed.chamber.workspace_roots = {"/c"};
  world.seed.chamber.capabilities = {"filesystem.read", "browser.automate", "model.local"};
  world.seed.chamber.browser_origins = {"https://a.example", "https://b.example"};
  // The digest carries a "sha256:" prefix here, unlike the bare digest in the other tests. The
  // handed-over config must keep it, while the review line drops it and shortens the digits.
  const LocalModelConfig model{"http://127.0.0.1:11434/", "llama3", "sha256:" + kDigest, 8192,
                               1024};
  world.seed.chamber.local_model = model;
  world.seed.schedule_enabled = true;
  world.seed.schedule_timezone = "Europe/Amsterdam";
  world.seed.sharing_mode = LocalSharingMode::OnlyMe;
  mount();
  go(SetupStep::Review);

  // What activation is handed: the saved Chambers with the form's put in by id.
  const auto handed = reviewed_chambers(cells());
  // An assertion that stops the test, because the lines below index up to handed[2]. The form's id
  // matches neither saved Chamber, so it is added as a third entry after them instead of replacing
  // one.
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2].name, "Form");
  EXPECT_EQ(handed[2].browser_origins, world.seed.chamber.browser_origins);
  EXPECT_EQ(handed[2].local_model, model);

  // The order of the rows is checked too. Folders are 2 + 1 + 1 = 4, with the paused Chamber
  // included. The capability lists hold 2 + 1 + 3 = 6 entries, but filesystem.read occurs twice,
  // leaving 5 different ones. The days and hours come from the seed's defaults, since only the
  // switch and the zone are set above.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Station", world.seed.station_name},
      {"Chambers", "3"},
      {"Chamber folders", "4 selected"},
      {"Sharing", "Only me"},
      {"Availability", "5 day(s), 09:00 to 17:00 · Europe/Amsterdam"},
      {"Sensitive actions", "Gate required"},
      {"Data", "Standard gateway protection"},
      {"Allowed HTTPS origins", "2"},
      {"Local model", "llama3 · bbbbbbbbbbbb…"},
      {"Capabilities", "5 enabled locally"},
  };
  EXPECT_EQ(review_facts(body()), expected);
  const auto rows = find_all_by_tag(body(), "article");
  ASSERT_EQ(rows.size(), 3u);
  // Rows must follow the order of the handed list, so name and id are compared index by index; a
  // reordered review would fail even with the right contents.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(find_all_by_tag(*rows[i], "strong")[0]->text_content(), handed[i].name);
    EXPECT_EQ(find_all_by_tag(*rows[i], "code")[0]->text_content(), handed[i].id.to_string());
  }
  EXPECT_EQ(find_all_by_tag(*rows[0], "span")[0]->text_content(), "2 selected");
  // The paused Chamber has one folder, yet its row shows the state in place of a folder count.
  EXPECT_EQ(find_all_by_tag(*rows[1], "span")[0]->text_content(), "Paused");
  // The browser makes the consent the unconfined one; a paused host shell does not count.
  EXPECT_NE(app.dom().by_text(std::string(station_copy::EN.consent_note_host_shell)), nullptr);
  // Without a pinned model the row asks for verification; the digest is shown before.
  cells().pinned_local_model.set(std::nullopt);
  app.settle();
  EXPECT_EQ(fact(body(), "Local model"),
            "Verify the endpoint, model ID, digest, and token limits before continuing.");
  app.click(button_named(app, "Make Station Available"));
  EXPECT_EQ(world.calls.back(), "activate");
}

// A table of single-step rules. Each case starts from a new world, changes only what its rule
// needs and compares the state of Continue with the expected answer.
TEST_F(Wizard, ContinueFollowsEachStepsRule) {
  struct Case {
    std::string_view what;
    SetupStep step;
    // Gets both the cells and the world because a rule may depend on entered values, on flags,
    // health and members, or on both. It runs twice per case, so it must set values and never
    // toggle or append.
    std::function<void(const SetupCells&, WizardWorld&)> arrange;
    bool allowed;
  };
  // Saved in every case's world as the Chamber to clash with. The form has a different id, so a
  // shared name or an overlapping folder counts against it.
  auto other = blank_reviewed_chamber();
  other.name = "Docs";
  other.workspace_roots = {"/home/a/docs"};
  const auto chamber = [](std::string name, std::vector<std::filesystem::path> roots) {
    // Captures by value because the returned lambda outlives the call whose parameters it uses.
    return [name, roots](const SetupCells& c, WizardWorld&) {
      c.chamber_name.set(name);
      c.chamber_roots.set(roots);
    };
  };
  // Names are compared trimmed and without regard to case, so " docs " clashes with "Docs".
  // Folders are compared as paths, not as text: "/home/a" contains "/home/a/docs" and is refused,
  // while "/home/a/docs2" merely begins with the same letters and is allowed.
  const Case cases[] = {
      {"blank name", SetupStep::Name, [](auto& c, auto&) { c.station_name.set("   "); }, false},
      {"a name", SetupStep::Name, [](auto& c, auto&) { c.station_name.set(" x "); }, true},
      {"one folder", SetupStep::Chamber, chamber("Work", {"/w"}), true},
      {"no folder", SetupStep::Chamber, chamber("Work", {}), false},
      {"blank Chamber name", SetupStep::Chamber, chamber("  ", {"/w"}), false},
      {"taken name", SetupStep::Chamber, chamber(" docs ", {"/w"}), false},
      {"overlapping folder", SetupStep::Chamber, chamber("Work", {"/home/a"}), false},
      {"sibling folder", SetupStep::Chamber, chamber("Work", {"/home/a/docs2"}), true},
      {"two folders ungrouped", SetupStep::Chamber, chamber("Work", {"/w", "/v"}), false},
      {"two folders grouped", SetupStep::Chamber,
       [&](auto& c, auto& w) {
         // Sets the same two folders as the case before, so the grouping switch is the only
         // difference between refused and allowed.
         chamber("Work", {"/w", "/v"})(c, w);
         c.group_roots.set(true);
       },
       true},
      {"nothing switched on", SetupStep::Capabilities, [](auto&, auto&) {}, false},
      {"both shells", SetupStep::Capabilities,
       [](auto& c, auto&) {
         // Either shell is a valid choice alone, but the two exclude each other.
         c.cap_host_shell.set(true);
         c.cap_sandbox_shell.set(true);
       },
       false},
      {"browser without health", SetupStep::Capabilities,
       [](auto& c, auto& w) {
         // Automation needs the account flag and a ready health report together. These browser
         // cases remove one at a time; the one that removes neither shows that the default world
         // supplies both.
         c.cap_browser.set(true);
         w.health.reset();
       },
       false},
      {"browser ready", SetupStep::Capabilities, [](auto& c, auto&) { c.cap_browser.set(true); },
       true},
      {"browser not enabled", SetupStep::Capabilities,
       [](auto& c, auto& w) {
         c.cap_browser.set(true);
         w.flags.browser_control = false;
       },
       false},
      {"observe without ids", SetupStep::Capabilities,
       [](auto& c, auto&) { c.cap_observe.set(true); }, false},
      {"observe with ids", SetupStep::Capabilities,
       [](auto& c, auto&) {
         c.cap_observe.set(true);
         c.application_scope_text.set("com.example.editor");
       },
       true},
      {"control with a bad id", SetupStep::Capabilities,
       [](auto& c, auto&) {
         c.cap_control.set(true);
         // An id list that is filled in is not enough; the form of each id is checked as well.
         c.application_scope_text.set("bad_id.x");
       },
       false},
      {"local model unverified", SetupStep::Capabilities,
       [](auto& c, auto&) { c.cap_local_model.set(true); }, false},
      {"local model pinned and ready", SetupStep::Capabilities,
       [](auto& c, auto& w) {
         // The pin counts only while it agrees with the form, so the id and digest are set to the
         // pinned values; the endpoint and token limits are left at their starting values. A ready
         // status is supplied as well.
         c.cap_local_model.set(true);
         c.local_model_id.set("m");
         c.local_model_digest.set(kDigest);
         c.pinned_local_model.set(
             LocalModelConfig{"http://127.0.0.1:11434/", "m", kDigest, 32768, 4096});
         w.model_status = LocalCapabilityStatus{"ok", true, 0};
       },
       true},
      {"protected without the capsule", SetupStep::DataHandling,
       [](auto& c, auto& w) {
         c.data_egress.set(DataEgressMode::Protected);
         w.flags.local_data_capsule = false;
       },
       false},
      {"protected with the capsule", SetupStep::DataHandling,
       [](auto& c, auto&) { c.data_egress.set(DataEgressMode::Protected); }, true},
      {"organisation with a host shell", SetupStep::Sharing,
       [](auto& c, auto&) {
         c.cap_host_shell.set(true);
         c.sharing_mode.set(LocalSharingMode::Organisation);
       },
       false},
      {"organisation with a paused host shell", SetupStep::Sharing,
       [](auto& c, auto&) {
         c.cap_host_shell.set(true);
         // The same setup as the case before except for the pause: a paused Chamber's host shell
         // does not block sharing with the organisation.
         c.chamber_paused.set(true);
         c.sharing_mode.set(LocalSharingMode::Organisation);
       },
       true},
      {"selected person no longer active", SetupStep::Sharing,
       [](auto& c, auto& w) {
         // The active member "b" is present but not selected, so the selection holds only the
         // inactive "a" and counts as empty.
         w.members = {member("a", "", false), member("b")};
         c.sharing_mode.set(LocalSharingMode::SelectedPeople);
         c.selected_user_ids.set({"a"});
       },
       false},
      {"schedule with empty zone", SetupStep::Availability,
       [](auto& c, auto&) {
         c.schedule_enabled.set(true);
         c.schedule_timezone.set("");
       },
       false},
      {"schedule not rolled out", SetupStep::Availability,
       [](auto& c, auto& w) {
         c.schedule_enabled.set(true);
         w.flags.station_availability_schedules = false;
       },
       false},
      {"while open", SetupStep::Availability, [](auto&, auto&) {}, true},
  };
  for (const auto& c : cases) {
    world = WizardWorld{};
    world.seed.saved = {other};
    // Mounting an empty node takes the previous wizard down first, so the next mount starts from
    // the new world instead of updating the old tree.
    app.mount(Node());
    mount();
    c.arrange(cells(), world);
    app.mount(Node());
    mount();  // the world's values are props: mount again with them
    // The first pass put the flags, health and members into world before this mount read them. The
    // cells start again from the seed on mounting, so the entered values have to be set a second
    // time.
    c.arrange(cells(), world);
    go(c.step);
    EXPECT_EQ(can_continue(), c.allowed) << c.what;
  }
}

// Covers the texts behind the refusals, and that they appear and vanish as the form changes
// without a new mount.
TEST_F(Wizard, InlineMessagesOfTheChamberAndScheduleSteps) {
  auto other = blank_reviewed_chamber();
  other.name = "Docs";
  other.workspace_roots = {"/home/a/docs"};
  world.seed.saved = {other};
  world.seed.schedule_enabled = true;
  mount();
  go(SetupStep::Chamber);
  // An untouched form has no folder yet and still shows no alert: being incomplete only locks
  // Continue, while a clash gets a message.
  EXPECT_TRUE(find_all_by_role(body(), "alert").empty());
  app.type(field(body(), "Chamber name"), " DOCS");
  // Written to the cell directly, without the folder chooser. This folder lies inside the saved
  // one, the opposite direction to the overlap case in the table above, and must be refused too.
  cells().chamber_roots.set({"/home/a/docs/src"});
  app.settle();
  EXPECT_EQ(texts_of(find_all_by_role(body(), "alert")),
            (std::vector<std::string>{
                "Choose a unique Chamber name.",
                "This folder overlaps another Chamber. Edit that Chamber or choose a separate "
                "folder."}));
  // The same Chamber edited again is no clash.
  cells().chamber_id.set(other.id);
  app.settle();
  EXPECT_TRUE(find_all_by_role(body(), "alert").empty());

  go(SetupStep::Availability);
  app.type(field(body(), "IANA timezone"), "");
  EXPECT_EQ(texts_of(find_all_by_role(body(), "alert")),
            std::vector<std::string>{"Enter an IANA timezone such as Europe/Amsterdam."});
  // Changing the language must redraw a message already on screen. The German text names a
  // different example zone, so the whole sentence is compared.
  world.lang->set(ui::i18n::Lang::De);
  app.settle();
  EXPECT_EQ(texts_of(find_all_by_role(body(), "alert")),
            std::vector<std::string>{"Geben Sie eine IANA-Zeitzone wie Europe/Berlin ein."});
  EXPECT_NE(app.dom().by_text("Tage"), nullptr);
}

// Without grouping a Chamber takes a single folder, so the button for a second one is absent, not
// just disabled, until the switch is on.
TEST_F(Wizard, FoldersAreGroupedOnlyWhenAsked) {
  world.folders = {"/one", "/two"};
  mount();
  go(SetupStep::Chamber);
  EXPECT_NE(app.dom().by_text("No folder selected"), nullptr);
  app.click(button_named(app, "Choose Folder"));
  EXPECT_EQ(button_named(app, "Add Folder"), nullptr);
  app.change(option_input(body(), "Group multiple folders in this Chamber"), "", true);
  app.click(button_named(app, "Add Folder"));
  EXPECT_EQ(cells().chamber_roots.peek(), (std::vector<std::filesystem::path>{"/one", "/two"}));
  // The button's name includes the path, which tells the remove buttons of several folders apart
  // and lets the test drop the second while the first stays.
  app.click(button_named(app, "Remove folder: /two"));
  EXPECT_EQ(cells().chamber_roots.peek(), std::vector<std::filesystem::path>{"/one"});
}

// Starts from a saved setup that is no longer valid: both shells are on and the browser is not
// ready. The user must be able to get out of it by switching things off, since a lock in both
// directions would leave Continue blocked for good.
TEST_F(Wizard, ADisabledSwitchThatIsOnCanBeTurnedOffNeverOn) {
  world.seed.chamber.capabilities = {"process.exec_host", "process.exec_sandboxed",
                                     "browser.automate"};
  world.health->browser_automation.ready = false;
  mount();
  go(SetupStep::Capabilities);
  EXPECT_FALSE(can_continue());
  // The host shell is on and disabled at once because the sandboxed shell is on too; each of the
  // two locks the other.
  const auto* host = option(body(), "Run host shell commands");
  EXPECT_TRUE(host->has_class("disabled"));
  EXPECT_EQ(host->attr("aria-disabled"), "true");
  check("Run sandboxed shell commands", false);
  check("Automate an isolated browser", false);
  EXPECT_FALSE(cells().cap_sandbox_shell.peek());
  EXPECT_FALSE(cells().cap_browser.peek());
  // Only the host shell is left on, so neither the shell conflict nor the unready browser stands
  // in the way any longer.
  EXPECT_TRUE(can_continue());
  // Off and still disabled: it cannot be switched on again.
  EXPECT_TRUE(option_input(body(), "Automate an isolated browser")->has_attr("disabled"));
  // Sends the change although the input is disabled; the cell has to stay false, so the lock does
  // not rest on the attribute's looks alone.
  check("Automate an isolated browser", true);
  EXPECT_FALSE(cells().cap_browser.peek());
  // The host shell now locks the sandboxed one.
  EXPECT_TRUE(option_input(body(), "Run sandboxed shell commands")->has_attr("disabled"));
  check("Run sandboxed shell commands", true);
  EXPECT_FALSE(cells().cap_sandbox_shell.peek());
}

// Checks which reason wins when several could apply: a failed account check comes before a missing
// flag, and a missing flag before local readiness.
TEST_F(Wizard, CapabilityStatusLines) {
  struct Case {
    std::string_view what;
    std::function<void(WizardWorld&)> arrange;
    std::string browser;
    std::string model;
    // Whether the model's settings block is drawn. It depends on the account flags, not on the
    // switch, which is on in every case here.
    bool model_block;
  };
  const std::string not_enabled = "Not enabled for this account";
  const std::string failed(station_copy::EN.account_check_failed);
  const Case cases[] = {
      {"all enabled, ready", [](auto&) {}, "Ready locally",
       "Verify the endpoint, model ID, digest, and token limits before continuing.", true},
      {"no health yet", [](auto& w) { w.health.reset(); },
       "Needs a local permission or installation fix",
       "Verify the endpoint, model ID, digest, and token limits before continuing.", true},
      {"flags off", [](auto& w) { w.flags = {}; }, not_enabled,
       "Governed local models are not enabled for this account.", false},
      {"capsule off", [](auto& w) { w.flags.local_data_capsule = false; }, "Ready locally",
       "Governed local models are not enabled for this account.", false},
      {"flags failed to load",
       [](auto& w) {
         // The same flags as in "flags off"; only rollout_failed differs, so an account check that
         // failed is not reported as a feature the account lacks.
         w.flags = {};
         w.rollout_failed = true;
       },
       failed, failed, false},
      {"model status message",
       [](auto& w) {
         w.model_status = LocalCapabilityStatus{"Start the runtime", false, 2};
       },
       "Ready locally", "Start the runtime", true},
  };
  for (const auto& c : cases) {
    world = WizardWorld{};
    world.seed.chamber.capabilities = {"model.local"};
    // These cases touch only world, so arranging once before the mount is enough; no cells have to
    // be set afterwards.
    c.arrange(world);
    app.mount(Node());
    mount();
    go(SetupStep::Capabilities);
    // Searches inside one option, so another option's status line cannot satisfy the check. It
    // returns the full list, which also catches a duplicate line or, as for "Read files", an
    // unexpected one.
    const auto statuses = [&](std::string_view title) {
      return texts_of(find_all_by_role(*option(body(), title), "status"));
    };
    EXPECT_EQ(statuses("Automate an isolated browser"), std::vector<std::string>{c.browser})
        << c.what;
    EXPECT_EQ(statuses("Local model"), std::vector<std::string>{c.model}) << c.what;
    EXPECT_EQ(!find_all_by_class(body(), "station-local-model-policy").empty(), c.model_block)
        << c.what;
    EXPECT_TRUE(statuses("Read files").empty());
  }
}

// A pin holds only for the exact values it was made with; editing the digest drops the verified
// state even though the world's model status still says ready.
TEST_F(Wizard, PinnedModelIsVerifiedUntilAFieldChanges) {
  const LocalModelConfig model{"http://127.0.0.1:11434/", "m", kDigest, 32768, 4096};
  world.seed.chamber.capabilities = {"model.local"};
  world.seed.chamber.local_model = model;
  world.model_status = LocalCapabilityStatus{"Local model m matches", true, 0};
  mount();
  go(SetupStep::Capabilities);
  // Looks the node up again on each call, since typing redraws the step and an earlier pointer
  // might be stale.
  const auto status = [&] { return find_all_by_class(body(), "station-model-status")[0]; };
  EXPECT_EQ(status()->text_content(), "Exact model verified");
  EXPECT_TRUE(status()->has_class("ready"));
  EXPECT_TRUE(can_continue());
  // Drops one 'b' and appends a 'c': 63 + 1 = 64 characters, still a well-formed digest. Continue
  // therefore locks because the value differs from the pin, not because it is malformed.
  app.type(field(body(), "SHA-256 model digest"), kDigest.substr(1) + "c");
  EXPECT_EQ(status()->text_content(), "Local model m matches");
  EXPECT_FALSE(status()->has_class("ready"));
  EXPECT_FALSE(can_continue());
  app.click(button_named(app, "Verify and pin model"));
  EXPECT_EQ(world.calls.back(), "verify_local_model");
}

TEST_F(Wizard, SharingLockedByAnActiveHostShell) {
  world.seed.chamber.capabilities = {"process.exec_host"};
  world.members = {member("b", "b@x")};
  // A mode that the host shell forbids is already chosen. The wizard keeps it, hides the member
  // picker and locks Continue until the user picks "Only me".
  world.seed.sharing_mode = LocalSharingMode::SelectedPeople;
  mount();
  go(SetupStep::Sharing);
  EXPECT_TRUE(option(body(), "Selected people")->has_class("disabled"));
  EXPECT_TRUE(option(body(), "Organisation")->has_class("disabled"));
  EXPECT_TRUE(find_all_by_class(body(), "station-member-picker").empty());
  EXPECT_FALSE(can_continue());
  app.change(option_input(body(), "Only me"), "", true);
  EXPECT_TRUE(can_continue());
}

TEST_F(Wizard, EditingModeAndBusy) {
  world.editing = true;
  mount();
  for (std::size_t i = 0; i < kSetupSteps; ++i) {
    // Relies on the steps being numbered from 0 without gaps. The loop ends on the last step,
    // where the button for applying the changes is expected next.
    go(static_cast<SetupStep>(i));
    ASSERT_NE(button_named(app, "Cancel"), nullptr) << i;
  }
  EXPECT_NE(button_named(app, "Apply reviewed changes"), nullptr);
  app.click(button_named(app, "Cancel"));
  EXPECT_EQ(world.calls.back(), "cancel_edit");

  // A new world and an emptied app separate this half from the first, so the recorded calls and
  // the step do not carry over.
  world = WizardWorld{};
  world.busy = true;
  world.editing = true;
  app.mount(Node());
  mount();
  go(SetupStep::Review);
  const auto* starting = button_named(app, "Starting…");
  // Stops the test if the label did not change to the busy one, since the next line needs the
  // button.
  ASSERT_NE(starting, nullptr);
  EXPECT_FALSE(enabled(starting));
  EXPECT_FALSE(enabled(button_named(app, "Back")));
  EXPECT_FALSE(enabled(button_named(app, "Cancel")));
  go(SetupStep::DataHandling);
  // Being busy locks saving in the middle of the wizard too, not just the final button.
  EXPECT_FALSE(enabled(button_named(app, "Save Chamber and add another")));
}

}  // namespace station_setup_test
}  // namespace tarno::desktop::station_page::testing
