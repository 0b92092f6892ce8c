#pragma once

// A Station as the signed-in user sees it, and the request that changes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records/availability.hpp"
#include "json/fwd.hpp"

namespace tarno::api {

struct StationView {
  std::string id;
  std::string owner_user_id;
  std::string name;
  std::string credential_state;
  bool owner_enabled = false;
  std::string operational_state;
  std::string sharing_mode;
  std::string availability_mode;
  std::string data_mode;
  std::uint16_t protocol_version = 0;
  std::uint32_t public_key_version = 0;
  bool has_public_key = false;
  std::vector<std::string> capabilities;
  std::uint64_t config_revision = 0;
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::optional<std::string> last_seen_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> revoked_at;
  std::optional<ActiveAvailabilityBindingView> active_availability;
  bool owned = false;
  std::vector<std::string> permissions;
  bool operator==(const StationView&) const = default;
};
TARNO_JSON_DECLARE(StationView);

// Every member is written, an unset one as null. Availability modes sent here are "app_open",
// "start_at_login", "scheduled" and "background_service" (the policy's own word for the last
// is "managed_service").
struct StationUpdate {
  std::optional<std::string> name;
  std::optional<std::string> sharing_mode;
  std::optional<std::string> availability_mode;
  std::optional<std::string> data_mode;
  std::optional<std::vector<std::string>> capabilities;
  bool operator==(const StationUpdate&) const = default;
};
TARNO_JSON_DECLARE(StationUpdate);

}  // namespace tarno::api
