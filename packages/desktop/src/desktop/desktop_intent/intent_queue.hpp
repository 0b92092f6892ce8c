#pragma once

// The queue behind enqueue_url, for the tests and for sources that already hold an entry.

#include <cstddef>

#include "desktop/desktop_intent/desktop_intent.hpp"

namespace tarno::desktop::desktop_intent {

inline constexpr std::size_t max_pending = 16;

// Appends under the queue's lock: an intent equal to a waiting one is dropped, and a full queue
// drops its oldest entry. Signals the notifier when something was appended.
void push_pending(PendingDesktopEvent event);

}  // namespace tarno::desktop::desktop_intent
