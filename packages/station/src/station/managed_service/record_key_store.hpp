#pragma once

// Where the record keys live: one credential-store entry per Station, holding the 32 key bytes
// in padded standard Base64.

#include <expected>
#include <optional>
#include <string>

#include "core/domain/identifiers.hpp"
#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/record_key.hpp"

namespace tarno::station::managed_service {

inline constexpr std::string_view kRecordKeyService = "tarno.station-managed-service";

struct RecordKeyEntry {
  std::string service;
  std::string account;  // "record-key:{station id}"
  bool operator==(const RecordKeyEntry&) const = default;
};

class ServiceRecordKeyStore {
 public:
  virtual ~ServiceRecordKeyStore() = default;
  // None when the Station has no key yet; an unreachable store is CredentialStoreUnavailable,
  // a stored value that is not a key RecordKeyInvalid, never a new key.
  virtual std::expected<std::optional<ServiceRecordKey>, ManagedServiceError> load(
      const core::StationId& station) const = 0;
};

// The operating system's credential store.
class NativeServiceRecordKeyStore final : public ServiceRecordKeyStore {
 public:
  static RecordKeyEntry entry(const core::StationId& station);
  std::expected<std::optional<ServiceRecordKey>, ManagedServiceError> load(
      const core::StationId& station) const override;
};

// A fresh key from the random source, stored in the Station's entry (replacing whatever was
// there); for the install that finds none. CredentialStoreUnavailable when it cannot be stored.
std::expected<ServiceRecordKey, ManagedServiceError> create_native_record_key(
    const core::StationId& station);

}  // namespace tarno::station::managed_service
