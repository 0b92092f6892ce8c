/*
 * Turns two service lists into at most one alert by comparing them with the memory of the cycle
 * before. The lists are first reduced to maps keyed by parsed ids, which leaves out entries that
 * cannot be used. New Gates are looked for first, then changed Passages, and finally the memory is
 * replaced by what this cycle saw.
 */
#include "desktop/notifications/alert_poll.hpp"

#include <nlohmann/json.hpp>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"

namespace tarno::desktop::notifications {

namespace {

// The result points into `tree` and is valid only as long as the tree is; a missing value and one
// that is not a string both give null.
const std::string* text_at(const nlohmann::json& tree, std::string_view pointer) {
  const nlohmann::json* value = json::find_pointer(tree, pointer);
  if (value == nullptr || !value->is_string()) return nullptr;
  return value->get_ptr<const std::string*>();
}

template <class Id>
std::optional<Id> non_nil(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  auto id = Id::from_str(*text);
  if (!id || id->is_nil()) return std::nullopt;
  return *id;
}

// Other states give no alert, though poll_cycle still remembers them.
std::optional<InAppAlertKind> passage_alert_kind(const std::string& state) {
  if (state == "awaiting_approval") return InAppAlertKind::PassageAttention;
  if (state == "sealed" || state == "failed" || state == "cancelled") {
    return InAppAlertKind::PassageChanged;
  }
  return std::nullopt;
}

}  // namespace

std::optional<desktop_intent::GateApprovalIntent> gate_intent(const api::GateView& gate) {
  const nlohmann::json& tree = gate.gate.tree();
  if (!tree.is_object()) return std::nullopt;
  const std::string* status = text_at(tree, "/status");
  if (status == nullptr || *status != "pending") return std::nullopt;
  const auto gate_id = non_nil<core::GateId>(text_at(tree, "/id"));
  const auto passage_id = non_nil<core::PassageId>(text_at(tree, "/binding/passage_id"));
  const std::string* hash_text = text_at(tree, "/binding/action_hash");
  if (!gate_id || !passage_id || hash_text == nullptr) return std::nullopt;
  auto hash = core::ContentHash::from_hex(*hash_text);
  if (!hash) return std::nullopt;
  return desktop_intent::GateApprovalIntent{*gate_id, *passage_id, *hash};
}

std::optional<InAppAlert> poll_cycle(PollMemory& memory, const std::vector<api::PassageView>& passages,
                                     const std::vector<api::GateView>& gates) {
  // Ordered by id, so when several Gates are new the one with the lowest id raises the alert.
  std::map<core::GateId, desktop_intent::GateApprovalIntent> current_gates;
  for (const auto& gate : gates) {
    if (auto intent = gate_intent(gate)) current_gates.emplace(intent->gate_id, *intent);
  }
  std::map<core::PassageId, std::string> current_passages;
  for (const auto& passage : passages) {
    auto id = core::PassageId::from_str(passage.id);
    if (id && !id->is_nil()) current_passages.emplace(*id, passage.state);
  }

  std::optional<InAppAlert> alert;
  // An unset memory means there is no earlier cycle to compare with; without this test every Gate
  // already waiting at the start would count as new.
  if (memory.known_gates) {
    for (const auto& [id, intent] : current_gates) {
      if (memory.known_gates->contains(id)) continue;
      alert = InAppAlert{desktop_intent::DesktopIntent(intent), InAppAlertKind::GateReview};
      break;
    }
  }
  if (memory.known_passages) {
    for (const auto& [id, state] : current_passages) {
      const auto before = memory.known_passages->find(id);
      // Unlike a Gate, a Passage seen for the first time raises nothing. One remembered as
      // "awaiting_approval" and now "sealed" gives PassageChanged; the same state again gives
      // nothing.
      if (before == memory.known_passages->end() || before->second == state) continue;
      const auto kind = passage_alert_kind(state);
      if (!kind) continue;
      // Overwrites a Gate alert found above.
      alert = InAppAlert{desktop_intent::DesktopIntent(id), *kind};
      break;
    }
  }

  std::set<core::GateId> seen;
  for (const auto& entry : current_gates) seen.insert(entry.first);
  // Replaced, not merged: a Gate that leaves the pending list and later returns counts as new
  // again.
  memory.known_gates = std::move(seen);
  memory.known_passages = std::move(current_passages);
  return alert;
}

}  // namespace tarno::desktop::notifications
