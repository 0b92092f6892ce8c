#pragma once

// The schedule of a Passage scheduled for later: its state, start range,
// Station policy, integrity hash and revision history, and a two-step
// "Cancel schedule" while it can still be withdrawn. Displays only; the
// page's callback sends the cancellation.

#include <cstdint>
#include <string>

#include "api/records/schedule.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct PassageSchedulePanelProps {
  api::PassageScheduleOverviewView schedule;
  std::string passage_state;
  bool busy = false;  // the page's action_busy
  reactive::Callback<std::uint32_t, std::string> cancel_schedule;
  bool operator==(const PassageSchedulePanelProps&) const = default;
};
reactive::Node passage_schedule_panel(reactive::Scope& cx, const PassageSchedulePanelProps& p);
inline reactive::Node PassageSchedulePanel(PassageSchedulePanelProps p) {
  return reactive::component(passage_schedule_panel, std::move(p));
}

}  // namespace tarno::ui::chat
