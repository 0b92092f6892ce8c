#pragma once

// The four record-keeping operations on one Station's managed background service: install,
// repair, remove and status. Each joins the service record, its key and the record store with
// the service definition, its receipt and plans and the executor that drives the service
// manager. They are synchronous, take no lock of their own and assume that only one of them runs
// at a time (the supervisor's lifecycle lock sees to that).

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "core/domain/identifiers.hpp"
#include "station/background_service/background_service.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/record_key_store.hpp"
#include "station/managed_service/secure_service_store.hpp"
#include "station/managed_service/service_record.hpp"
#include "station/platform_service/executor.hpp"

namespace tarno::station::managed_service {

// Error codes written into failed records.
inline constexpr std::string_view kPlatformInstallFailed = "platform_install_failed";
inline constexpr std::string_view kPlatformRepairFailed = "platform_repair_failed";
inline constexpr std::string_view kPlatformRemoveFailed = "platform_remove_failed";

// Stores a fresh record key for a Station that has none (the first install). The key itself is
// read back through the key store, so a creator that stores nothing leaves RecordKeyMissing.
using RecordKeyCreator =
    std::function<std::expected<void, ManagedServiceError>(const core::StationId&)>;
// create_native_record_key, the key dropped (and wiped) at once.
RecordKeyCreator native_record_key_creator();

struct ControllerStatus {
  SignedServiceRecord record;
  platform_service::PlatformServiceState platform_state;
};

class ManagedServiceController {
 public:
  ManagedServiceController(background_service::BackgroundServiceSpec spec,
                           platform_service::PlatformServiceExecutor& executor,
                           const ServiceRecordKeyStore& keys, RecordKeyCreator create_key,
                           const SecureServiceStore& store)
      : spec_(std::move(spec)),
        executor_(executor),
        keys_(keys),
        create_key_(std::move(create_key)),
        store_(store) {}

  // A new record (revision 1) replacing whatever the Station had, authorized then installed,
  // then the install plan; failed with "platform_install_failed" when the plan fails.
  std::expected<SignedServiceRecord, ManagedServiceError> install(const LocalConfig& config,
                                                                  std::string_view control_origin,
                                                                  std::int64_t now_ms);
  // The existing record, still authorising this configuration, through repairing to installed,
  // then the install plan again.
  std::expected<SignedServiceRecord, ManagedServiceError> repair(const LocalConfig& config,
                                                                 std::string_view control_origin,
                                                                 std::int64_t now_ms);
  // Removing, the remove plan, removed. A removed record only has the plan applied again.
  std::expected<SignedServiceRecord, ManagedServiceError> remove(std::int64_t now_ms);
  // The verified record and what the service manager says; writes nothing.
  std::expected<ControllerStatus, ManagedServiceError> status(const LocalConfig& config);

 private:
  std::expected<ServiceRecordKey, ManagedServiceError> load_key() const;
  std::expected<SignedServiceRecord, ManagedServiceError> read_existing() const;
  std::expected<SignedServiceRecord, ManagedServiceError> write_transition(
      const ServiceRecordKey& key, const SignedServiceRecord& record, ServiceRecordState state,
      std::optional<std::string> error_code, std::int64_t at_ms) const;
  // The executor's failure recorded as failed; the caller gets it, or the recording's failure.
  ManagedServiceError record_failure(const ServiceRecordKey& key, const SignedServiceRecord& record,
                                     std::string_view error_code, std::int64_t at_ms,
                                     platform_service::PlatformServiceError error) const;

  background_service::BackgroundServiceSpec spec_;
  platform_service::PlatformServiceExecutor& executor_;
  const ServiceRecordKeyStore& keys_;
  RecordKeyCreator create_key_;
  const SecureServiceStore& store_;
};

// t + n, held at the largest signed 64-bit value.
std::int64_t saturating_later(std::int64_t t, std::int64_t n);

}  // namespace tarno::station::managed_service
