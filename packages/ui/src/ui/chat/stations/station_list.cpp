/*
 * Renders the Stations page: a searchable grid of cards, or the page of one Station when an id is
 * selected. stations_workbench_page loads the list and the feature flags and owns the signals for
 * search, status filter, pairing dialog and reload. Filtering runs in plain functions over the
 * list already loaded, so typing sends no request. The reload counter also goes to the detail page
 * and the pairing dialog, so an increment there fetches the list again.
 */
#include "ui/chat/stations/station_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/stations/pairing_dialog.hpp"
#include "ui/chat/stations/station_calls.hpp"
#include "ui/chat/stations/station_detail.hpp"
#include "ui/chat/stations/stations_copy.hpp"
#include "ui/chat/workbench_card.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/text_case.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace sc = stations_copy;

// Merges the missing keys of all Station features, without repeats and in the order first found:
// {a, b} followed by {b, c} gives a, b, c. The detail page uses the same result to decide on
// activation. Callers must check separately that the flags were loaded at all.
std::vector<std::string> station_missing_keys(std::span<const api::FeatureFlagView> flags) {
  std::vector<std::string> out;
  for (const auto key : kStationFeatureKeys)
    for (auto& missing : availability::missing_feature_keys(flags, key))
      if (std::ranges::find(out, missing) == out.end()) out.push_back(std::move(missing));
  return out;
}

// Offers "all" first, then the states that occur in the list. Option values are the raw states,
// which visible_stations compares exactly; readable_token changes just the label.
std::vector<console::SearchOption> station_status_options(
    std::span<const api::StationView> stations, std::string all_label) {
  std::vector<console::SearchOption> out{console::SearchOption::make("all", std::move(all_label))};
  // The set removes duplicates and sorts, so the order of the options does not depend on the order
  // of the Stations: online, draining, online becomes draining, online.
  std::set<std::string> states;
  for (const auto& s : stations) states.insert(s.operational_state);
  for (const auto& state : states)
    out.push_back(console::SearchOption::make(state, readable_token(state)));
  return out;
}

namespace {

// Folds the haystack only. The needle must already be in lower case, or a capital letter in it
// would never match.
bool folded_contains(const std::string& haystack, const std::string& needle) {
  return console::to_lower_full(haystack).find(needle) != std::string::npos;
}

// One matching field is enough: name, raw operational state, platform, version or a capability. An
// absent platform or version is skipped.
bool matches_text(const api::StationView& s, const std::string& needle) {
  // An empty needle would be found in any text anyway; returning early saves folding the fields.
  if (needle.empty()) return true;
  if (folded_contains(s.name, needle) || folded_contains(s.operational_state, needle)) return true;
  if (s.platform && folded_contains(*s.platform, needle)) return true;
  if (s.version && folded_contains(*s.version, needle)) return true;
  return std::ranges::any_of(s.capabilities,
                             [&](const std::string& c) { return folded_contains(c, needle); });
}

}  // namespace

// A Station must pass both the text search and the status filter. The result holds copies in the
// original order and is empty when nothing matches.
std::vector<api::StationView> visible_stations(std::span<const api::StationView> stations,
                                               std::string_view search,
                                               std::string_view status_filter) {
  // Prepared once for the whole list: "  Linux " becomes "linux", and a search of nothing but
  // white space becomes empty and so matches everything.
  const std::string needle = console::to_lower_full(json::trim_unicode_white_space(search));
  std::vector<api::StationView> out;
  for (const auto& s : stations)
    if (matches_text(s, needle) && (status_filter == "all" || status_filter == s.operational_state))
      out.push_back(s);
  return out;
}

// The whole card is one link to the Station's page, with the facts inside it.
Node station_card(Scope& cx, const StationCardProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& own = i18n::use_copy(cx, sc::TABLE);
  const auto& s = p.station;
  // Follows the same rule as platform_text on the detail page: the unknown word replaces a missing
  // platform, and a version is appended in both cases. Change the two together to keep the texts
  // alike.
  std::string platform(s.platform ? *s.platform : std::string(own[sc::unknown]));
  if (s.version) platform += fmt::format(" · {}", *s.version);
  const auto fact = [](std::string_view label, std::string value) {
    return h("div").children({h("dt").child(std::string(label)), h("dd").child(std::move(value))});
  };
  return console::app_link(cx, fmt::format("/chat/app/stations/{}", s.id))
      .cls("workbench-card station-card")
      .children(workbench_card_body(
          h("h2").child(s.name), s.operational_state,
          {
              h("p")
                  .cls("workbench-kicker")
                  .child(std::string(own[s.owned ? sc::owner_controlled : sc::shared_with_you])),
              h("dl")
                  .cls("workbench-card-facts")
                  .children({
                      fact(copy[workbench_copy::protocol], fmt::format("v{}", s.protocol_version)),
                      fact(copy[workbench_copy::expected_platform], std::move(platform)),
                      fact(copy[workbench_copy::capabilities],
                           std::to_string(s.capabilities.size())),
                      fact(own[sc::last_seen],
                           s.last_seen_at ? *s.last_seen_at : std::string(own[sc::never])),
                  }),
          }));
}

// Waits for the list and the flags, then hands over to the detail page or builds the list view. A
// failed flags call does not hide the list; it disables connecting and shows a notice.
Node stations_workbench_page(Scope& cx, const StationsWorkbenchPageProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, workbench_copy::TABLE);
  const auto& own = i18n::copy_for(lang, sc::TABLE);
  const auto& glossary_copy = i18n::copy_for(lang, glossary::TABLE);
  const StationCalls calls = use_station_calls(cx);
  auto reload = use_signal(cx, std::uint64_t{0});
  auto pairing_open = use_signal(cx, false);
  auto search = use_signal(cx, std::string());
  auto status_filter = use_signal(cx, std::string("all"));
  // The loader reads reload so that an increment fetches the list again; the value itself is not
  // used.
  auto stations = use_resource(cx, [calls, reload] {
    (void)reload();
    return calls.list_stations();
  });
  // Reads no signal, so incrementing the reload counter does not fetch the flags again.
  auto flags = use_resource(cx, [calls] { return calls.feature_flags(); });
  const bool can_manage = use_can_manage(cx);

  // The first load waits behind the frame's placeholder; a reload keeps the
  // last list (and whatever the detail shows) in place until it lands.
  if (!stations.get() || !flags.ready()) return suspend(cx);

  const auto& flag_result = *flags.get();
  const bool flags_loaded = flag_result.has_value();
  // A failed answer is replaced by an empty span, so the code below needs no second path. The span
  // points into the resource's value and is used during this render alone.
  const std::span<const api::FeatureFlagView> flag_list =
      flags_loaded ? std::span<const api::FeatureFlagView>(*flag_result)
                   : std::span<const api::FeatureFlagView>();
  const auto missing_keys = station_missing_keys(flag_list);
  // The first test matters because after a failed call missing_keys comes from an empty list and
  // proves nothing about the real settings.
  const bool ready = flags_loaded && missing_keys.empty();

  // Comes after the hooks, so both views run the same ones, and before the list result is
  // examined, so a failed list does not keep a Station's page from opening.
  if (p.selected_station_id) return StationDetailWorkbench(*p.selected_station_id, reload);

  // Checks ready again in the handler, so opening the dialog does not rest on the disabled
  // attribute alone.
  const auto open_pairing = [ready, pairing_open](const Event&) {
    if (ready) pairing_open.set(true);
  };
  // Used in the page header and in the empty panel, which can show at the same time. The id is
  // optional so that the header's button alone carries it and it stays unique in the page.
  const auto connect_button = [&](std::optional<std::string> id) {
    El button = h("button");
    if (id) button.id(*id);
    button.cls("btn-c pri").attr("type", "button").flag("disabled", !ready);
    // Names the id given to the notice below, which is built under the same condition, so the
    // reference has a target whenever it is set.
    if (!ready) button.attr("aria-describedby", "station-pairing-unavailable");
    return Node(std::move(button).on_click(open_pairing).child(std::string(own[sc::connect])));
  };

  Node notice;
  if (!ready) {
    std::vector<availability::Requirement> requirements;
    for (const auto& key : missing_keys)
      requirements.push_back(availability::feature_requirement(lang, key));
    // The last value tells the notice that the flags could not be loaded, as opposed to loaded
    // with settings missing.
    notice = component(
        feature_unavailable_notice,
        FeatureUnavailableNoticeProps{"station-pairing-unavailable", std::move(requirements),
                                      can_manage, !flags_loaded});
  }

  Node body;
  const auto& list = *stations.get();
  // The resource holds a call result, so a completed load can still be an error; that case offers
  // a retry through the reload counter.
  if (!list) {
    body = LoadError(
        {error_text(list.error()), [reload](const Event&) { reload.set(reload.peek() + 1); }});
  } else if (list->empty()) {
    // The account has no Station at all, so the panel offers to connect one. A list that the
    // filters have emptied is handled further down and offers a reset instead.
    body = EmptyPanel({std::string(own[sc::no_stations]), std::string(own[sc::desktop_hint]),
                       connect_button(std::nullopt)});
  } else {
    // Reading both signals here makes the page render again on each change of the search or the
    // filter.
    const auto shown = visible_stations(*list, search(), status_filter());
    Node results;
    if (shown.empty()) {
      results =
          EmptyPanel({std::string(own[sc::no_stations]), std::string(own[sc::page_description]),
                      h("button")
                          .cls("btn-c pri")
                          .attr("type", "button")
                          .on_click([search, status_filter](const Event&) {
                            // Clears the search and the filter together, since either may be
                            // hiding the Stations. The list is not empty here, so at least one
                            // card appears afterwards.
                            search.set(std::string());
                            status_filter.set("all");
                          })
                          .child(std::string(own[sc::all]))});
    } else {
      std::vector<Node> cards;
      // The id serves as the key, so a card stays tied to its Station while filtering changes its
      // position.
      for (const auto& s : shown) cards.push_back(StationCard(s, s.id));
      results = h("section")
                    .cls("workbench-card-grid")
                    .attr("aria-label", std::string(glossary_copy[glossary::stations]))
                    .children(std::move(cards));
    }
    console::SearchSelectProps select;
    select.value = status_filter();
    // Built from the full list and not from shown; otherwise choosing one state would remove the
    // other states from the menu.
    select.options = station_status_options(*list, std::string(own[sc::all]));
    select.on_select = [status_filter](std::string value) { status_filter.set(std::move(value)); };
    select.aria_label = std::string(copy[workbench_copy::status]);
    select.select_style = true;
    body = fragment({
        h("div")
            .cls("workbench-filter-bar workbench-station-filters")
            .children({
                h("input")
                    .cls("cinput")
                    .attr("type", "search")
                    .attr("name", "station_search")
                    .attr("autocomplete", "off")
                    .attr("placeholder", std::string(own[sc::search]))
                    .attr("aria-label", std::string(own[sc::search]))
                    .value(search())
                    .on_input([search](const Event& e) { search.set(e.value); }),
                console::SearchSelect(std::move(select)),
            }),
        std::move(results),
    });
  }

  // The header, with its refresh and connect buttons, and the notice stay in place whether the
  // body is a list, an empty panel or an error. The dialog is shown while it is open and pairing
  // is ready, and it closes itself through the pairing_open signal it receives.
  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .children({
          PageHeader({std::string(glossary_copy[glossary::stations]),
                      std::string(own[sc::page_description]),
                      h("div")
                          .cls("workbench-header-actions")
                          .children({h("button")
                                         .cls("btn-c")
                                         .attr("type", "button")
                                         .on_click([reload](const Event&) {
                                           reload.set(reload.peek() + 1);
                                         })
                                         .child(std::string(copy[workbench_copy::refresh])),
                                     connect_button("connect-station-button")})}),
          notice,
          body,
          when(ready && pairing_open(), StationPairingDialog(pairing_open, reload)),
      });
}

}  // namespace tarno::ui::chat
