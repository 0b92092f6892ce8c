#pragma once

// Ties the process-wide Station supervisor to the signed-in interface: mounted, it opens the
// owner-review session and resumes the Station if its configuration says so; unmounted (sign-out,
// a new token), it closes the session and stops the Station, waiting for its thread. Failures
// become the Station status and a log line; chat stays usable.

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop::shell {

// Needs the console session in context; renders nothing.
reactive::Node station_runtime_bridge(reactive::Scope& cx);

}  // namespace tarno::desktop::shell
