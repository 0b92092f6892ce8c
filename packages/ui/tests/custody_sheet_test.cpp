// The custody handoff sheet in the in-memory document: choosing a target,
// including every remaining step, reviewing and starting, with the service
// answering or refusing.

#include "ui/chat/custody_sheet.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "custody_fixtures.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace custody_sheet_test {

using namespace tarno::reactive;

// Builds an environment that custody_target_offered accepts for any other source station. Tests
// then spoil one field at a time, so a refusal can be put down to that field.
api::EligibleEnvironmentView environment(std::string station_id, std::string station_name,
                                         std::string chamber_id, std::string chamber_name) {
  api::EligibleEnvironmentView e;
  e.station.id = std::move(station_id);
  e.station.name = std::move(station_name);
  e.station.protocol_version = 2;
  e.station.credential_state = "active";
  e.station.owner_enabled = true;
  e.station.has_public_key = true;
  e.station.operational_state = "available";
  e.station.active_availability = api::ActiveAvailabilityBindingView{e.station.id, 1, "hash", ""};
  e.chamber.id = std::move(chamber_id);
  e.chamber.name = std::move(chamber_name);
  e.chamber.state = "active";
  return e;
}

// The source station and the epoch here are what the sheet is measured against: a target on
// "source" is not offered, and the review shows epoch 3 going to 4. The step ids are deliberately
// in neither plan order nor sorted order.
api::PassageCustodyPreviewView preview() {
  api::PassageCustodyPreviewView p;
  p.passage_id = "passage-1";
  p.custody_epoch = 3;
  p.source_station_id = "source";
  p.checkpoint_hash = std::string(64, 'c');
  p.remaining_step_ids = {"step-c", "step-b", "step-a"};
  return p;
}

// step-b has the lower seq but comes second in the array, so a list that kept the array order
// would be caught. One step has a capability and the other a kind, which covers both sources of
// the label. step-c from the preview is left out.
api::PassagePlanView plan() {
  api::PassagePlanView p;
  p.plan = json::Value(nlohmann::json::parse(R"({"steps": [
    {"id": "step-a", "seq": 2, "capability": "filesystem.write", "risk": "high"},
    {"id": "step-b", "seq": 1, "kind": "process_exec", "risk": "review_required"}
  ]})"));
  return p;
}

struct SheetHostProps {
  testing::HandoffService* service;
  Signal<bool> open;
  Signal<std::uint64_t> reload;
  Signal<std::vector<api::EligibleEnvironmentView>> environments;
  std::optional<api::PassagePlanView> plan;
  bool operator==(const SheetHostProps&) const = default;
};

// Mounts the sheet while `open` holds, as the page does.
Node sheet_host(Scope& cx, const SheetHostProps& p) {
  provide_context(cx, p.service->calls());
  // Reading open through the call, not peek, makes the host render again when the sheet closes
  // itself, which is what brings up the text "closed".
  if (!p.open()) return h("p").child("closed");
  return CustodyHandoffSheet({"passage-1", preview(), p.environments(), p.plan, p.open, p.reload});
}

// app is declared last and is therefore destroyed first, while the service and the signals that
// the mounted tree refers to still exist.
struct SheetTest : ::testing::Test {
  testing::HandoffService service;
  Signal<bool> open{true};
  Signal<std::uint64_t> reload{0};
  Signal<std::vector<api::EligibleEnvironmentView>> environments{
      std::vector<api::EligibleEnvironmentView>{}};
  std::unique_ptr<TestApp> app;

  void mount(std::vector<api::EligibleEnvironmentView> envs,
             std::optional<api::PassagePlanView> p = plan()) {
    // Set before the app is created, so the first render already sees the environments.
    environments.set(std::move(envs));
    app = std::make_unique<TestApp>(
        component(sheet_host, SheetHostProps{&service, open, reload, environments, std::move(p)}));
  }
  const DomNode* button(std::string_view name) { return app->by_role("button", name); }
  // The combobox opens on a click, but an option is chosen on mousedown, so a click on the option
  // would not be the same gesture.
  void pick(std::string_view combo, std::string_view option) {
    app->click(app->by_role("combobox", combo));
    app->mousedown(app->by_role("option", option));
  }
  // Filters by name to leave out other inputs. The boxes come in the order of the displayed list,
  // which with plan() is step-b, step-a, step-c.
  std::vector<const DomNode*> boxes() {
    std::vector<const DomNode*> out;
    for (const auto* n : find_all_by_tag(app->dom().body(), "input"))
      if (n->attr("name") == "custody_artifact") out.push_back(n);
    return out;
  }
  // Counts the recorded scripts that contain the fragment, not its occurrences, so a result of 1
  // means that one such script was run.
  std::size_t scripts_with(std::string_view fragment) {
    std::size_t n = 0;
    for (const auto& s : app->dom().scripts())
      if (s.script.find(fragment) != std::string::npos) ++n;
    return n;
  }
  // Target, every step one by one in another order, a reason, then Review.
  void prepare() {
    pick("Target Station and Chamber", "Studio / Projects");
    const auto b = boxes();
    // Ticks step-c, then step-b, then step-a. This differs from the displayed order and from the
    // sorted order that the request is expected to have.
    app->change(b[2], "", true);
    app->change(b[0], "", true);
    app->change(b[1], "", true);
    pick("Reason", "Station owner request");
    app->click(button("Review handoff"));
  }
};

// Four environments fail for one reason each: the source's own station, protocol version 1, no
// active availability, and a paused chamber.
TEST_F(SheetTest, OffersOnlyUsableEnvironmentsOfOtherStations) {
  auto source_chamber = environment("source", "Source Mac", "ch-s", "Other folder");
  auto old_protocol = environment("st-1", "Old", "ch-o", "Folder");
  old_protocol.station.protocol_version = 1;
  auto unscheduled = environment("st-3", "Unscheduled", "ch-u", "Folder");
  unscheduled.station.active_availability.reset();
  auto paused_chamber = environment("st-4", "Paused", "ch-p", "Folder");
  paused_chamber.chamber.state = "paused";
  mount({source_chamber, old_protocol, unscheduled, paused_chamber});
  app->click(app->by_role("combobox", "Target Station and Chamber"));
  EXPECT_TRUE(app->dom().by_role("option") == nullptr);
  // With the steps and the reason filled in, the missing target is what still keeps Review
  // disabled.
  app->click(button("Include all remaining steps"));
  pick("Reason", "Isolate an incident");
  EXPECT_TRUE(button("Review handoff")->has_attr("disabled"));

  const auto ok = environment("st-2", "Studio", "ch-1", "Projects");
  // The unspoiled environment passes, which shows that the refusals above come from the changed
  // fields. The same environment is refused once its own station is the source.
  EXPECT_TRUE(custody_target_offered(ok, "source"));
  EXPECT_FALSE(custody_target_offered(ok, "st-2"));
}

TEST_F(SheetTest, ListsRemainingStepsInPlanOrder) {
  mount({environment("st-2", "Studio", "ch-1", "Projects")});
  const auto* list = find_all_by_class(app->dom().body(), "custody-artifact-list").at(0);
  ASSERT_EQ(list->children.size(), 3U);
  // text_content joins the cells without spaces: position 1, the kind with its underscore shown as
  // a space, the id step-b, and the risk. The next row takes its label from the capability
  // instead.
  EXPECT_EQ(list->children[0]->text_content(), "1process execstep-breview required");
  EXPECT_EQ(testing::with_classes(*list->children[0], "workbench-state live").size(), 1U);
  EXPECT_EQ(list->children[1]->text_content(), "2filesystem.writestep-ahigh");
  // step-c is missing from the plan, so it goes last with a dash for its position, the plain label
  // "step" and an unknown risk.
  EXPECT_EQ(list->children[2]->text_content(), "–stepstep-cunknown");
  EXPECT_NE(app->by_text("0/3"), nullptr);
  // Opening: the focus script runs once, no closing script.
  EXPECT_EQ(scripts_with("__tarnoCustodyReturnFocus = document.activeElement"), 1U);
  EXPECT_EQ(scripts_with("delete window.__tarnoCustodyReturnFocus"), 0U);
  EXPECT_EQ(app->by_id("custody-handoff-sheet")->attr("aria-modal"), "true");
}

TEST_F(SheetTest, WithoutAPlanEveryStepIsAPlainStep) {
  mount({environment("st-2", "Studio", "ch-1", "Projects")}, std::nullopt);
  EXPECT_EQ(app->dom().by_text("unknown") != nullptr, true);
  EXPECT_EQ(find_all_by_text(app->dom().body(), "step").size(), 3U);
  app->click(button("Include all remaining steps"));
  EXPECT_NE(app->by_text("3/3"), nullptr);
  for (const auto* b : boxes()) EXPECT_TRUE(b->checked());
  // Unticking one takes it out again.
  app->change(boxes()[1], "", false);
  EXPECT_NE(app->by_text("2/3"), nullptr);
}

TEST_F(SheetTest, ReviewAndStartSendsTheSortedHandoff) {
  mount({environment("st-2", "Studio", "ch-1", "Projects")});
  pick("Target Station and Chamber", "Studio / Projects");
  // A target alone is not enough to review; prepare picks the same target again and adds the steps
  // and the reason.
  EXPECT_TRUE(button("Review handoff")->has_attr("disabled"));
  prepare();

  const auto* review = find_all_by_class(app->dom().body(), "custody-review").at(0);
  const auto dds = find_all_by_tag(*review, "dd");
  ASSERT_EQ(dds.size(), 5U);
  EXPECT_EQ(dds[0]->text_content(), "Studio / Projects");
  EXPECT_EQ(dds[1]->text_content(), "3 → 4");
  EXPECT_EQ(dds[2]->text_content(), "3");
  EXPECT_EQ(dds[3]->text_content(), "owner_request");
  // The preview's hash has 64 characters, and the review shows the first 12.
  EXPECT_EQ(dds[4]->text_content(), "cccccccccccc");
  const auto steps = find_all_by_class(app->dom().body(), "custody-sheet-steps").at(0);
  EXPECT_EQ(steps->children[0]->attr("class"), "complete");
  EXPECT_EQ(steps->children[1]->attr("class"), "current");

  // Start stays disabled until the acknowledgement box on the review step is ticked.
  EXPECT_TRUE(button("Start handoff")->has_attr("disabled"));
  app->change(app->by_role("checkbox"), "", true);
  app->click(button("Start handoff"));
  ASSERT_EQ(service.initiated.size(), 1U);
  const auto& sent = service.initiated[0];
  EXPECT_EQ(sent.passage_id, "passage-1");
  EXPECT_EQ(sent.input.target_station_id, "st-2");
  EXPECT_EQ(sent.input.target_chamber_id, "ch-1");
  // The ids are sent sorted, whatever the order of the preview, the list or the ticks.
  EXPECT_EQ(sent.input.expected_remaining_step_ids,
            (std::vector<std::string>{"step-a", "step-b", "step-c"}));
  EXPECT_TRUE(sent.input.idempotency_key.starts_with("passage-custody:"));
  // Being longer than the prefix proves that something was appended to the key.
  EXPECT_GT(sent.input.idempotency_key.size(), std::string("passage-custody:").size());
  EXPECT_EQ(sent.input.reason_code, "owner_request");
  // 600000 ms is ten minutes.
  EXPECT_EQ(sent.input.expires_in_ms, 600000);

  // In flight: a second click sends nothing; only the × stays enabled.
  EXPECT_NE(button("Starting handoff..."), nullptr);
  EXPECT_TRUE(button("Starting handoff...")->has_attr("disabled"));
  EXPECT_TRUE(button("Back")->has_attr("disabled"));
  EXPECT_FALSE(button("Close")->has_attr("disabled"));
  app->click(button("Starting handoff..."));
  EXPECT_EQ(service.initiated.size(), 1U);

  // Resolving the promise does not update the page by itself; settle lets the sheet handle the
  // answer. Success closes the sheet, raises reload from 0 to 1 and runs the script that gives the
  // focus back.
  service.succeed(0);
  app->settle();
  EXPECT_FALSE(open.peek());
  EXPECT_EQ(reload.peek(), 1U);
  EXPECT_NE(app->by_text("closed"), nullptr);
  EXPECT_EQ(scripts_with("delete window.__tarnoCustodyReturnFocus"), 1U);
}

TEST_F(SheetTest, AChangedPlanIsReportedAndARetrySendsAgain) {
  mount({environment("st-2", "Studio", "ch-1", "Projects")});
  prepare();
  app->change(app->by_role("checkbox"), "", true);
  app->click(button("Start handoff"));
  // A refusal about a changed plan is replaced by fixed advice, while the message of the second
  // refusal below is shown as it came.
  service.fail(0, "Passage plan changed since the preview");
  app->settle();
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(),
            "The Passage plan changed. Close this panel and review the current remaining work.");
  EXPECT_TRUE(open.peek());
  EXPECT_TRUE(app->by_role("checkbox")->checked());  // still on Review, still acknowledged

  app->click(button("Start handoff"));
  ASSERT_EQ(service.initiated.size(), 2U);
  // Starting again removes the old alert before the second answer arrives.
  EXPECT_EQ(app->by_role("alert"), nullptr);
  service.fail(1, "target Station is draining");
  app->settle();
  EXPECT_EQ(app->by_role("alert")->text_content(), "target Station is draining");
  // Neither refusal asks the page to reload.
  EXPECT_EQ(reload.peek(), 0U);

  // Back clears the acknowledgement and the error; the choices survive.
  app->click(button("Back"));
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_NE(app->by_text("3/3"), nullptr);
  app->click(button("Review handoff"));
  EXPECT_FALSE(app->by_role("checkbox")->checked());
}

// The choice is kept as station and chamber ids joined by a bar. The readable label comes from the
// environments on offer, so once the station goes offline the review falls back to "st-2|ch-1"
// instead of dropping the choice.
TEST_F(SheetTest, ATargetNoLongerOfferedShowsItsRawValue) {
  mount({environment("st-2", "Studio", "ch-1", "Projects")});
  prepare();
  auto gone = environment("st-2", "Studio", "ch-1", "Projects");
  gone.station.operational_state = "offline";
  environments.set({gone});
  app->settle();
  const auto* review = find_all_by_class(app->dom().body(), "custody-review").at(0);
  EXPECT_EQ(find_all_by_tag(*review, "dd").at(0)->text_content(), "st-2|ch-1");
}

TEST_F(SheetTest, ClosingFromEitherButton) {
  // No environments are needed here: closing has to work with nothing chosen.
  mount({});
  app->click(button("Close"));  // the × comes first and carries data-custody-close
  EXPECT_FALSE(open.peek());
  EXPECT_EQ(scripts_with("delete window.__tarnoCustodyReturnFocus"), 1U);

  open.set(true);
  app->settle();
  // A fresh sheet: nothing chosen.
  EXPECT_NE(app->by_text("0/3"), nullptr);
  const auto closers = find_all_by_tag(app->dom().body(), "button");
  // Searching by text finds the footer button, whereas button("Close") above matched the × through
  // its accessible name.
  const auto* footer_close = app->dom().by_text("Close");
  ASSERT_NE(footer_close, nullptr);
  EXPECT_EQ(closers.front()->attr("data-custody-close"), "true");
  app->click(footer_close);
  EXPECT_FALSE(open.peek());
  // Closing without a handoff leaves reload alone, so the page has no reason to fetch its data
  // again.
  EXPECT_EQ(reload.peek(), 0U);
}

}  // namespace custody_sheet_test
}  // namespace tarno::ui::chat
