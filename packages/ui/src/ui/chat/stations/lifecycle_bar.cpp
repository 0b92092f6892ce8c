/*
 * Turns a Station's operational state into the command buttons its owner may press and sends the
 * chosen command. Building the buttons and sending a command share the cells passed in: the
 * pending action disables the buttons, and the answer either bumps the refresh counter or fills
 * the error. Stop needs two clicks, tracked in its own armed cell. The activation notice uses the
 * same state test as the activate button, so the two appear for the same states.
 */
#include "ui/chat/stations/lifecycle_bar.hpp"

#include <fmt/format.h>

#include "reactive/hooks.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/stations/stations_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace sc = stations_copy;

namespace {

// Shared by the button choice and the notice, so a state added here changes both together.
bool offers_activation(std::string_view state) {
  return state == "off" || state == "paused" || state == "offline";
}

}  // namespace

// "off" gives activate alone, "offline" gives activate and stop, and "busy" gives pause, drain and
// stop. A state not named here still gets stop, because only "off" withholds it.
LifecycleButtons lifecycle_buttons(std::string_view state) {
  return LifecycleButtons{
      .activate = offers_activation(state),
      .pause_drain = state == "busy" || state == "awaiting_approval" || state == "available",
      .stop = state != "off",
  };
}

void run_station_command(Scope& cx, const StationCalls& calls, std::string station_id,
                         LifecycleCells cells, std::string action) {
  // The pending cell is the lock: a non-empty action means a command is in flight. Reading it here
  // also stops a second click that arrives before the buttons are drawn as disabled.
  if (!cells.pending_action.peek().empty()) return;
  cells.pending_action.set(action);
  cells.action_error.set(std::nullopt);
  // The action was copied into the pending cell above, so it can be moved into the call now.
  spawn(cx, calls.lifecycle(std::move(station_id), std::move(action)),
        [cells](api::CallResult<api::StationView> answer) {
          // Success does not use the returned Station; it raises the counter, for example from 4
          // to 5, as the signal to load again. A failure leaves the counter alone and shows its
          // text.
          if (answer)
            cells.refresh.set(cells.refresh.peek() + 1);
          else
            cells.action_error.set(error_text(answer.error()));
          // Runs after both outcomes; without it the lock would stay set and later commands would
          // be dropped.
          cells.pending_action.set(std::string());
        });
}

std::vector<Node> lifecycle_command_buttons(Scope& cx, i18n::Lang lang, const StationCalls& calls,
                                            const std::string& station_id,
                                            const StationDetailData& data, LifecycleCells cells) {
  if (!data.station.owned) return {};
  const auto& copy = i18n::copy_for(lang, workbench_copy::TABLE);
  const auto& own = i18n::copy_for(lang, sc::TABLE);
  const auto shown = lifecycle_buttons(data.station.operational_state);
  const bool in_flight = !cells.pending_action().empty();
  // Makes one click handler per action. The handler runs after this function has returned, so it
  // holds copies of the calls, id and cells; only the scope is held by reference and must outlive
  // the buttons.
  const auto command = [&cx, calls, station_id, cells](std::string action) {
    return [&cx, calls, station_id, cells, action](const Event&) {
      run_station_command(cx, calls, station_id, cells, action);
    };
  };
  std::vector<Node> out;
  if (shown.activate) {
    El button = h("button");
    button.cls("btn-c pri").attr("type", "button").flag(
        "disabled", in_flight || !data.activation_available);
    // This id must stay equal to the one given to the notice in activation_notice, which is shown
    // under the same conditions as this attribute.
    if (!data.activation_available)
      button.attr("aria-describedby", "station-activation-unavailable");
    // Copied out because the handler must not keep a reference to data. The handler tests it as
    // well as the disabled flag.
    const bool available = data.activation_available;
    out.push_back(std::move(button)
                      .on_click([activate = command("activate"), available](const Event& e) {
                        if (available) activate(e);
                      })
                      .child(std::string(own[sc::activate])));
  }
  if (shown.pause_drain) {
    for (const auto& [action, label] : {std::pair{"pause", sc::pause}, std::pair{"drain", sc::drain}})
      out.push_back(h("button")
                        .cls("btn-c")
                        .attr("type", "button")
                        .flag("disabled", in_flight)
                        .on_click(command(action))
                        .child(std::string(own[label])));
  }
  if (shown.stop) {
    const bool armed = cells.stop_armed();
    const std::string stop_label(own[sc::stop]);
    out.push_back(
        h("button")
            .attr("type", "button")
            .cls(armed ? "btn-c danger armed" : "btn-c danger")
            .flag("disabled", in_flight)
            .on_click([&cx, stop = command("stop"), armed = cells.stop_armed](const Event& e) {
              // The handler reads the cell at click time, not the value drawn on the button. The
              // first click arms and the second disarms and sends, so the button is back to its
              // plain form once stop is on its way.
              if (armed.peek()) {
                armed.set(false);
                stop(e);
                return;
              }
              armed.set(true);
              // Each arming has its own timer, which disarms whatever happened since.
              spawn(cx, destructive_arm_delay(cx), [armed](Done) { armed.set(false); });
            })
            .child(armed ? fmt::format("{}: {}", copy[workbench_copy::confirm], stop_label)
                         : stop_label));
  }
  return out;
}

Node activation_notice(const StationDetailData& data, bool is_admin) {
  // Nothing is shown to a non-owner, when activation is possible, or in a state such as "busy"
  // that has no activate button to explain.
  if (!data.station.owned || data.activation_available ||
      !offers_activation(data.station.operational_state))
    return Node();
  return component(feature_unavailable_notice,
                   FeatureUnavailableNoticeProps{"station-activation-unavailable",
                                                 data.activation_requirements, is_admin,
                                                 data.flags_unavailable});
}

}  // namespace tarno::ui::chat
