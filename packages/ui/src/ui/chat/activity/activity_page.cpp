/*
 * Loads and draws the Activity page. load_activity runs the service calls one after another and
 * resolves a single ActivityLoad; activity_workbench_page holds that load in a resource, keeps the
 * last good lists through a failed refresh and turns them into sections according to the chosen
 * filter. Two signals drive it: a reload counter, raised by the Refresh button, the error panel
 * and the poll, starts a new load, while the filter signal merely redraws what is already there.
 * Gates depend on the feature flags, so the flags are fetched first.
 */
#include "ui/chat/activity/activity_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/sequence.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/activity/activity_copy.hpp"
#include "ui/chat/activity/activity_rows.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/kept_load.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

constexpr Milliseconds kActivityPoll{10'000};

// One load in flight: each call starts from the previous one's answer.
struct Loading {
  // Owned by the running sequence, because later steps still need the calls after load_activity
  // has returned.
  ActivityCalls calls;
  Promise<ActivityLoad> promise;
  // Takes the flags from the first step; its lists are filled in once, either by fail or by the
  // closing step.
  ActivityLoad load;
  // Collected apart from load, so a load that fails halfway delivers the error and not a partly
  // filled set of lists.
  ActivityLists lists;

  // Ends the load early: the answer carries the error in place of the lists but keeps the flags
  // already fetched, so the page can still decide about the Gates chip. Handlers return its
  // Flow::stop so that the remaining steps, which would resolve the promise again, do not run.
  Flow fail(api::ServiceCallError error) {
    load.lists = std::unexpected(std::move(error));
    promise.resolve(std::move(load));
    return Flow::stop;
  }
};

}  // namespace

// Starts the chain and returns at once with the future. The order of the steps matters in one
// place: the Gates step reads the flags stored by the first. Passages and Gates handlers return a
// Flow because they may stop the chain; the others return nothing and let it go on.
Future<ActivityLoad> load_activity(ActivityCalls calls) {
  auto [promise, future] = make_promise<ActivityLoad>();
  // Must be taken before the promise is moved into Loading on the next line.
  const CancelToken waiting = promise.cancel_token();
  Sequence(Loading{std::move(calls), std::move(promise), {}, {}}, waiting)
      .call([](Loading& l) { return l.calls.feature_flags(); },
            [](Loading& l, api::CallResult<std::vector<api::FeatureFlagView>> flags) {
              // A failed flags call is stored, not treated as the end of the load: Gates are then
              // skipped and the other lists are still fetched.
              l.load.flags = std::move(flags);
            })
      .call([](Loading& l) { return l.calls.list_passages(kActivityListLimit); },
            [](Loading& l, api::CallResult<std::vector<api::PassageView>> passages) {
              // Without Passages there is no page to show, so the error ends the load before the
              // remaining calls are made.
              if (!passages) return l.fail(std::move(passages.error()));
              l.lists.passages = std::move(*passages);
              return Flow::next;
            })
      .call(
          [](Loading& l) -> std::optional<Future<api::CallResult<std::vector<api::GateView>>>> {
            // Returning no future skips the service call and leaves lists.gates empty, which the
            // page reads as no assigned Gates.
            if (!activity_gates_available(l.load.flags)) return std::nullopt;
            return l.calls.assigned_gates(kActivityListLimit);
          },
          [](Loading& l, api::CallResult<std::vector<api::GateView>> gates) {
            if (!gates) return l.fail(std::move(gates.error()));
            l.lists.gates = std::move(*gates);
            return Flow::next;
          })
      .call([](Loading& l) { return l.calls.list_recoveries(kActivityListLimit); },
            [](Loading& l, api::CallResult<std::vector<api::PassageRecoveryView>> recoveries) {
              // A failure here, as in the three steps below, becomes an empty list, so one side
              // service being down does not take the page with it.
              l.lists.recoveries = or_empty(std::move(recoveries));
            })
      .call([](Loading& l) { return l.calls.list_stations(); },
            [](Loading& l, api::CallResult<std::vector<api::StationView>> stations) {
              l.lists.stations = or_empty(std::move(stations));
            })
      .call([](Loading& l) { return l.calls.list_skills(); },
            [](Loading& l, api::CallResult<std::vector<api::SkillView>> skills) {
              l.lists.skills = or_empty(std::move(skills));
            })
      .call([](Loading& l) { return l.calls.skill_proposals(kActivityListLimit); },
            [](Loading& l, api::CallResult<std::vector<api::SkillProposalView>> proposals) {
              l.lists.proposals = or_empty(std::move(proposals));
            })
      .run([](Loading& l) {
        l.load.lists = std::move(l.lists);
        l.promise.resolve(std::move(l.load));
      });
  // The name is a structured binding, which a return statement does not move from by itself, so
  // the move is spelled out.
  return std::move(future);
}

// Tests first that the flags call succeeded; unknown flags count as Gates being off.
bool activity_gates_available(const api::CallResult<std::vector<api::FeatureFlagView>>& flags) {
  return flags && availability::feature_usable(*flags, "durable_gates");
}

// Must agree with the sections the page builds for the same key, since a count of 0 makes the page
// show the empty panel instead. The skills filter covers two lists: 2 skills and 1 proposal count
// as 3. Seals have no list of their own and are the Passages whose state is "sealed".
std::size_t activity_filter_count(const ActivityLists& lists, std::string_view filter) {
  if (filter == "gates") return lists.gates.size();
  if (filter == "passages") return lists.passages.size();
  if (filter == "recoveries") return lists.recoveries.size();
  if (filter == "stations") return lists.stations.size();
  if (filter == "skills") return lists.skills.size() + lists.proposals.size();
  if (filter == "seals")
    return static_cast<std::size_t>(std::ranges::count_if(
        lists.passages, [](const api::PassageView& p) { return p.state == "sealed"; }));
  // Reached by "all" and by unknown keys. The page tests for wholly empty lists beforehand, so
  // "all" needs no real total here.
  return 1;
}

namespace {

// Adds one to the reload counter every ten seconds, except while a load is
// still in flight: a slow service then gets to finish instead of being
// cancelled by the next tick.
struct ActivityPollProps {
  Signal<std::uint64_t> reload;
  Resource<ActivityLoad> load;
  bool operator==(const ActivityPollProps&) const = default;
};

// Draws nothing and exists for its timer. The page mounts it once a first load has completed, so
// polling does not start during the initial loading panel.
Node activity_poll(Scope& cx, const ActivityPollProps& p) {
  use_interval(cx, kActivityPoll, [reload = p.reload, load = p.load] {
    if (!load.loading()) reload.set(reload.peek() + 1);
  });
  return Node();
}

// Wraps finished rows under a heading; list_class picks the layout, a card grid for Gates and row
// lists for the rest.
Node section(std::string heading, std::string_view list_class, std::vector<Node> rows) {
  return h("section")
      .cls("workbench-activity-section")
      .children({
          h("h2").child(std::move(heading)),
          h("div").cls(std::string(list_class)).children(std::move(rows)),
      });
}

}  // namespace

// Works in three stages: read the signals and the current load, build the chips and the Gates
// notice from the flags, then choose one body out of loading, error, empty or sections.
Node activity_workbench_page(Scope& cx) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, workbench_copy::TABLE);
  const auto& own = i18n::copy_for(lang, activity_copy::TABLE);
  const auto& g = i18n::copy_for(lang, glossary::TABLE);
  const ActivityCalls calls = use_activity_calls(cx);
  auto reload = use_signal(cx, std::uint64_t{0});
  auto filter = use_signal(cx, std::string("all"));
  // Calling reload inside the loader is what ties the resource to the counter; the number itself
  // is not used. Dropping that read would leave the Refresh button and the poll without effect.
  auto load = use_resource(cx, [calls, reload] {
    (void)reload();
    return load_activity(calls);
  });
  const bool is_admin = use_can_manage(cx);

  // The last completed load stays on screen while the next one runs; only
  // the first load shows the loading panel.
  const ActivityLoad* loaded = load.get();
  // Says that a load has completed, not that the flags call succeeded. If that call failed,
  // flags_known is true, gates_available false and flags_unavailable true, and the notice is told
  // of the difference.
  const bool flags_known = loaded != nullptr;
  const bool gates_available = flags_known && activity_gates_available(loaded->flags);
  const bool flags_unavailable = flags_known && !loaded->flags;
  // Reading the filter here redraws the page when a chip is clicked. The loader does not read it,
  // so switching chips causes no service calls.
  const std::string current = filter();

  // Shared by the Refresh button and the error panel. Unlike the poll it does not check for a load
  // in flight, so a click starts afresh even then.
  const auto bump = [reload](const Event&) { reload.set(reload.peek() + 1); };

  struct Chip {
    std::string_view label;
    std::string_view key;
  };
  // The keys are compared as plain strings in activity_filter_count and in the section conditions
  // below. A key missing there would count as 1 and give a body with no sections.
  const Chip chips[] = {
      {own[activity_copy::all], "all"},   {g[glossary::gate], "gates"},
      {g[glossary::passage], "passages"}, {copy[workbench_copy::recovery_review], "recoveries"},
      {g[glossary::station], "stations"}, {g[glossary::skills], "skills"},
      {g[glossary::seal], "seals"},
  };
  std::vector<Node> chip_buttons;
  for (const auto& chip : chips) {
    const bool on = current == chip.key;
    El button = h("button");
    button.attr("type", "button")
        .cls(on ? "chip-f on" : "chip-f")
        .attr("aria-pressed", on ? "true" : "false");
    const bool gate_chip = chip.key == "gates";
    if (gate_chip) {
      // Also disabled until the first load completes, as gates_available is false without flags.
      button.flag("disabled", !gates_available);
      if (!gates_available) button.attr("aria-describedby", std::string(kActivityGatesNoticeId));
    }
    button.on_click(
        [filter, key = std::string(chip.key), gate_chip, gates_available](const Event&) {
          // Repeats the disabled check in the handler, using the availability captured at this
          // render.
          if (gate_chip && !gates_available) return;
          filter.set(key);
        });
    chip_buttons.push_back(std::move(button).child(std::string(chip.label)));
  }

  Node notice;
  if (flags_known && !gates_available) {
    // Stands in for the flags when their call failed. With an empty list, missing_feature_keys
    // returns "durable_gates" itself, so the notice still names one requirement. Being static, it
    // can be bound by reference below without copying either list.
    static const std::vector<api::FeatureFlagView> none;
    const auto& flag_list = loaded->flags ? *loaded->flags : none;
    std::vector<availability::Requirement> requirements;
    for (const auto& key : availability::missing_feature_keys(flag_list, "durable_gates"))
      requirements.push_back(availability::feature_requirement(lang, key));
    notice = component(
        feature_unavailable_notice,
        FeatureUnavailableNoticeProps{std::string(kActivityGatesNoticeId), std::move(requirements),
                                      is_admin, flags_unavailable});
  }

  // A refresh that fails keeps the lists last loaded on screen, its failure above them.
  const auto shown =
      use_kept_load(cx, load, [](const ActivityLoad& l) -> const auto& { return l.lists; });
  const std::string empty_title(own[activity_copy::no_activity]);
  const std::string empty_body(own[activity_copy::no_activity_body]);
  Node failure;
  if (shown.failure) failure = LoadError({error_text(*shown.failure), bump});
  Node body;
  if (!loaded) {
    body = h("div")
               .cls("workbench-loading")
               .attr("role", "status")
               .attr("aria-live", "polite")
               .child(std::string(copy[workbench_copy::loading]));
  } else if (!shown.content) {
    // No earlier lists exist to fall back on, so the error takes the place of the body rather than
    // sitting above it.
    body = std::move(failure);
  } else {
    const ActivityLists& lists = *shown.content;
    // Tells a user with no activity at all, who gets a link to start a Task, from one whose filter
    // happens to match nothing, who gets the same texts without the link.
    const bool nothing = lists.passages.empty() && lists.gates.empty() &&
                         lists.recoveries.empty() && lists.stations.empty() &&
                         lists.skills.empty() && lists.proposals.empty();
    if (nothing) {
      body = EmptyPanel({empty_title, empty_body,
                         console::app_link(cx, "/chat/app")
                             .cls("btn-c pri")
                             .child(fmt::format("{} & {}", g[glossary::chat], g[glossary::task]))});
    } else if (activity_filter_count(lists, current) == 0) {
      // For example, three Passages of which none is sealed give a count of 0 under "seals" and
      // end up here, though "all" would list them.
      body = EmptyPanel({empty_title, empty_body, std::nullopt});
    } else {
      const bool all = current == "all";
      std::vector<Node> sections;
      if (!lists.gates.empty() && (all || current == "gates")) {
        std::vector<Node> cards;
        for (const auto& gate : lists.gates) cards.push_back(AssignedGateCard(gate));
        sections.push_back(section(std::string(g[glossary::approval_needed]),
                                   "workbench-card-grid compact", std::move(cards)));
      }
      if (!lists.recoveries.empty() && (all || current == "recoveries")) {
        std::vector<Node> rows;
        for (const auto& r : lists.recoveries) rows.push_back(RecoveryActivityRow(r, r.id));
        sections.push_back(section(std::string(copy[workbench_copy::recovery_review]),
                                   "recovery-activity-list", std::move(rows)));
      }
      // A Passage can show up in different sections by filter. With A running and B sealed, "all"
      // puts A under Passage and B under Seal, "passages" lists both together in their loaded
      // order, and "seals" shows B alone.
      std::vector<Node> open, every, sealed;
      for (const auto& p : lists.passages) {
        if (current == "passages") every.push_back(PassageListRow(p, p.id));
        if (p.state == "sealed")
          sealed.push_back(PassageListRow(p, fmt::format("seal-{}", p.id)));
        else
          open.push_back(PassageListRow(p, p.id));
      }
      if (!open.empty() && all)
        sections.push_back(
            section(std::string(g[glossary::passage]), "workbench-passage-list", std::move(open)));
      // Needs no test for an empty list: a count of 0 under this filter has already led to the
      // empty panel.
      if (current == "passages")
        sections.push_back(
            section(std::string(g[glossary::passage]), "workbench-passage-list", std::move(every)));
      if (!sealed.empty() && (all || current == "seals"))
        sections.push_back(
            section(std::string(g[glossary::seal]), "workbench-passage-list", std::move(sealed)));
      if (!lists.stations.empty() && (all || current == "stations")) {
        std::vector<Node> rows;
        for (const auto& s : lists.stations) rows.push_back(ActivityStationRow(s, s.id));
        sections.push_back(
            section(std::string(g[glossary::station]), "workbench-passage-list", std::move(rows)));
      }
      // Proposals and Skills share one list of rows, proposals first. The "proposal-" prefix keeps
      // their keys apart should a proposal and a Skill have the same id.
      if ((!lists.skills.empty() || !lists.proposals.empty()) && (all || current == "skills")) {
        std::vector<Node> rows;
        for (const auto& p : lists.proposals)
          rows.push_back(ActivitySkillProposalRow(p, fmt::format("proposal-{}", p.id)));
        for (const auto& s : lists.skills) rows.push_back(ActivitySkillRow(s, s.id));
        sections.push_back(
            section(std::string(g[glossary::skills]), "workbench-passage-list", std::move(rows)));
      }
      body = fragment(std::move(sections));
    }
  }

  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .children({
          PageHeader({std::string(g[glossary::activity]),
                      std::string(own[activity_copy::description]),
                      h("button")
                          .cls("btn-c")
                          .attr("type", "button")
                          .on_click(bump)
                          .child(std::string(copy[workbench_copy::refresh]))}),
          h("nav")
              .cls("workbench-filter-bar")
              .attr("aria-label", std::string(own[activity_copy::description]))
              .children(std::move(chip_buttons)),
          notice,
          failure,
          body,
          when(flags_known, component(activity_poll, ActivityPollProps{reload, load})),
      });
}

}  // namespace tarno::ui::chat
