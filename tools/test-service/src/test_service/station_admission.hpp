#pragma once

// What the service makes of a Station's hello once its device proof has verified: a Station
// paired from a desktop presents the pairing credential the desktop built from the confirmed
// pairing, which activates the Station's credential and binds its device key; a registered
// Station is admitted by its id while its credential is active and its key is the one bound.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tarno::test_service {

struct StationsState;

struct StationAdmission {
  std::string station_id;
  std::string credential_result;  // "paired" or "accepted"
};

// The "denied" message's data.
struct StationRefusal {
  std::string reason_code;
  std::string safe_message;
};

// Changes `stations` only when it admits: the pairing consumed, the Station's credential
// active, its device key bound and its last contact, version and platform recorded.
std::expected<StationAdmission, StationRefusal> admit_station(StationsState& stations,
                                                              const nlohmann::json& hello);

}  // namespace tarno::test_service
