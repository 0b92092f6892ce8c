#pragma once

// Small unsigned messages about one action between the signed action and its signed result:
// accepted, progress, denied and cancelled from the Station, and the service's request to
// cancel. No rule checks their content; the receiver decides what a nil id or empty text means.

#include <cstdint>
#include <string>

#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// Payload of "action_accepted", and how the other messages name their action.
struct ActionReference {
  ActionId action_id;
  PassageId passage_id;
  StationId station_id;
  ChamberId chamber_id;
  bool operator==(const ActionReference&) const = default;
};
TARNO_JSON_DECLARE(ActionReference);

enum class ActionPhase : std::uint8_t { Inspect, Route, Act, Verify, Rollback };
bool read_json(json::Reader& reader, ActionPhase& value);
void write_json(json::Writer& writer, ActionPhase value);

struct ActionProgress {
  ActionReference action;
  ActionPhase phase = ActionPhase::Inspect;
  std::uint64_t sequence = 0;
  std::string summary;
  bool operator==(const ActionProgress&) const = default;
};
TARNO_JSON_DECLARE(ActionProgress);

struct ActionDenied {
  ActionReference action;
  std::string reason_code;
  std::string safe_message;  // always written, also when empty
  bool operator==(const ActionDenied&) const = default;
};
TARNO_JSON_DECLARE(ActionDenied);

struct ActionCancelled {
  ActionReference action;
  bool execution_started = false;
  bool operator==(const ActionCancelled&) const = default;
};
TARNO_JSON_DECLARE(ActionCancelled);

struct CancelAction {
  ActionReference action;
  std::string reason_code;
  bool operator==(const CancelAction&) const = default;
};
TARNO_JSON_DECLARE(CancelAction);

}  // namespace tarno::core
