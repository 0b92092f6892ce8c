#pragma once

// A Station pairing request: its state, the Station it is meant for, and the request with its
// one-time code as creating it returns it.

#include <cstdint>
#include <optional>
#include <string>

#include "json/fwd.hpp"

namespace tarno::api {

// Written back by the desktop; a none platform is written as null.
struct IntendedStationView {
  std::string station_id;
  std::string station_name;
  std::optional<std::string> expected_platform;
  std::uint16_t protocol_version = 0;
  bool operator==(const IntendedStationView&) const = default;
};
TARNO_JSON_DECLARE(IntendedStationView);

struct StationPairingView {
  std::string id;
  std::string requesting_user_id;
  IntendedStationView intended_station;
  std::string status;
  std::uint32_t attempt_count = 0;
  std::uint16_t failed_attempts = 0;
  std::uint16_t max_failed_attempts = 0;
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> desktop_confirmed_at;
  std::optional<std::string> consumed_at;
  std::string expires_at;
  std::string created_at;
  std::string updated_at;
  bool operator==(const StationPairingView&) const = default;
};
TARNO_JSON_DECLARE(StationPairingView);

struct IssuedStationPairingView {
  StationPairingView pairing;
  std::string human_code;
  bool operator==(const IssuedStationPairingView&) const = default;
};
TARNO_JSON_DECLARE(IssuedStationPairingView);

}  // namespace tarno::api
