#pragma once

// What the service learns of one Chamber: a display hint, a network policy and resource limits.
// Counts, fixed mode words and the local model's public binding only: never folders, origins,
// application ids, the model endpoint or the Chamber's name.

#include <expected>
#include <string>

#include "chat_runner/runner_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/value.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

struct ChamberProjection {
  std::string display_hint;
  json::Value network_policy;
  json::Value resource_limits;
};

std::expected<ChamberProjection, chat_runner::RunnerError> public_chamber_projection(
    const LocalChamber& chamber, const core::StationId& station_id);

}  // namespace tarno::station
