#pragma once

// The governed local model a Chamber offers as a Station-local model of the composer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/records/chamber.hpp"

namespace tarno::api {

// Model ids of Station-local models begin with this.
inline constexpr std::string_view kStationLocalModelPrefix = "station-local/";

struct StationLocalModel {
  std::string id;  // "station-local/{binding_hash}"
  std::string model_id;
  std::string model_digest;  // lower case
  std::string binding_hash;  // lower case
  std::uint32_t context_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const StationLocalModel&) const = default;
};

// The model of the Chamber's resource_limits "local_model", when the Chamber's data mode is
// "standard", it allows "model.local" and every member of the model is sound; else none.
std::optional<StationLocalModel> station_local_model(const ChamberView& chamber);

}  // namespace tarno::api
