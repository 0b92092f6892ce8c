#pragma once

// One cycle of the alert poll: the pending assigned Gates and the Passages, compared with what
// the previous successful cycle saw. The first cycle only records; afterwards a newly seen Gate
// and a Passage that moved into one of four states raise one alert, the Passage's winning.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "core/domain/identifiers.hpp"
#include "desktop/desktop_intent/intent.hpp"
#include "desktop/notifications/notification_context.hpp"

namespace tarno::desktop::notifications {

struct PollMemory {
  std::optional<std::set<core::GateId>> known_gates;
  std::optional<std::map<core::PassageId, std::string>> known_passages;
};

// A pending Gate with a parsable, non-nil id, binding Passage id and action hash.
std::optional<desktop_intent::GateApprovalIntent> gate_intent(const api::GateView& gate);

// Compares the lists with `memory`, then remembers them; the alert to raise, if any.
std::optional<InAppAlert> poll_cycle(PollMemory& memory, const std::vector<api::PassageView>& passages,
                                     const std::vector<api::GateView>& gates);

}  // namespace tarno::desktop::notifications
