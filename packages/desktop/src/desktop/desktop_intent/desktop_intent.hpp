#pragma once

// Links of the "tarno:" scheme: a strict grammar turns each into an intent (open a Gate for
// approval, confirm a pairing, open a Station, open a Passage) or a rejection, and both wait in
// one process-wide queue until the signed-in notification centre takes them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "reactive/future.hpp"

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

// A queue entry: an intent, or the code of the first check a link failed (nothing of its text).
struct Rejected {
  std::uint8_t code = 0;
  bool operator==(const Rejected&) const = default;
};
using PendingDesktopEvent = std::variant<DesktopIntent, Rejected>;

// Checks one link and queues its intent or its rejection; never fails.
void enqueue_url(std::string_view url);
// Queues the start-up arguments that begin with "tarno:" (exact case). Called once, before the
// window exists.
void capture_startup_arguments(int argc, const char* const* argv);

// The entry at the front of the queue, taken under its lock; none when the queue is empty.
std::optional<PendingDesktopEvent> take_pending();
// Completes once the queue has been signalled since the last wait (a signal given while nobody
// waits is kept once).
reactive::Future<reactive::Done> wait_for_pending();

}  // namespace tarno::desktop::desktop_intent
