#pragma once

// The authenticated service record of one managed Station: which install was authorised (all
// as hashes) and which state the service is in, under an HMAC tag of the per-Station record key
// so that an edited record, one copied from another Station or one written without the key is
// refused.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"
#include "station/background_service/background_service.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/record_key.hpp"

namespace tarno::station::managed_service {

enum class ServiceRecordState : std::uint8_t {
  Authorized,  // "authorized"
  Installed,   // "installed"
  Repairing,   // "repairing"
  Removing,    // "removing"
  Starting,    // "starting"
  Running,     // "running"
  Stopped,     // "stopped"
  Failed,      // "failed"
  Removed,     // "removed": final
};
std::string_view json_name(ServiceRecordState state);
bool read_json(json::Reader& reader, ServiceRecordState& value);
void write_json(json::Writer& writer, ServiceRecordState value);

struct ServiceRecordBody {
  std::uint16_t schema_version = 1;
  std::uint64_t revision = 1;
  core::StationId station_id;
  background_service::ServicePlatform platform =
      background_service::ServicePlatform::SystemdUserService;
  core::ContentHash owner_binding_hash;
  core::ContentHash config_hash;
  core::ContentHash origin_hash;
  core::ContentHash receipt_hash;
  core::ContentHash executable_hash;
  core::ContentHash definition_hash;
  ServiceRecordState state = ServiceRecordState::Authorized;
  std::optional<std::uint32_t> pid;  // exactly in running, never 0
  std::int64_t updated_at_ms = 0;
  std::optional<std::string> error_code;  // exactly in failed, a safe code
  bool operator==(const ServiceRecordBody&) const = default;
};
// All 14 members in this order, absent ones as null; reading needs the other 12.
TARNO_JSON_DECLARE(ServiceRecordBody);

struct SignedServiceRecord {
  ServiceRecordBody body;
  core::ContentHash authentication_tag;

  // Version, then revision and time, then the shape rule; then the tag over the body's
  // canonical JSON.
  static std::expected<SignedServiceRecord, ManagedServiceError> sign(const ServiceRecordKey& key,
                                                                      ServiceRecordBody body);
  // sign's checks on the stored body, then the tag compared in constant time.
  std::expected<void, ManagedServiceError> verify(const ServiceRecordKey& key) const;
  // The next revision in `state`; this record stays as it is.
  std::expected<SignedServiceRecord, ManagedServiceError> transition(
      const ServiceRecordKey& key, ServiceRecordState state, std::optional<std::uint32_t> pid,
      std::optional<std::string> error_code, std::int64_t updated_at_ms) const;
  // The record still authorises this configuration and install receipt.
  std::expected<void, ManagedServiceError> verify_authorization(
      const ServiceRecordKey& key, const LocalConfig& config,
      const background_service::ServiceInstallReceipt& receipt) const;

  bool operator==(const SignedServiceRecord&) const = default;
};
// {"body":…,"authentication_tag":…}; read as an object only.
TARNO_JSON_DECLARE(SignedServiceRecord);

// The record file's bytes: compact JSON, no trailing newline. Json on failure.
std::expected<std::string, ManagedServiceError> record_text(const SignedServiceRecord& record);
// Exactly one record and nothing but white space after it. Json on failure.
std::expected<SignedServiceRecord, ManagedServiceError> parse_record(std::string_view text);

// Whether the table of moves allows `from` to `to`; no state moves to itself.
bool is_allowed_transition(ServiceRecordState from, ServiceRecordState to);

// 1 to 64 bytes: a lowercase ASCII letter, then lowercase letters, digits and "_".
bool is_safe_error_code(std::string_view text);

std::expected<core::ContentHash, ManagedServiceError> receipt_hash(
    const background_service::ServiceInstallReceipt& receipt);

}  // namespace tarno::station::managed_service
