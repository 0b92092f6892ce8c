#pragma once

// The checks a stored configuration passes before it may run as the managed background
// service, and the one accepted form of the control origin.

#include <expected>
#include <string>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::station::managed_service {

// "wss://host[:port]" in its ASCII serialisation (lower case, no default port, no "/"), or
// "ws://" to a literal loopback address for a service on this computer. No user, password,
// query, fragment or path other than "/"; anything else is InvalidControlOrigin.
std::expected<std::string, ManagedServiceError> normalize_control_origin(std::string_view text);

struct ManagedConfigBinding {
  std::string owner_text;  // owner_user_id exactly as stored
  core::ContentHash config_hash;
  core::ContentHash origin_hash;
  bool operator==(const ManagedConfigBinding&) const = default;
};

// The first failing check, in a fixed order: review, Station, availability, install token,
// owner, Chambers and capabilities, control origin; then the hashes.
std::expected<ManagedConfigBinding, ManagedServiceError> validate_managed_config(
    const LocalConfig& config, const core::StationId& expected);

}  // namespace tarno::station::managed_service
