#pragma once

// Links of the "tarno:" scheme: a strict grammar turns each into an intent (open a Gate for
// approval, confirm a pairing, open a Station, open a Passage) or a rejection, and both wait in
// one process-wide queue until the signed-in notification centre takes them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/desktop_intent/intent.hpp"
#include "reactive/future.hpp"

namespace tarno::desktop::desktop_intent {

// A queue entry: an intent, or the code of the first check a link failed (nothing of its text).
struct Rejected {
  std::uint8_t code = 0;
  bool operator==(const Rejected&) const = default;
};
using PendingDesktopEvent = std::variant<DesktopIntent, Rejected>;

// Checks one link and queues its intent or its rejection; never fails.
void enqueue_url(std::string_view url);
// A start-up argument that is a link of ours: valid UTF-8 beginning with "tarno:" (exact case).
bool is_startup_deep_link(std::string_view argument);
// Queues the start-up arguments that begin with "tarno:" (exact case). Called once, before the
// window exists.
void capture_startup_arguments(int argc, const char* const* argv);

// The entry at the front of the queue, taken under its lock; none when the queue is empty.
std::optional<PendingDesktopEvent> take_pending();
// Completes once the queue has been signalled since the last wait (a signal given while nobody
// waits is kept once).
reactive::Future<reactive::Done> wait_for_pending();

}  // namespace tarno::desktop::desktop_intent
