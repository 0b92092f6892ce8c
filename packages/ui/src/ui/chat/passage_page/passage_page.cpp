/*
 * Draws the page of one Passage and keeps it current. The page function creates the signals,
 * starts a resource that loads feature flags and page data together, and turns the latest content
 * into a column of sections. Those sections receive the same signals and callbacks, so a change
 * made in one of them shows in the others. Reloading has one trigger: raising the reload counter,
 * which the resource reads, and which the poll and the retry button both do. Content that was
 * loaded once stays visible through later loads and failures, and the custody sheet keeps its own
 * copy of its details for the same reason.
 */
#include "ui/chat/passage_page/passage_page.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/activity/activity_rows.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/change_journal.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/chat/custody_seal_evidence.hpp"
#include "ui/chat/custody_sheet.hpp"
#include "ui/chat/custody_timeline.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/kept_load.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"
#include "ui/chat/passage_page/contract_plan_panels.hpp"
#include "ui/chat/passage_page/passage_actions.hpp"
#include "ui/chat/passage_page/passage_loader.hpp"
#include "ui/chat/passage_page/schedule_panel.hpp"
#include "ui/chat/passage_page/verification_seal.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

constexpr Milliseconds kPassagePoll{3'000};
constexpr std::string_view kGatesNoticeId = "passage-gates-unavailable";

namespace wb = workbench_copy;
namespace pd = passage_details_copy;

// Exact, case-sensitive match against a short list; an empty list gives false.
bool one_of(std::string_view state, std::initializer_list<std::string_view> states) {
  for (auto s : states)
    if (state == s) return true;
  return false;
}

// What the page's buttons and sections read of its state and texts.
struct Texts {
  // These are references, so a Texts lives only for one render. Click handlers must copy the
  // strings they need and never capture it.
  const wb::WorkbenchCopy& wb;
  const pd::PassageDetailsCopy& map;
  const glossary::GlossaryCopy& glossary;
  const custody_copy::CustodyCopy& custody;
};

Node action_button(std::string cls, std::string label, bool busy, EventHandler click) {
  return h("button")
      .attr("type", "button")
      .cls(std::move(cls))
      .flag("disabled", busy)
      .on_click(std::move(click))
      .child(std::move(label));
}

// The armed flag is the one this render drew: a click acts on what was shown.
Node destructive_button(const Texts& t, std::string_view action, std::string label,
                        std::string_view unarmed_class, bool armed, bool busy,
                        const std::string& state, const PassagePageCells& cells,
                        const PassageActions& actions) {
  // The label itself changes when armed: the confirm word, a colon and then the plain label, so
  // the second click names what it will do.
  std::string shown = armed ? fmt::format("{}: {}", t.wb[wb::confirm], label) : label;
  // The handler outlives this call, so it owns a std::string copy of the action rather than the
  // view it was passed.
  return action_button(armed ? "btn-c danger armed" : std::string(unarmed_class), std::move(shown),
                       busy,
                       [armed, action = std::string(action), state, cells, actions](const Event&) {
                         if (armed) {
                           // Disarmed before the action runs, so a further click on the redrawn
                           // button has to arm it again.
                           cells.armed_action.set(std::nullopt);
                           actions.run_passage_action(action, state);
                         } else {
                           // The first click sends nothing; it only asks for this action to be
                           // armed.
                           actions.arm_action(action);
                         }
                       });
}

}  // namespace

// Chooses the buttons from the state alone, apart from the custody one. For example, "failed"
// gives Cancel and Roll back, "cancelled" gives only Roll back, and "sealed" or "rolled_back"
// leaves the bar empty.
Node passage_action_bar(Scope& cx, const PassageActionBarProps& p) {
  const auto lang = i18n::use_lang(cx);
  const Texts t{i18n::copy_for(lang, wb::TABLE), i18n::copy_for(lang, pd::TABLE),
                i18n::copy_for(lang, glossary::TABLE), custody_copy::get(lang)};
  const auto& cells = p.cells;
  const auto& actions = p.actions;
  const std::string& state = p.state;
  const bool busy = cells.action_busy();
  // The cell holds a single name, so at most one of the two destructive buttons can be drawn
  // armed.
  const auto armed = cells.armed_action();
  std::vector<Node> buttons;
  // Pause passes the state that was drawn as the expected state, while Resume below passes none.
  if (one_of(state, {"queued", "running", "awaiting_approval"})) {
    buttons.push_back(action_button(
        "btn-c", std::string(t.wb[wb::pause]), busy,
        [state, actions](const Event&) { actions.run_passage_action("pause", state); }));
  }
  if (state == "paused") {
    buttons.push_back(action_button(
        "btn-c pri", std::string(t.wb[wb::resume]), busy,
        [actions](const Event&) { actions.run_passage_action("resume", std::nullopt); }));
    // This button changes nothing on the Passage. It sets the shared signal that the page function
    // reads to decide whether to draw the custody sheet.
    if (p.custody_preview) {
      buttons.push_back(
          h("button")
              .attr("type", "button")
              .cls("btn-c")
              .attr("title", std::string(t.custody.pause_before_moving))
              .flag("disabled", busy)
              .on_click([open = cells.custody_sheet_open](const Event&) { open.set(true); })
              .child(std::string(t.custody.move_custody)));
    }
  }
  // Written as an exclusion, so a state this page does not know still offers Cancel. Pause, Resume
  // and Roll back name their states and stay hidden for an unknown one.
  if (!one_of(state, {"cancelled", "rolled_back", "sealed"})) {
    buttons.push_back(destructive_button(t, "cancel", std::string(t.wb[wb::cancel_passage]),
                                         "btn-c danger", armed == "cancel", busy, state, cells,
                                         actions));
  }
  if (one_of(state, {"running", "paused", "failed", "cancelled"})) {
    buttons.push_back(destructive_button(t, "rollback", std::string(t.wb[wb::roll_back]), "btn-c",
                                         armed == "rollback", busy, state, cells, actions));
  }
  return h("div").cls("passage-action-bar").children(std::move(buttons));
}

namespace {

Node phase_strip(const Texts& t, std::string_view state) {
  // Phases before this index are complete, the one at it is current and the rest are pending.
  // "running" gives 3: Contract, Inspect and Route are complete, Act is current, Verify and Seal
  // are pending. "sealed" gives 5, so the last phase shows as current and not as complete.
  const std::size_t current = passage_phase_index(state);
  // The order must match the numbers passage_phase_index returns, since the index is compared with
  // positions in this array.
  const std::array<std::size_t, 6> labels{pd::contract, pd::inspect, pd::route,
                                          pd::act,      pd::verify,  pd::seal};
  std::vector<Node> phases;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const char* cls = i < current ? "complete" : i == current ? "current" : "pending";
    phases.push_back(h("li").cls(cls).children({
        h("span").attr("aria-hidden", "true").child(h("i")),
        h("strong").child(std::string(t.map[labels[i]])),
    }));
  }
  return h("ol")
      .cls("passage-phase-strip")
      .attr("aria-label", std::string(t.map[pd::passage_map]))
      .children(std::move(phases));
}

Node events_section(const Texts& t, const std::vector<api::PassageEventView>& events) {
  Node body;
  // No events gives a sentence in place of an empty list; the heading is drawn either way.
  if (events.empty()) {
    body = h("p").cls("workbench-description").child(std::string(t.map[pd::no_station_actions]));
  } else {
    std::vector<Node> rows;
    for (const auto& e : events) {
      rows.push_back(h("li").children({
          h("span").child(std::to_string(e.seq)),
          h("div").children({h("strong").child(readable_token(e.event_type)),
                             h("small").child(std::to_string(e.created_at_ms))}),
          h("code").child(e.retention_class),
      }));
    }
    body = h("ol").cls("passage-event-list").children(std::move(rows));
  }
  return h("section")
      .cls("workbench-activity-section")
      .children({
          h("h2").child(std::string(t.wb[wb::events])),
          std::move(body),
      });
}

// Whether Gates can be shown and, if not, what the notice should say. flags_failed separates "the
// flags could not be loaded" from "the feature is not usable", as available is false in both
// cases.
struct GateAccess {
  bool available = false;
  bool flags_failed = false;
  std::vector<availability::Requirement> missing;
};

GateAccess gate_access(i18n::Lang lang,
                       const api::CallResult<std::vector<api::FeatureFlagView>>& flags) {
  // A failed flags call is handled as an empty list. The static object gives the reference below
  // something to bind to that outlives the function.
  static const std::vector<api::FeatureFlagView> none;
  const auto& list = flags ? *flags : none;
  GateAccess out;
  out.flags_failed = !flags;
  // The success test comes first, so a failed call never counts as available, whatever the lookup
  // says about an empty list.
  out.available = flags && availability::feature_usable(list, "durable_gates");
  for (const auto& key : availability::missing_feature_keys(list, "durable_gates"))
    out.missing.push_back(availability::feature_requirement(lang, key));
  return out;
}

Node gates_section(const Texts& t, const GateAccess& access, bool viewer_is_admin,
                   const std::vector<api::GateView>& gates) {
  // Checked before the list, so an unusable feature shows its notice even when there are no Gates.
  // With the feature usable, an empty list draws nothing, not even the heading.
  if (!access.available) {
    return component(feature_unavailable_notice,
                     FeatureUnavailableNoticeProps{std::string(kGatesNoticeId), access.missing,
                                                   viewer_is_admin, access.flags_failed});
  }
  if (gates.empty()) return Node();
  std::vector<Node> cards;
  for (const auto& gate : gates) cards.push_back(AssignedGateCard(gate));
  return h("section")
      .cls("workbench-activity-section")
      .children({
          h("h2").child(std::string(t.glossary[glossary::gate])),
          h("div").cls("workbench-card-grid compact").children(std::move(cards)),
      });
}

// The details the custody sheet was opened with, or refreshed to since.
struct CustodySheetDetails {
  // Held by value because a later load may arrive without these details, and the open sheet must
  // still have something to draw.
  api::PassageCustodyPreviewView preview;
  std::vector<api::EligibleEnvironmentView> environments;
  std::optional<api::PassagePlanView> plan;
};

// Builds the sections in the order they appear on screen. Optional data is tested first, and what
// is absent simply leaves its section out. The custody sheet is built by the caller, which owns
// the details kept between renders.
Node passage_layout(const Texts& t, const PassagePageData& data, const PassagePageCells& cells,
                    const PassageActions& actions, const GateAccess& access, bool viewer_is_admin,
                    Node custody_sheet) {
  const api::PassageView& passage = data.passage;
  const std::string& state = passage.state;
  // May be null when there is no current contract; the review props below turn that into an empty
  // optional.
  const api::PassageContractView* contract = current_contract(data.contracts);

  std::vector<Node> out;
  out.push_back(
      PageHeader({std::string(t.wb[wb::passage_title]), std::string(t.wb[wb::passage_description]),
                  h("span")
                      .cls(fmt::format("workbench-state {}", state_class(state)))
                      .child(readable_token(state))}));
  // The error of the last action sits directly above the buttons, and role "alert" has assistive
  // technology announce it.
  if (auto error = cells.action_error())
    out.push_back(h("div").cls("workbench-notice error").attr("role", "alert").child(*error));
  out.push_back(PassageActionBar({state, data.custody_preview.has_value(), cells, actions}));
  out.push_back(phase_strip(t, state));

  // The emptiness test is required: back() on an empty vector is undefined, as is front() in the
  // next step.
  if (!data.contracts.empty()) out.push_back(PassageContractPanel(data.contracts.back().contract));
  if (!data.handoffs.empty()) out.push_back(CustodySealEvidence({data.handoffs.front()}));
  if (data.schedule)
    out.push_back(PassageSchedulePanel(
        {*data.schedule, state, cells.action_busy(), actions.cancel_schedule}));
  if (data.plan) out.push_back(PassagePlanPanel(*data.plan));
  if (!data.handoffs.empty())
    out.push_back(CustodyTimelinePanel({passage.id, data.handoffs, cells.reload_counter}));

  // Shared by the verification section and the Seal panel, so both work from the same contract,
  // changes and handoffs of one load.
  const PassageReviewSectionProps review{
      passage,
      contract ? std::optional(*contract) : std::nullopt,
      data.account.user_id,
      data.changes,
      data.recoveries,
      data.handoffs,
      data.seal,
      cells,
      actions,
  };
  out.push_back(PassageHumanVerification(review));
  out.push_back(gates_section(t, access, viewer_is_admin, data.gates));
  out.push_back(events_section(t, data.events));
  // A sealed Passage shows no journal. In other states the entries can be read, but recovery is
  // allowed only while paused, failed or rolling back; a running Passage lists its changes without
  // offering it.
  if (state != "sealed" && !data.changes.empty()) {
    out.push_back(ChangeJournalPanel({
        .passage_id = passage.id,
        .entries = data.changes,
        .recoveries = data.recoveries,
        .selected_entry_ids = cells.selected_changes(),
        .busy = cells.recovery_busy(),
        .error = cells.recovery_error(),
        .recovery_allowed = one_of(state, {"paused", "failed", "rolling_back"}),
        .toggle_selection = actions.toggle_change_selection,
        .request_recovery = actions.request_recovery,
        .cancel_recovery = actions.cancel_recovery,
    }));
  }
  // Depends on a Seal having been loaded and not on the state text.
  if (data.seal) out.push_back(PassageSealPanel(review));
  out.push_back(std::move(custody_sheet));
  return fragment(std::move(out));
}

}  // namespace

// Maps a state to its position in the phase strip. Stopped and undone states stay at 3, the Act
// phase, so a cancelled Passage shows the first three phases as complete instead of falling back
// to the start.
std::size_t passage_phase_index(std::string_view state) {
  if (state == "checking") return 1;
  if (one_of(state, {"queued", "awaiting_approval"})) return 2;
  if (one_of(state, {"running", "paused", "failed", "cancelled", "rolled_back", "rolling_back"}))
    return 3;
  if (state == "verifying") return 4;
  if (state == "sealed") return 5;
  return 0;  // "awaiting_contract" and any state this page does not know
}

// The hooks run unconditionally ahead of the loading, failure and content branches, so each render
// makes the same hook calls in the same order. The body is then chosen from what has finished
// loading.
Node passage_workbench_page(Scope& cx, const PassageWorkbenchPageProps& p) {
  const auto lang = i18n::use_lang(cx);
  const Texts t{i18n::copy_for(lang, wb::TABLE), i18n::copy_for(lang, pd::TABLE),
                i18n::copy_for(lang, glossary::TABLE), custody_copy::get(lang)};
  const PassagePageCalls calls = use_passage_page_calls(cx);
  // The one place these signals are created. The copies handed to sections and handlers refer to
  // the same state, which is how the action bar can open the sheet drawn here.
  const PassagePageCells cells{
      .reload_counter = use_signal(cx, std::uint64_t{0}),
      .passage_final = use_signal(cx, false),
      .custody_sheet_open = use_signal(cx, false),
      .action_busy = use_signal(cx, false),
      .action_error = use_signal(cx, std::optional<std::string>{}),
      .armed_action = use_signal(cx, std::optional<std::string>{}),
      .verification_summary = use_signal(cx, std::string{}),
      .seal_tab = use_signal(cx, std::uint8_t{0}),
      .verification_busy = use_signal(cx, false),
      .verification_error = use_signal(cx, std::optional<std::string>{}),
      .seal_export_busy = use_signal(cx, false),
      .seal_export_error = use_signal(cx, std::optional<std::string>{}),
      .recovery_busy = use_signal(cx, false),
      .recovery_error = use_signal(cx, std::optional<std::string>{}),
      .selected_changes = use_signal(cx, std::vector<std::string>{}),
  };
  const DispatcherLink ui = cx.runtime().dispatcher().link();
  // The counter's value is discarded; reading it inside the resource function is what makes the
  // resource run again when it changes. Without that read, neither the poll nor the retry button
  // would reload anything.
  auto load = use_resource(cx, [calls, id = p.id, cells, ui] {
    (void)cells.reload_counter();
    // The signal itself is passed, not its value, and the poll below looks at it on each tick.
    return load_passage_flags_and_page(calls, id, cells.passage_final, ui);
  });
  // Every 3 seconds until the Passage is final; a tick that finds a run still
  // in flight lets it finish instead of replacing it. Reloads asked for by
  // the user or an action bump the counter directly and always run.
  use_interval(cx, kPassagePoll, [cells, load] {
    // The timer keeps ticking after the Passage is final, but each tick ends here. peek reads the
    // value without subscribing to it.
    if (cells.passage_final.peek() || load.loading()) return;
    cells.reload_counter.set(cells.reload_counter.peek() + 1);
  });
  const bool viewer_is_admin = use_can_manage(cx);
  const PassageActions actions = use_passage_actions(cx, calls, p.id, cells);

  // The last finished run stays on screen while the next one loads; only
  // the first load shows the loading line. A run that fails keeps the last
  // loaded Passage on screen, its failure above it.
  const PassagePageLoad* loaded = load.get();
  // Only the page data is kept across failures. The feature flags are taken from the last finished
  // run instead.
  const auto shown =
      use_kept_load(cx, load, [](const PassagePageLoad& l) -> const auto& { return l.data; });
  // The custody sheet the owner opened stays until the owner closes it: a refresh that brings no
  // custody details keeps the last ones and says why.
  auto& sheet_details = cx.hook<std::optional<CustodySheetDetails>>(
      [] { return std::optional<CustodySheetDetails>(); });
  Node custody_sheet;
  if (!cells.custody_sheet_open()) {
    // Dropped on close, so the next opening cannot start from the details of an earlier one.
    sheet_details.reset();
  } else if (shown.content) {
    // After a failure shown.content is the older, kept Passage, so it does not count as fresh and
    // must not overwrite the sheet's details.
    const PassagePageData* fresh = shown.failure ? nullptr : shown.content;
    // Preview, environments and plan are replaced together, so the sheet never mixes the results
    // of two loads.
    if (fresh && fresh->custody_preview)
      sheet_details = CustodySheetDetails{*fresh->custody_preview, fresh->environments, fresh->plan};
    std::optional<std::string> notice;
    // This test must come first: fresh is null exactly when there is a failure, and the branches
    // after it dereference fresh.
    if (shown.failure)
      notice = fmt::format(fmt::runtime(t.custody.refresh_failed), error_text(*shown.failure));
    else if (fresh->custody_preview_error)
      notice = fmt::format(fmt::runtime(t.custody.refresh_failed), *fresh->custody_preview_error);
    else if (!fresh->custody_preview)
      notice = std::string(t.custody.no_longer_movable);
    // Without any preview so far there is nothing to draw, so the sheet stays absent even though
    // its signal is set.
    if (sheet_details)
      custody_sheet = CustodyHandoffSheet(
          {shown.content->passage.id, sheet_details->preview, sheet_details->environments,
           sheet_details->plan, cells.custody_sheet_open, cells.reload_counter, std::move(notice)});
  }
  const auto retry = [reload = cells.reload_counter](const Event&) {
    reload.set(reload.peek() + 1);
  };
  Node body;
  // A later reload does not return here, since loaded then still points at the previous run.
  if (!loaded) {
    body = h("div")
               .cls("workbench-loading")
               .attr("role", "status")
               .attr("aria-live", "polite")
               .child(std::string(t.wb[wb::loading]));
  } else if (!shown.content) {
    // A run has finished but no content was ever loaded, so this relies on the failure being set.
    body = LoadError({error_text(*shown.failure), retry});
  } else {
    Node failure;
    if (shown.failure) failure = LoadError({error_text(*shown.failure), retry});
    // The layout may come from an older run than the flags: after a failed refresh the kept
    // Passage is drawn with the flags of the run that just finished.
    body = fragment({std::move(failure),
                     passage_layout(t, *shown.content, cells, actions,
                                    gate_access(lang, loaded->flags), viewer_is_admin,
                                    std::move(custody_sheet))});
  }
  // The back link stands outside the chosen body, so it is present while loading and after a
  // failure too.
  return h("main")
      .cls("workbench-page passage-page")
      .id("main-content")
      .children({
          console::app_link(cx, "/chat/app/activity")
              .cls("workbench-back")
              .child(fmt::format("← {}", t.wb[wb::back])),
          std::move(body),
      });
}

}  // namespace tarno::ui::chat
