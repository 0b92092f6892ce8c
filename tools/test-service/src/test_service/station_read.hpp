#pragma once

// One signed "fs.read" action the service sends a connected Station (Service::read_on_station),
// and what comes of it.

#include <chrono>
#include <string>

#include "core/action_result/action_result.hpp"

namespace tarno::test_service {

struct StationRead {
  std::string station_id;
  std::string chamber_id;
  std::string path;  // within the Chamber
  // For the Station to be connected and configured, then again for its answer.
  std::chrono::milliseconds wait = std::chrono::seconds(30);
};

struct StationReadOutcome {
  std::string passage_id;
  core::ActionResult result;  // its signature verified against the Station's device key
};

}  // namespace tarno::test_service
