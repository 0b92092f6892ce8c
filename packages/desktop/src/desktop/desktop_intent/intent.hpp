#pragma once

// The four things a "tarno:" link can ask for, and the in-app path each opens. Free of the UI
// layer so that the link parser builds on its own.

#include <string>
#include <utility>
#include <variant>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"

namespace tarno::desktop::desktop_intent {

// The code's bytes are wiped whenever an intent holding it is discarded.
struct PairingIntent {
  core::Uuid pairing_id;
  std::string code;  // exactly 11 ASCII characters
  PairingIntent() = default;
  PairingIntent(core::Uuid id, std::string c) : pairing_id(id), code(std::move(c)) {}
  PairingIntent(const PairingIntent&) = default;
  PairingIntent(PairingIntent&&) noexcept = default;
  PairingIntent& operator=(const PairingIntent&);
  PairingIntent& operator=(PairingIntent&&) noexcept;
  ~PairingIntent();
  bool operator==(const PairingIntent&) const = default;
};

struct GateApprovalIntent {
  core::GateId gate_id;
  core::PassageId passage_id;
  core::ContentHash action_hash;
  bool operator==(const GateApprovalIntent&) const = default;
};

// Variant order is the wire tag order: Pairing, Station, Gate, Passage.
using DesktopIntent = std::variant<PairingIntent, core::StationId, GateApprovalIntent, core::PassageId>;

// The in-app path an intent opens.
std::string route(const DesktopIntent& intent);

// Overwrites every byte the text's buffer holds, also those past its end that a move left.
void wipe(std::string& secret);

}  // namespace tarno::desktop::desktop_intent
