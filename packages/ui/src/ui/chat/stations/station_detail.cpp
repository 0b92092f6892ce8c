/*
 * Loads one Station with its Chambers, grants, members and feature flags, then renders them as a
 * command bar and a row of tabs. load_station_detail passes one StationDetailLoad through a
 * sequence of calls and resolves a promise at the end. station_detail_workbench keeps that future
 * in a resource whose loader reads the refresh counter. The lifecycle buttons and the sharing
 * panel receive the same counter, so an increment there brings back fresh data for the whole page.
 * A render builds the panel of the active tab and no other.
 */
#include "ui/chat/stations/station_detail.hpp"

#include <fmt/format.h>

#include <memory>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/script.hpp"
#include "reactive/sequence.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/stations/chamber_card.hpp"
#include "ui/chat/stations/lifecycle_bar.hpp"
#include "ui/chat/stations/sharing_panel.hpp"
#include "ui/chat/stations/station_list.hpp"
#include "ui/chat/stations/stations_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace sc = stations_copy;
namespace wc = workbench_copy;

namespace {

// Sizes the label array, the tab loop and the key wrap-around. The switch in
// station_detail_workbench does not use it, so a new tab needs a label and a case of its own as
// well.
constexpr std::size_t kTabCount = 6;

// The state handed from step to step of the load. Steps read what earlier ones stored, so their
// order matters: the grants need the Station's id, and the per-Chamber calls need the Chamber
// list.
struct StationDetailLoad {
  StationCalls calls;
  std::string id;
  // Needed because the names of missing settings are put into words during the load, not at render
  // time.
  i18n::Lang lang;
  // Resolved either by fail, which stops the sequence, or by the final step with the finished
  // data.
  Promise<api::CallResult<StationDetailData>> promise;
  StationDetailData data;
  // Holds the Chambers until their grants arrive; each one is then moved into data.chambers
  // together with its grants.
  std::vector<api::ChamberView> chambers;

  // Settles the promise with the error and yields Flow::stop, so a step can end the whole load
  // with a single return.
  Flow fail(api::ServiceCallError error) {
    promise.resolve(std::unexpected(std::move(error)));
    return Flow::stop;
  }
};

// Turns feature keys into the entries shown in a notice, one for each key and in the same order.
std::vector<availability::Requirement> requirements(i18n::Lang lang,
                                                    const std::vector<std::string>& keys) {
  std::vector<availability::Requirement> out;
  for (const auto& key : keys) out.push_back(availability::feature_requirement(lang, key));
  return out;
}

// Derives both availability verdicts from one flags answer. Sharing depends on the single key
// "station_sharing", while activation uses the wider set that station_missing_keys checks for the
// list page.
void take_station_flags(StationDetailLoad& load,
                        api::CallResult<std::vector<api::FeatureFlagView>> answer) {
  auto& d = load.data;
  // Must be read before the next line moves the answer away. It also keeps a failed call apart
  // from a successful one with no flags, since or_empty makes both an empty list.
  d.flags_unavailable = !answer;
  const auto flags = or_empty(std::move(answer));
  const auto sharing_keys = availability::missing_feature_keys(flags, "station_sharing");
  const auto activation_keys = station_missing_keys(flags);
  // Both conditions are needed: after a failed call the keys were worked out from an empty list,
  // so they alone cannot show that sharing is available.
  d.sharing_available = !d.flags_unavailable && sharing_keys.empty();
  d.sharing_requirements = requirements(load.lang, sharing_keys);
  d.activation_available = !d.flags_unavailable && activation_keys.empty();
  d.activation_requirements = requirements(load.lang, activation_keys);
}

// Wraps the term and its value in a div, the grouping HTML allows inside a dl, so a row can be
// styled as one unit. The result belongs inside a dl.
Node station_fact(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), h("dd").child(std::move(value))});
}

Node fact_panel(std::vector<Node> rows) {
  return h("section").cls("workbench-fact-panel").child(h("dl").children(std::move(rows)));
}

// The index links a panel to its tab button. Panel 3 gets the id "station-detail-panel-3" and is
// labelled by "station-detail-tab-3", and that button's aria-controls points back to the panel.
// Both sides format these ids separately, so they must change together.
Node panel(std::size_t index, std::vector<Node> children) {
  return h("section")
      .cls("station-detail-panel")
      .id(fmt::format("station-detail-panel-{}", index))
      .attr("role", "tabpanel")
      .attr("aria-labelledby", fmt::format("station-detail-tab-{}", index))
      .children(std::move(children));
}

// Joins platform and version: "linux" with "1.2" gives "linux · 1.2". Without a platform the
// unknown word takes its place and a version still follows it; without a version the separator is
// left out too.
std::string platform_text(const api::StationView& s, std::string_view unknown) {
  std::string out(s.platform ? *s.platform : std::string(unknown));
  if (s.version) out += fmt::format(" · {}", *s.version);
  return out;
}

}  // namespace

// Returns the future at once, while the sequence owns the calls, the id and the promise. Callback
// results that return Flow can end the load; the ones that return nothing store what they got and
// let it go on.
CallFuture<StationDetailData> load_station_detail(StationCalls calls, std::string id,
                                                  i18n::Lang lang) {
  auto [promise, future] = make_promise<api::CallResult<StationDetailData>>();
  // The token has to be taken here, because the promise is moved into the load state on the next
  // line.
  const CancelToken waiting = promise.cancel_token();
  // The values follow the field order of StationDetailLoad; the two empty braces are data and
  // chambers.
  Sequence(StationDetailLoad{std::move(calls), std::move(id), lang, std::move(promise), {}, {}},
           waiting)
      .call([](StationDetailLoad& l) { return l.calls.get_station(l.id); },
            [](StationDetailLoad& l, api::CallResult<api::StationView> station) {
              // Without the Station there is nothing to show, so the error ends the load and
              // becomes the page's error.
              if (!station) return l.fail(std::move(station.error()));
              l.data.station = std::move(*station);
              return Flow::next;
            })
      .call([](StationDetailLoad& l) { return l.calls.list_chambers(l.id); },
            [](StationDetailLoad& l, api::CallResult<std::vector<api::ChamberView>> chambers) {
              if (!chambers) return l.fail(std::move(chambers.error()));
              // Kept aside for now, because data.chambers pairs a Chamber with grants that have
              // not been fetched yet.
              l.chambers = std::move(*chambers);
              return Flow::next;
            })
      .call(
          [](StationDetailLoad& l) { return l.calls.station_grants(l.data.station.id); },
          [](StationDetailLoad& l, api::CallResult<std::vector<api::EnvironmentGrantView>> grants) {
            // A failed call gives an empty list, so missing grants do not keep the rest of the
            // page from opening.
            l.data.station_grants = or_empty(std::move(grants));
          })
      .each([](StationDetailLoad& l) { return l.chambers.size(); },
            [](StationDetailLoad& l, std::size_t i) {
              // Reads the id while the Chamber is still in the list; the answer callback below
              // moves it out.
              return l.calls.chamber_grants(l.chambers[i].id);
            },
            [](StationDetailLoad& l, std::size_t i,
               api::CallResult<std::vector<api::EnvironmentGrantView>> answer) {
              // Moves element i out but leaves the vector's size alone, so the count given to each
              // stays right. A failed call pairs the Chamber with an empty grant list instead of
              // dropping the Chamber.
              l.data.chambers.emplace_back(std::move(l.chambers[i]), or_empty(std::move(answer)));
            })
      .call([](StationDetailLoad& l) { return l.calls.list_members(); },
            [](StationDetailLoad& l, api::CallResult<std::vector<api::MemberView>> answer) {
              l.data.members = or_empty(std::move(answer));
            })
      .call([](StationDetailLoad& l) { return l.calls.feature_flags(); }, take_station_flags)
      .run([](StationDetailLoad& l) { l.promise.resolve(std::move(l.data)); });
  // A structured binding is not moved implicitly on return, so the move is written out.
  return std::move(future);
}

std::string station_deep_link(std::string_view station_id) {
  return fmt::format("tarno://stations/{}", station_id);
}

// Serves the keyboard handler of the tab list. A key added here must also go into that list's
// prevent::keys, or the browser's own reaction, such as scrolling on Home, happens as well.
std::optional<std::size_t> station_tab_after_key(std::string_view key, std::size_t from) {
  // Adding the count before subtracting keeps the unsigned value from dropping below zero. From
  // tab 0 this gives (0 + 6 - 1) % 6 = 5, the last tab; ArrowRight from 5 gives 6 % 6 = 0.
  if (key == "ArrowLeft") return (from + kTabCount - 1) % kTabCount;
  if (key == "ArrowRight") return (from + 1) % kTabCount;
  if (key == "Home") return 0;
  if (key == "End") return kTabCount - 1;
  return std::nullopt;
}

// Renders one of three contents: a status line, a load error with a retry, or the full page. The
// use_ calls all come before the early return that suspends, so renders run them in the same order
// whichever branch follows.
Node station_detail_workbench(Scope& cx, const StationDetailWorkbenchProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, wc::TABLE);
  const auto& own = i18n::copy_for(lang, sc::TABLE);
  const auto& glossary_copy = i18n::copy_for(lang, glossary::TABLE);
  const StationCalls calls = use_station_calls(cx);
  // This signal and the next two are shared with the lifecycle buttons through LifecycleCells.
  // They live here so that the page can show action_error as an alert above the command bar.
  auto pending_action = use_signal(cx, std::string());
  auto action_error = use_signal(cx, std::optional<std::string>{});
  auto stop_armed = use_signal(cx, false);
  // An index into the labels and the switch below, in the range 0 to 5.
  auto active_tab = use_signal(cx, std::size_t{0});
  // The loader calls refresh() just to read the counter: that read ties the resource to it, so an
  // increment runs the load again. The calls, id and language are captured by value because the
  // loader outlives this render.
  auto loaded = use_resource(cx, deps(p.id), [calls, id = p.id, lang, refresh = p.refresh] {
    (void)refresh();
    return load_station_detail(calls, id, lang);
  });
  const bool is_admin = use_can_manage(cx);

  // Only the first load waits behind the frame's placeholder: a reload keeps
  // the last view, so a panel's own state (an error, a selection) survives it.
  if (!loaded.ready() && loaded.loading()) return suspend(cx);

  Node content;
  // Reached when the resource has no value and no load is running either, since a first load in
  // progress has already returned above.
  if (!loaded.ready()) {
    content = h("div")
                  .cls("workbench-loading")
                  .attr("role", "status")
                  .attr("aria-live", "polite")
                  .child(std::string(copy[wc::loading]));
  } else if (const auto& result = *loaded.get(); !result) {
    // The retry goes through the counter the loader reads, so it is an ordinary reload. peek takes
    // the current value without making the handler depend on it.
    content = LoadError({error_text(result.error()),
                         [refresh = p.refresh](const Event&) { refresh.set(refresh.peek() + 1); }});
  } else {
    // d and s refer to the value held by the resource and serve this render. Whatever outlives it,
    // such as the sharing panel's props, gets copies.
    const StationDetailData& d = *result;
    const auto& s = d.station;
    const std::string link = station_deep_link(s.id);
    // Used for two badges: the one in the command bar and the one in the availability panel. The
    // second shows availability_mode as its text but still takes its class from the operational
    // state.
    const std::string state_word(state_class(s.operational_state));
    // Bundles the signals the lifecycle buttons work on, with the refresh counter they can use to
    // ask for a reload.
    const LifecycleCells cells{pending_action, action_error, stop_armed, p.refresh};

    // Builds a new node per call, as several tabs place this section. It captures by reference and
    // so must be called during this render, not from a handler.
    const auto local_management = [&] {
      return h("section")
          .cls("workbench-local-management")
          .children({
              h("div").children({
                  h("h2").child(std::string(own[sc::managed_here])),
                  h("p").child(std::string(own[sc::managed_hint])),
              }),
              h("a")
                  .cls("btn-c")
                  .attr("href", link)
                  .child(std::string(own[sc::open_desktop_controls])),
          });
    };

    // The state badge comes first; the lifecycle buttons are appended after it.
    std::vector<Node> bar{h("span")
                              .cls(fmt::format("workbench-state {}", state_word))
                              .child(readable_token(s.operational_state))};
    for (auto& button : lifecycle_command_buttons(cx, lang, calls, p.id, d, cells))
      bar.push_back(std::move(button));

    // The order must match the case numbers of the switch below: the sharing label stands at index
    // 3 because case 3 builds the sharing panel.
    const std::array<std::string, kTabCount> labels{
        std::string(own[sc::overview]),
        std::string(own[sc::chambers]),
        std::string(copy[wc::capabilities]),
        std::string(own[sc::sharing]),
        std::string(glossary_copy[glossary::approval_needed]),
        std::string(own[sc::security])};
    // Reading the signal during render makes the page render again when the tab changes.
    const std::size_t active = active_tab();
    std::vector<Node> tabs;
    for (std::size_t i = 0; i < kTabCount; ++i) {
      El tab = h("button");
      tab.attr("type", "button").attr("role", "tab").id(fmt::format("station-detail-tab-{}", i));
      if (i == active) tab.cls("active");
      // Leaves one tab in the Tab key's order. The others have -1 and are reached with the arrow
      // keys, Home and End, as is usual for a tablist.
      tab.attr("tabindex", i == active ? "0" : "-1")
          .attr("aria-selected", i == active ? "true" : "false")
          .attr("aria-controls", fmt::format("station-detail-panel-{}", i))
          .on_click([active_tab, i](const Event&) { active_tab.set(i); });
      tabs.push_back(std::move(tab).child(labels[i]));
    }

    Node shown;
    switch (active) {
      case 0: {
        // The data mode is always listed; configuration, hash and creation time are added when the
        // Station has an active availability record.
        std::vector<Node> availability_rows{
            station_fact(own[sc::data_mode], text(readable_token(s.data_mode)))};
        if (const auto& a = s.active_availability) {
          availability_rows.push_back(
              station_fact(own[sc::configuration], text(fmt::format("v{}", a->policy_revision))));
          // Shows a shortened hash and keeps the full one in the title attribute, where it can
          // still be read.
          availability_rows.push_back(station_fact(
              copy[wc::hash],
              h("code").attr("title", a->policy_hash).child(short_form(a->policy_hash))));
          availability_rows.push_back(station_fact(
              copy[wc::created], h("time").attr("datetime", a->attested_at).child(a->attested_at)));
        }
        shown = panel(
            0,
            {
                fact_panel({
                    station_fact(copy[wc::status], text(readable_token(s.operational_state))),
                    station_fact(copy[wc::protocol], text(fmt::format("v{}", s.protocol_version))),
                    station_fact(copy[wc::expected_platform],
                                 text(platform_text(s, own[sc::unknown]))),
                    station_fact(
                        own[sc::last_seen],
                        text(s.last_seen_at ? *s.last_seen_at : std::string(own[sc::never]))),
                }),
                h("section")
                    .cls("station-availability-panel")
                    .children({
                        h("header").children({
                            h("h2").child(std::string(own[sc::availability])),
                            h("span")
                                .cls(fmt::format("workbench-state {}", state_word))
                                .child(readable_token(s.availability_mode)),
                        }),
                        h("dl").children(std::move(availability_rows)),
                    }),
            });
        break;
      }
      case 1: {
        // The empty panel carries its own link to the desktop app, so the local management section
        // is left out here.
        if (d.chambers.empty()) {
          shown = panel(1, {EmptyPanel({std::string(own[sc::no_chambers]),
                                        std::string(own[sc::no_chambers_hint]),
                                        h("a")
                                            .cls("btn-c pri")
                                            .attr("href", link)
                                            .child(std::string(own[sc::open_desktop_controls]))})});
        } else {
          std::vector<Node> cards;
          // Ignores the grants half of the pair; those lists are loaded for the sharing panel. The
          // Chamber's id is the card's key.
          for (const auto& [chamber, grants] : d.chambers)
            cards.push_back(ChamberCard(chamber, chamber.id));
          shown = panel(1, {h("section")
                                .cls("workbench-card-grid compact")
                                .attr("aria-label", std::string(own[sc::chambers]))
                                .children(std::move(cards)),
                            local_management()});
        }
        break;
      }
      case 2: {
        // Built by hand instead of with station_fact, which would wrap the value in a second dd.
        El tokens = h("dd");
        tokens.cls("workbench-token-list");
        if (s.capabilities.empty()) {
          tokens.child(h("span").child(std::string(own[sc::unknown])));
        } else {
          for (const auto& c : s.capabilities) tokens.child(h("code").child(c));
        }
        shown = panel(
            2,
            {
                fact_panel({
                    h("div").children(
                        {h("dt").child(std::string(copy[wc::capabilities])), std::move(tokens)}),
                    station_fact(copy[wc::protocol], text(fmt::format("v{}", s.protocol_version))),
                    station_fact(own[sc::configuration],
                                 text(fmt::format("v{}", s.config_revision))),
                }),
                local_management(),
            });
        break;
      }
      case 3: {
        Node body;
        // Ownership is checked before the flags. Someone who does not own the Station therefore
        // gets the plain description, never the controls or the notice about missing settings.
        if (!s.owned) {
          body = EmptyPanel({std::string(own[sc::sharing]),
                             std::string(own[sc::sharing_description]), std::nullopt});
        } else if (d.sharing_available) {
          body = StationSharingPanel({s, d.station_grants, d.chambers, d.members, p.refresh});
        } else {
          // The notice gets the missing settings and also flags_unavailable, so it can tell a
          // failed flags call from settings that are switched off.
          body = component(
              feature_unavailable_notice,
              FeatureUnavailableNoticeProps{"station-sharing-unavailable", d.sharing_requirements,
                                            is_admin, d.flags_unavailable});
        }
        shown = panel(3, {std::move(body)});
        break;
      }
      // Lists no approvals itself: it explains the term and links to the activity page.
      case 4:
        shown =
            panel(4, {EmptyPanel({std::string(glossary_copy[glossary::approval_needed]),
                                  std::string(glossary_copy[glossary::gate_definition]),
                                  console::app_link(cx, "/chat/app/activity")
                                      .cls("btn-c pri")
                                      .child(std::string(glossary_copy[glossary::activity]))})});
        break;
      // Serves index 5, the security tab. As the default it also guarantees that shown is filled
      // whatever the index is.
      default:
        shown = panel(
            5, {
                   fact_panel({
                       station_fact(own[sc::credential], text(readable_token(s.credential_state))),
                       station_fact(own[sc::device_key],
                                    text(s.has_public_key ? fmt::format("v{}", s.public_key_version)
                                                          : std::string(own[sc::unknown]))),
                       station_fact(own[sc::configuration],
                                    text(fmt::format("v{}", s.config_revision))),
                       station_fact(own[sc::data_mode], text(readable_token(s.data_mode))),
                   }),
                   local_management(),
               });
        break;
    }

    // Stays an empty node when there is no error; it takes its place in the fragment either way.
    Node alert;
    if (const auto& e = action_error(); e)
      alert = h("div").cls("workbench-notice error").attr("role", "alert").child(*e);
    content = fragment({
        PageHeader({s.name, std::string(own[sc::detail_description]), std::nullopt}),
        alert,
        h("section")
            .cls("station-command-bar")
            .attr("aria-label", std::string(copy[wc::status]))
            .children(std::move(bar)),
        activation_notice(d, is_admin),
        h("div")
            .cls("workbench-tabbar station-detail-tabs")
            .attr("role", "tablist")
            .attr("aria-label", std::string(copy[wc::station_view]))
            .on_keydown(
                [&cx, active_tab](const Event& e) {
                  // peek reads the tab at the moment of the key press, so quick repeated presses
                  // count from the latest tab and not from the one last rendered.
                  const auto next = station_tab_after_key(e.key, active_tab.peek());
                  if (!next) return;
                  active_tab.set(*next);
                  // Setting the signal changes the tabindex values but does not move the focus, so
                  // a script does it. All tab buttons are in the page at all times, and one with
                  // tabindex -1 can still be focused by script.
                  run_script(
                      cx, fmt::format("document.getElementById('station-detail-tab-{}')?.focus();",
                                      *next));
                },
                prevent::keys({"ArrowLeft", "ArrowRight", "Home", "End"}))
            .children(std::move(tabs)),
        std::move(shown),
    });
  }

  // The back link stands outside content, so it is there during the status line and after a failed
  // load too.
  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .children({
          console::app_link(cx, "/chat/app/stations")
              .cls("workbench-back")
              .child(fmt::format("← {}", copy[wc::back])),
          std::move(content),
      });
}

}  // namespace tarno::ui::chat
