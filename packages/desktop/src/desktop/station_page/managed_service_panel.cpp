/*
 * Turns the latest service snapshot and a few page flags into the background availability card and
 * a matching badge for use outside it. Both components reduce their props to a label and a state
 * token through the same rules, so they describe a given snapshot alike. No state of its own is
 * kept here: the card picks its buttons from the props on each render, and a click only runs the
 * callback it was handed.
 */
#include "desktop/station_page/managed_service_panel.hpp"

#include <string>
#include <vector>

#include "reactive/event.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
using station::managed_service::ServiceRecordState;
using PlatformState = station::platform_service::PlatformServiceState;

// The rows overlap, so their order decides the result. A required Windows helper hides whatever
// the snapshot says, and a Failed or Removed record outranks the platform state: a Failed record
// on a Running platform gives "refuse", not "pass".
ServiceStateView service_state_view(const station_copy::ManagedServiceCopy& copy,
                                    bool service_chosen, bool windows_helper_required,
                                    const std::optional<ManagedServiceSnapshot>& snapshot) {
  if (!service_chosen) return {copy.service_not_installed, "mute"};
  if (windows_helper_required) return {copy.service_windows_helper, "hold"};
  if (!snapshot) return {copy.service_unchecked, "mute"};
  if (snapshot->record_state == ServiceRecordState::Failed)
    return {copy.service_needs_attention, "refuse"};
  if (snapshot->record_state == ServiceRecordState::Removed)
    return {copy.service_not_installed, "mute"};
  switch (snapshot->platform_state) {
    // A service that was chosen but is missing from the platform gets "refuse", while the
    // not-chosen and Removed rows above show the same label as "mute".
    case PlatformState::NotInstalled:
      return {copy.service_not_installed, "refuse"};
    case PlatformState::Installed:
      return {copy.service_installed, "hold"};
    case PlatformState::Running:
      return {copy.service_running, "pass"};
    case PlatformState::Drifted:
      return {copy.service_repair_required, "refuse"};
    // Leaves the switch for the attention result below. With no default case, a compiler can warn
    // when a new platform state is not handled.
    case PlatformState::Failed:
      break;
  }
  return {copy.service_needs_attention, "refuse"};
}

bool repair_offered(const std::optional<ManagedServiceSnapshot>& snapshot) {
  if (!snapshot) return false;
  const auto record = snapshot->record_state;
  // Has to come before the platform checks: a Starting record with a NotInstalled platform would
  // otherwise return true below and offer Repair in the middle of an operation.
  if (record == ServiceRecordState::Removing || record == ServiceRecordState::Starting)
    return false;
  return record == ServiceRecordState::Failed ||
         snapshot->platform_state == PlatformState::NotInstalled ||
         snapshot->platform_state == PlatformState::Drifted ||
         snapshot->platform_state == PlatformState::Failed;
}

namespace {

// The "status" role lets assistive technology announce a changed label. The mark is hidden from it
// because it holds no text.
Node state_badge(const ServiceStateView& view) {
  return h("span")
      .cls("station-state " + std::string(view.token))
      .attr("role", "status")
      .children({h("span").cls("station-state-mark").attr("aria-hidden", "true"),
                 text(std::string(view.label))});
}

// The explicit "button" type keeps a click from submitting a surrounding form. The callback is
// captured by copy, since the handler runs after this function and its reference parameter are
// gone.
Node action(std::string cls, std::string_view label, bool busy, const Callback<>& on_click) {
  return h("button")
      .cls(std::move(cls))
      .attr("type", "button")
      .flag("disabled", busy)
      .on_click([on_click](const Event&) { on_click(); })
      .child(std::string(label));
}

}  // namespace

Node ManagedServicePanel(Scope& cx, const ManagedServicePanelProps& p) {
  const auto& copy = ui::i18n::copy_for(ui::i18n::use_lang(cx), station_copy::MANAGED);
  // Swaps in the working text while busy. Cancel and the first Remove button do not go through it
  // and keep their labels, though they are disabled like the rest.
  const auto working = [&](std::string_view label) {
    return p.busy ? copy.service_working : label;
  };
  // An open removal confirmation replaces the usual buttons, even when the Windows helper is
  // required. With the helper required and no confirmation open, this node stays as constructed
  // and the card has no buttons.
  Node actions;
  if (p.confirm_remove) {
    actions = h("div")
                  .cls("station-service-confirm")
                  .attr("role", "alert")
                  .children({
                      h("strong").child(std::string(copy.service_confirm_removal)),
                      h("p").child(std::string(copy.service_removal_note)),
                      h("div").cls("station-actions").children({
                          action("btn-c", copy.service_cancel, p.busy, p.on_cancel_remove),
                          action("btn-c danger", working(copy.service_confirm_removal), p.busy,
                                 p.on_confirm_remove),
                      }),
                  });
  } else if (!p.windows_helper_required) {
    std::vector<Node> buttons;
    if (!p.service_chosen) {
      buttons.push_back(
          action("btn-c pri", working(copy.service_install), p.busy, p.on_install));
    } else {
      buttons.push_back(action("btn-c", working(copy.service_refresh), p.busy, p.on_refresh));
      if (repair_offered(p.snapshot))
        buttons.push_back(
            action("btn-c pri", working(copy.service_repair), p.busy, p.on_repair));
      buttons.push_back(
          action("btn-c danger", copy.service_remove, p.busy, p.on_request_remove));
    }
    actions = h("div").cls("station-actions station-service-actions").children(std::move(buttons));
  }
  const auto view =
      service_state_view(copy, p.service_chosen, p.windows_helper_required, p.snapshot);
  return h("section")
      .cls("station-service card")
      .attr("aria-label", std::string(copy.service_title))
      .children({
          h("div")
              .cls("station-service-copy")
              .children({
                  h("div")
                      .cls("station-card-head")
                      .children({
                          h("div").child(h("h2").child(std::string(copy.service_title))),
                          state_badge(view),
                      }),
                  h("p").child(std::string(copy.service_intro)),
              }),
          std::move(actions),
      });
}

Node ManagedServiceStateTag(Scope& cx, const ManagedServiceStateTagProps& p) {
  const auto& copy = ui::i18n::copy_for(ui::i18n::use_lang(cx), station_copy::MANAGED);
  return state_badge(service_state_view(copy, true, p.windows_helper_required, p.snapshot));
}

}  // namespace tarno::desktop::station_page
