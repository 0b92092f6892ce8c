#pragma once

// The console-level realtime context and bridge, which the signed-in frame provides and mounts.
// They hold three counters that nothing reads or changes yet, and open no socket: the chat
// link of each open conversation is ui/chat/realtime.hpp.

#include <cstdint>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::console::realtime {

struct Realtime {
  reactive::Signal<std::uint64_t> first{0};
  reactive::Signal<std::uint64_t> second{0};
  reactive::Signal<std::uint64_t> third{0};
};

// Provides a fresh Realtime to everything below the caller.
Realtime& provide_realtime(reactive::Scope& cx);

// Renders nothing.
reactive::Node realtime_bridge(reactive::Scope& cx);

}  // namespace tarno::ui::console::realtime
