#pragma once

// The per-Station key of the managed-service records and the one keyed hash made with it.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::station::managed_service {

// 32 bytes of key material; every copy is overwritten with zeros when it is released.
class ServiceRecordKey {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::span<const std::uint8_t, kSize>;

  explicit ServiceRecordKey(Bytes bytes);
  ServiceRecordKey(const ServiceRecordKey& other) = default;
  ServiceRecordKey& operator=(const ServiceRecordKey& other) = default;
  ~ServiceRecordKey();

  Bytes bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

// The terminating zero belongs to each label, so no label is a prefix of data under another.
inline constexpr std::string_view kOwnerLabel{"tarno.managed-service.owner.v1\0", 31};
inline constexpr std::string_view kRecordLabel{"tarno.managed-service.record.v1\0", 32};

// HMAC-SHA-256 under the key over the label followed directly by the data.
// RecordAuthenticationFailed when the MAC cannot be set up.
std::expected<core::ContentHash, ManagedServiceError> keyed_hash(const ServiceRecordKey& key,
                                                                 std::string_view label,
                                                                 std::string_view data);

}  // namespace tarno::station::managed_service
