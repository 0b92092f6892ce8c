#pragma once

// A Chamber as the service reports it, and the requests that create and change one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct ChamberView {
  std::string id;
  std::string station_id;
  std::string owner_user_id;
  std::string name;
  std::optional<std::string> display_hint;
  std::string state;
  std::vector<std::string> capabilities;
  std::string data_mode;
  json::Value network_policy;   // absent reads as null
  json::Value resource_limits;  // absent reads as null
  std::uint64_t policy_revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> revoked_at;
  bool owned = false;
  std::vector<std::string> permissions;
  bool operator==(const ChamberView&) const = default;
};
TARNO_JSON_DECLARE(ChamberView);

// Every member is written; none is written as null.
struct NewChamberView {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> display_hint;
  std::vector<std::string> capabilities;
  std::string data_mode;
  json::Value network_policy;
  json::Value resource_limits;
  bool operator==(const NewChamberView&) const = default;
};
TARNO_JSON_DECLARE(NewChamberView);

// Every member is written, an unset one as null; a null policy or limits value means unset.
struct ChamberUpdateView {
  std::optional<std::string> name;
  std::optional<std::string> display_hint;
  bool clear_display_hint = false;
  std::optional<std::string> state;
  std::optional<std::vector<std::string>> capabilities;
  std::optional<std::string> data_mode;
  json::Value network_policy;
  json::Value resource_limits;
  bool operator==(const ChamberUpdateView&) const = default;
};
TARNO_JSON_DECLARE(ChamberUpdateView);

}  // namespace tarno::api
