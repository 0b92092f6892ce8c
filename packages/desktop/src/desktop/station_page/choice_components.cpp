/*
 * Turns option properties into labels, inputs and text, and writes a choice straight back into the
 * cell those properties carry. The three radio choices go through radio_option and differ in their
 * cell, their group name and how they explain being disabled. A radio card is chosen when its cell
 * equals its own value, so cards that share a cell need not know of each other. CapabilityChoice
 * builds its own checkbox with looser locking, while ChoiceRow, SetupHeading and
 * LockChamberProgress only draw.
 */
#include "desktop/station_page/choice_components.hpp"

#include <array>

#include "desktop/station_page/station_page_copy.hpp"
#include "reactive/event.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;

namespace {

// Disabled wins over chosen: a card that is both loses its selected look, though its radio input
// is still checked.
std::string choice_class(bool disabled, bool chosen) {
  if (disabled) return "station-choice disabled";
  return chosen ? "station-choice selected selectable" : "station-choice selectable";
}

Node mark() {
  return h("div").cls("station-choice-mark").attr("aria-hidden", "true");
}

// Copies both views into strings, so the nodes do not depend on the storage behind the properties.
Node title_block(std::string_view title, std::string_view detail) {
  return h("div").children(
      {h("strong").child(std::string(title)), h("span").child(std::string(detail))});
}

// A radio option: the label operates the input wherever it is clicked.
El radio_option(std::string_view name, bool chosen, bool disabled, EventHandler on_change,
                std::string_view title, std::string_view detail) {
  // HTML groups radio inputs by name, so the cards of one choice must share a name and different
  // choices must not.
  return std::move(h("label")
                       .cls(choice_class(disabled, chosen))
                       .attr("aria-disabled", disabled ? "true" : "false")
                       .children({h("input")
                                      .attr("type", "radio")
                                      .attr("name", std::string(name))
                                      .checked(chosen)
                                      .flag("disabled", disabled)
                                      .on_change(std::move(on_change)),
                                  mark(), title_block(title, detail)}));
}

Node badge(std::string text) {
  return h("span").cls("station-soon").child(std::move(text));
}

}  // namespace

// While the cell holds Protected, only a card with that mode is checked; picking a LocalFirst card
// writes LocalFirst, and the same comparison then favours that card. A disabled card carries the
// caller's own text as its badge.
Node DataChoice(Scope&, const DataChoiceProps& p) {
  const bool chosen = p.selected.read() == p.mode;
  auto option = radio_option(
      "station_data_mode", chosen, p.disabled,
      [selected = p.selected, mode = p.mode](const Event&) { selected.set(mode); }, p.title,
      p.detail);
  if (p.disabled) option.child(badge(p.unavailable));
  return option;
}

// Unlike the other two radio choices, a disabled card gets no badge here, only the lock and the
// disabled class.
Node SharingChoice(Scope&, const SharingChoiceProps& p) {
  return radio_option(
      "station_sharing_mode", p.selected.read() == p.mode, p.disabled,
      [selected = p.selected, mode = p.mode](const Event&) { selected.set(mode); }, p.title,
      p.detail);
}

// The cell is a bool, so two cards with opposite values cover it: the one with value false is
// chosen while the cell is false. The badge text is fixed, not given by the caller.
Node AvailabilityChoice(Scope& cx, const AvailabilityChoiceProps& p) {
  const auto& copy = ui::i18n::use_copy(cx, station_copy::STATION);
  auto option = radio_option(
      "station_availability_mode", p.selected.read() == p.value, p.disabled,
      [selected = p.selected, value = p.value](const Event&) { selected.set(value); }, p.title,
      p.detail);
  if (p.disabled) option.child(badge(std::string(copy.not_available_yet)));
  return option;
}

Node CapabilityChoice(Scope&, const CapabilityChoiceProps& p) {
  const bool on = p.enabled.read();
  // A switch that is on stays operable so that it can be turned off; the handler refuses to
  // turn a disabled one on.
  const bool locked = p.disabled && !on;
  // Follows p.disabled rather than locked. A disabled switch that is on therefore looks disabled
  // yet takes a click, while one that is off is locked as well.
  const std::string cls = p.disabled ? "station-capability disabled"
                          : on       ? "station-capability selected"
                                     : "station-capability";
  auto meta = h("div").cls("station-capability-meta").child(h("small").child(std::string(p.risk)));
  // An empty status adds no element; otherwise the status role lets assistive technology announce
  // the text.
  if (!p.status.empty()) meta.child(h("small").attr("role", "status").child(p.status));
  return h("label")
      .cls(cls)
      .attr("aria-disabled", p.disabled ? "true" : "false")
      .children({h("input")
                     .attr("type", "checkbox")
                     .attr("name", "station_capability")
                     .attr("value", std::string(p.title))
                     .checked(on)
                     .flag("disabled", locked)
                     .on_change([enabled = p.enabled, disabled = p.disabled](const Event& e) {
                       // The lock alone is not enough: once a disabled switch has been turned off,
                       // its input stays operable until it is drawn again, and a second click in
                       // between arrives here with e.checked true.
                       if (disabled && e.checked) return;
                       enabled.set(e.checked);
                     }),
                 h("span").cls("station-capability-mark").attr("aria-hidden", "true"),
                 title_block(p.title, p.detail), std::move(meta)});
}

// Has no input and no handler, so selected is simply what the caller passes. Being disabled shows
// in aria-disabled and the badge, not in the class.
Node ChoiceRow(Scope& cx, const ChoiceRowProps& p) {
  const auto& copy = ui::i18n::use_copy(cx, station_copy::STATION);
  auto row = h("div")
                 .cls(p.selected ? "station-choice selected" : "station-choice")
                 .attr("aria-disabled", p.disabled ? "true" : "false")
                 .children({mark(), title_block(p.title, p.detail)});
  if (p.disabled) row.child(badge(std::string(copy.not_available_yet)));
  return row;
}

Node SetupHeading(Scope&, const SetupHeadingProps& p) {
  return h("div")
      .cls("station-step-head")
      .children({h("h2").child(std::string(p.title)), h("p").child(std::string(p.detail))});
}

Node LockChamberProgress(Scope& cx, const LockChamberProgressProps& p) {
  const auto& copy = ui::i18n::use_copy(cx, station_copy::STATION);
  // The order must follow SetupStep, whose numeric value is used as the index. One label too many
  // would not compile, but one too few would leave an empty view at the end and draw a blank step.
  const std::array<std::string_view, kSetupSteps> labels{
      copy.step_name,    copy.step_chamber,      copy.step_capabilities, copy.step_data,
      copy.step_sharing, copy.step_availability, copy.step_review};
  const auto current = static_cast<std::size_t>(p.current);
  std::vector<Node> items;
  // With current at 2, items 0 and 1 are complete, 2 is current and the later ones get an empty
  // class. Complete thus means placed before the current step; the step's contents are not looked
  // at.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto item = h("li").cls(i == current ? "current" : i < current ? "complete" : "");
    if (i == current) item.attr("aria-current", "step");
    item.children({h("span").cls("station-progress-lock").attr("aria-hidden", "true").child(h("i")),
                   h("span").child(std::string(labels[i]))});
    items.push_back(std::move(item));
  }
  return h("ol")
      .cls("station-progress")
      .attr("aria-label", std::string(copy.setup_progress_label))
      .children(std::move(items));
}

}  // namespace tarno::desktop::station_page
