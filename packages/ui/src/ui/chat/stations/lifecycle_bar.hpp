#pragma once

// The owner's lifecycle commands of a Station (activate, pause, drain, stop)
// with the two-click Stop, and the notice that says why activation is not
// possible. The service decides what a command does; the page only sends it
// and loads the Station again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/stations/station_detail.hpp"

namespace tarno::ui::chat {

struct LifecycleButtons {
  bool activate = false;
  bool pause_drain = false;
  bool stop = false;
  bool operator==(const LifecycleButtons&) const = default;
};
// The buttons an owner gets in `operational_state`.
LifecycleButtons lifecycle_buttons(std::string_view operational_state);

// The cells of the detail page that the bar drives.
struct LifecycleCells {
  reactive::Signal<std::string> pending_action;
  reactive::Signal<std::optional<std::string>> action_error;
  reactive::Signal<bool> stop_armed;
  reactive::Signal<std::uint64_t> refresh;
};

// One command at a time: drops `action` while another is in flight.
void run_station_command(reactive::Scope& cx, const StationCalls& calls, std::string station_id,
                         LifecycleCells cells, std::string action);

// The buttons after the state label (nothing for someone who does not own
// the Station).
std::vector<reactive::Node> lifecycle_command_buttons(reactive::Scope& cx, i18n::Lang lang,
                                                      const StationCalls& calls,
                                                      const std::string& station_id,
                                                      const StationDetailData& data,
                                                      LifecycleCells cells);

// The activation notice between the command bar and the tabs, or nothing.
reactive::Node activation_notice(const StationDetailData& data, bool is_admin);

}  // namespace tarno::ui::chat
