#pragma once

// What the Station runtime bridge works with: the process-wide supervisor and the Station
// service calls over the signed-in session. A test puts its own in the context above the bridge.

#include <functional>
#include <memory>

#include "station/service_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::desktop::shell {

struct StationBridgeServices {
  std::function<station::StationSupervisor()> supervisor;
  std::function<std::shared_ptr<station::StationServiceCalls>(const api::Session&)> service_calls;

  static StationBridgeServices live();
};

}  // namespace tarno::desktop::shell
