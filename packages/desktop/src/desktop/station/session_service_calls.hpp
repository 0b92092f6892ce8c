#pragma once

// The Station supervisor's service calls over the desktop's signed-in session. Each call reads
// the session's token when it starts, so a session signed in again later is used as it is then.

#include <memory>

#include "station/service_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::desktop {

std::shared_ptr<station::StationServiceCalls> session_service_calls(const api::Session& session);

}  // namespace tarno::desktop
