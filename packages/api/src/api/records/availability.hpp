#pragma once

// A Station's availability policy as the service stores it, and the binding in force.

#include <cstdint>
#include <optional>
#include <string>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct StationAvailabilityView {
  std::string id;
  std::string tenant_id;
  std::string station_id;
  std::uint64_t revision = 0;
  std::string status;
  std::string policy_hash;
  json::Value policy;  // held whole, null included
  std::string created_by;
  std::string created_at;
  std::optional<std::string> applied_at;
  bool operator==(const StationAvailabilityView&) const = default;
};
TARNO_JSON_DECLARE(StationAvailabilityView);

struct ActiveAvailabilityBindingView {
  std::string station_id;
  std::uint64_t policy_revision = 0;
  std::string policy_hash;
  std::string attested_at;
  bool operator==(const ActiveAvailabilityBindingView&) const = default;
};
TARNO_JSON_DECLARE(ActiveAvailabilityBindingView);

}  // namespace tarno::api
