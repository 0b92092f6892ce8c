/*
 * Draws the running Station's panel and its two state indicators. ActiveStation first walks the
 * Chambers to count the unpaused ones and gather their capabilities, then has chamber_entry build
 * a row for each, telling it whether it is the last active one, because that blocks the row's
 * pause and remove buttons. Clicks leave through the callbacks in the properties, with the
 * Chamber's id where one is concerned. The gauge and the badge both take their label from
 * state_words, so they show the same words for a state.
 */
#include "desktop/station_page/active_station.hpp"

#include <set>
#include <utility>

#include "desktop/station_page/station_page_copy.hpp"
#include "reactive/event.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
using station::LocalSharingMode;
using station::ReviewedChamber;
using station::StationState;
using ui::i18n::Lang;

namespace {

// Returns an El rather than a finished Node, so that callers can go on chaining a title or a click
// handler. The explicit type matters because an HTML button inside a form submits it by default.
El button(std::string classes, std::string_view label, bool disabled) {
  return std::move(h("button")
                       .cls(std::move(classes))
                       .attr("type", "button")
                       .flag("disabled", disabled)
                       .child(std::string(label)));
}

// OnlyMe leaves the switch and shares the final return with values outside the enumerators, so an
// unexpected mode is shown as only-me sharing. Without a default label, a compiler that warns
// about unhandled enumerators can point here when a mode is added.
std::string_view sharing_label(const station_copy::StationCopy& s, LocalSharingMode mode) {
  switch (mode) {
    case LocalSharingMode::SelectedPeople:
      return s.sharing_selected;
    case LocalSharingMode::Organisation:
      return s.sharing_organisation;
    case LocalSharingMode::OnlyMe:
      break;
  }
  return s.sharing_only_me;
}

// Standard takes the final return, as does a value the switch does not name. The label is drawn
// per Chamber from its own data_egress, not among the Station's facts.
std::string_view egress_label(const station_copy::StationCopy& s, core::DataEgressMode mode) {
  switch (mode) {
    case core::DataEgressMode::LocalFirst:
      return s.data_local_first;
    case core::DataEgressMode::Protected:
      return s.data_protected;
    case core::DataEgressMode::Standard:
      break;
  }
  return s.data_standard_summary;
}

// HTML allows a div to group a dt with its dd inside a dl, which is where ActiveStation puts these
// pairs.
Node station_fact(std::string_view term, std::string value) {
  return h("div").children({h("dt").child(std::string(term)), h("dd").child(std::move(value))});
}

// Collects the row in vectors because the paused tag, the folder list and the removal confirmation
// vary by Chamber. last_active comes from the caller, since one Chamber alone cannot tell how many
// others are unpaused.
Node chamber_entry(const ActiveStationProps& p, Lang lang, const ReviewedChamber& chamber,
                   bool last_active) {
  const auto& s = ui::i18n::copy_for(lang, station_copy::STATION);
  const auto& c = ui::i18n::copy_for(lang, station_copy::CHAMBER_MANAGEMENT);
  // The click handlers below capture this id and a copy of their callback instead of p or chamber,
  // which are references that may be gone by the time of a click.
  const auto id = chamber.id;
  // The reason put in the title of the pause and remove buttons, empty unless this is the last
  // active Chamber. While two Chambers are unpaused, either can be paused or removed; once one is
  // paused, the other gets this text and both of those buttons are disabled.
  const std::optional<std::string> keep_one =
      last_active ? std::optional<std::string>(std::string(c.chamber_last_active)) : std::nullopt;

  std::vector<Node> summary{
      h("strong").child(chamber.name),
      h("span").child(station_copy::selected_folder_count(lang, chamber.workspace_roots.size()) +
                      " · " +
                      station_copy::enabled_capability_count(lang, chamber.capabilities.size()))};
  if (chamber.paused)
    summary.push_back(h("span").cls("station-count").child(std::string(c.chamber_paused_tag)));
  summary.push_back(h("code").child(id.to_string()));

  // The summary goes in first because HTML expects it as the first child of details; the folder
  // paths follow, one per root. With no roots, only this heading is left.
  std::vector<Node> roots{h("summary").child(std::string(s.workspace_label) + ": " +
                                             std::string(s.review_folders_label))};
  for (const auto& root : chamber.workspace_roots) roots.push_back(h("code").child(root.string()));

  // Pause and resume are one button with one callback: the paused flag picks the label, but the
  // receiver gets just the id and has to work out the direction itself. A paused Chamber is not
  // passed as last active, so its resume and remove buttons are held back by busy alone.
  std::vector<Node> parts{
      h("div").cls("station-chamber-glyph").attr("aria-hidden", "true").child(h("span")),
      h("div").cls("station-chamber-summary").children(std::move(summary)),
      h("div").cls("station-chamber-policy").children({
          h("span").child(std::string(s.fact_data_handling) + ": " +
                          std::string(egress_label(s, chamber.data_egress))),
          button("btn-c", c.chamber_edit, p.busy)
              .on_click([on = p.on_edit, id](const Event&) { on(id); }),
          button("btn-c", chamber.paused ? c.chamber_resume : c.chamber_pause,
                 p.busy || last_active)
              .attr("title", keep_one)
              .on_click([on = p.on_toggle_pause, id](const Event&) { on(id); }),
          button("btn-c danger", c.chamber_remove, p.busy || last_active)
              .attr("title", keep_one)
              .on_click([on = p.on_request_remove, id](const Event&) { on(id); }),
      }),
      h("details").cls("station-chamber-roots").children(std::move(roots)),
  };
  // An empty optional equals no id, so no row shows the confirmation then. The row's remove button
  // only asks for this block; the removal itself is reported by the confirm button. Cancel stays
  // enabled while busy, so backing out does not have to wait for other work.
  if (p.confirm_remove_chamber == id)
    parts.push_back(
        h("div")
            .cls("station-chamber-remove-confirm")
            .attr("role", "group")
            .attr("aria-label", std::string(c.chamber_remove_heading))
            .children({
                h("div").children({h("strong").child(std::string(c.chamber_remove_heading)),
                                   h("p").child(std::string(c.chamber_remove_note))}),
                button("btn-c", c.chamber_cancel, false)
                    .on_click([on = p.on_cancel_remove](const Event&) { on(); }),
                button("btn-c danger", c.chamber_confirm_removal, p.busy)
                    .on_click([on = p.on_confirm_remove, id](const Event&) { on(id); }),
            }));
  // Keyed by id, so a row's identity does not depend on its name or its place in the list.
  return h("article")
      .key(id.to_string())
      .cls(chamber.paused ? "station-chamber-row paused" : "station-chamber-row")
      .children(std::move(parts));
}

}  // namespace

Node ActiveStation(Scope& cx, const ActiveStationProps& p) {
  const Lang lang = ui::i18n::use_lang(cx);
  const auto& s = ui::i18n::copy_for(lang, station_copy::STATION);
  const auto& c = ui::i18n::copy_for(lang, station_copy::CHAMBER_MANAGEMENT);

  // Both totals must be complete before a row or fact is drawn. The set counts a shared capability
  // once: Chambers with {a, b} and {b, c} show 2 each in their rows, while the Station's fact
  // shows 3. Paused Chambers add their capabilities too.
  std::size_t active = 0;
  std::set<std::string> capabilities;
  for (const auto& chamber : p.chambers) {
    if (!chamber.paused) ++active;
    capabilities.insert(chamber.capabilities.begin(), chamber.capabilities.end());
  }
  std::string sentence;
  // On wins over a message: its fixed text is shown even if the status carries one. In other
  // states the message is used, and without one the sentence stays empty, though its paragraph is
  // still drawn.
  if (p.status.state == StationState::On)
    sentence = std::string(s.active_status);
  else if (p.status.message)
    sentence = *p.status.message;

  std::vector<Node> chambers_card{
      h("div").cls("station-card-head").children({
          h("h2").child(std::string(s.chambers_heading)),
          button("btn-c", c.chamber_add, p.busy)
              .on_click([on = p.on_add](const Event&) { on(); }),
      })};
  // With three Chambers of which one is unpaused, only that one is passed true. With all of them
  // paused, active is 0 and no row is the last active one.
  for (const auto& chamber : p.chambers)
    chambers_card.push_back(chamber_entry(p, lang, chamber, !chamber.paused && active == 1));
  chambers_card.push_back(h("p").cls("station-owner-note").child(std::string(s.owner_note)));

  // The Chambers fact counts paused ones as well, so it can be higher than active. The gauge is
  // given the state alone, so its properties stay equal when only the status message changes.
  return h("section")
      .cls("station-active-grid")
      .attr("aria-label", std::string(s.active_label))
      .children({
          h("div")
              .cls("station-primary card")
              .children({
                  h("div")
                      .cls("station-card-head")
                      .children({
                          h("div").children(
                              {h("span").cls("station-label").child(std::string(s.this_computer)),
                               h("h2").child(p.station_name)}),
                          component(StationGauge, StationGaugeProps{p.status.state}),
                      }),
                  h("p").cls("station-status-copy").child(std::move(sentence)),
                  h("dl")
                      .cls("station-facts")
                      .children({
                          station_fact(s.fact_availability, p.availability_summary),
                          station_fact(s.fact_sharing,
                                       std::string(sharing_label(s, p.sharing_mode))),
                          station_fact(s.chambers_heading, std::to_string(p.chambers.size())),
                          station_fact(s.fact_sensitive_actions, std::string(s.gate_required)),
                          station_fact(s.fact_capabilities, station_copy::enabled_capability_count(
                                                                lang, capabilities.size())),
                      }),
                  h("div")
                      .cls("station-actions")
                      .child(button("btn-c danger", p.busy ? s.stopping_progress : s.pause_station,
                                    p.busy)
                                 .on_click([on = p.on_deactivate](const Event&) { on(); })),
              }),
          h("section").cls("station-chambers card").children(std::move(chambers_card)),
      });
}

namespace {

// The state's class word and its label in words.
std::pair<std::string_view, std::string_view> state_words(const station_copy::StationCopy& s,
                                                          StationState state) {
  // The first word is a CSS class and is not translated; the second is the label to show. Review,
  // starting and stopping share "hold", so only the label tells them apart. Off falls to the last
  // return, together with values outside the enumerators.
  switch (state) {
    case StationState::Off:
      break;
    case StationState::ReviewRequired:
      return {"hold", s.review_required};
    case StationState::Starting:
      return {"hold", s.state_starting};
    case StationState::On:
      return {"pass", s.state_on};
    case StationState::Stopping:
      return {"hold", s.state_stopping};
    case StationState::NeedsAttention:
      return {"refuse", s.state_needs_attention};
  }
  return {"mute", s.state_off};
}

}  // namespace

// The level alone does not say which state it is: its word stands beside it, under the gauge's
// label.
Node StationGauge(Scope& cx, const StationGaugeProps& p) {
  // Only the label is taken from state_words, because the level knows two heights: full for On and
  // 42% for every other state.
  const auto& s = ui::i18n::copy_for(ui::i18n::use_lang(cx), station_copy::STATION);
  return h("div")
      .cls("station-gauge")
      .attr("aria-label", std::string(s.service_state_label))
      .children({h("span")
                     .cls("station-gauge-level")
                     .style(p.state == StationState::On ? "height: 100%" : "height: 42%"),
                 h("span").cls("station-gauge-datum"),
                 h("span").cls("station-gauge-label").child(std::string(s.service_state_label)),
                 h("span")
                     .cls("station-gauge-state")
                     .child(std::string(state_words(s, p.state).second))});
}

// For On the class becomes "station-state pass". The mark is hidden from assistive technology, as
// the label beside it gives the state in words.
Node StationStateTag(Scope& cx, const StationStateTagProps& p) {
  const auto& s = ui::i18n::copy_for(ui::i18n::use_lang(cx), station_copy::STATION);
  const auto [word, label] = state_words(s, p.status.state);
  return h("span")
      .cls("station-state " + std::string(word))
      .children({h("span").cls("station-state-mark").attr("aria-hidden", "true"),
                 text(std::string(label))});
}

}  // namespace tarno::desktop::station_page
