/*
 * Moves a Station's service record through its states and has the platform executor apply the
 * matching plan. Install, repair and remove load the key, check what they were given, write the
 * record and only then call the executor; if the plan fails, most paths write a Failed record with
 * a code. Status makes the same checks as repair but only reads. The caller supplies the time, and
 * later steps in one call add one or two milliseconds to it. Records are written here without any
 * comparison with the stored one, so calls must not overlap.
 */
#include "station/managed_service/controller.hpp"

#include <limits>

#include "station/managed_service/managed_config.hpp"
#include "station/managed_service/record_key.hpp"

namespace tarno::station::managed_service {

using Kind = ManagedServiceErrorKind;
using platform_service::PlatformServiceOperation;
using State = ServiceRecordState;

// Drops the created key and passes on only success or the error, since install() reads the key
// back through its own key store.
RecordKeyCreator native_record_key_creator() {
  return [](const core::StationId& station) -> std::expected<void, ManagedServiceError> {
    auto created = create_native_record_key(station);
    if (!created) return std::unexpected(created.error());
    return {};
  };
}

// Tests against kMax - n because t + n itself could overflow. With t one below the maximum and n =
// 2, t exceeds kMax - 2 and the result is kMax. n must not be negative, or the subtraction would
// overflow; the callers pass 1 or 2.
std::int64_t saturating_later(std::int64_t t, std::int64_t n) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  return t > kMax - n ? kMax : t + n;
}

// Turns an absent key into RecordKeyMissing for repair, remove and status, which cannot work
// without one. install() loads the key itself because there an absent key is normal.
std::expected<ServiceRecordKey, ManagedServiceError> ManagedServiceController::load_key() const {
  auto key = keys_.load(spec_.station_id());
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(ManagedServiceError(Kind::RecordKeyMissing));
  return std::move(**key);
}

// The record comes back unverified. Each caller must check it with the key before acting on its
// contents.
std::expected<SignedServiceRecord, ManagedServiceError> ManagedServiceController::read_existing()
    const {
  auto record = store_.read_record(spec_.station_id());
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(ManagedServiceError(Kind::ServiceRecordMissing));
  return std::move(**record);
}

// Derives the next record from the given one and stores it, leaving the argument unchanged. The
// result is returned only once the write has succeeded, so callers can go on from it as the stored
// record. The process id is left empty, as no service process is running on behalf of this call.
std::expected<SignedServiceRecord, ManagedServiceError> ManagedServiceController::write_transition(
    const ServiceRecordKey& key, const SignedServiceRecord& record, State state,
    std::optional<std::string> error_code, std::int64_t at_ms) const {
  auto next = record.transition(key, state, std::nullopt, std::move(error_code), at_ms);
  if (!next) return std::unexpected(next.error());
  if (auto written = store_.write_record(*next); !written) return std::unexpected(written.error());
  return next;
}

ManagedServiceError ManagedServiceController::record_failure(
    const ServiceRecordKey& key, const SignedServiceRecord& record, std::string_view error_code,
    std::int64_t at_ms, platform_service::PlatformServiceError error) const {
  // If even the Failed record cannot be written, that error is returned and the platform's error
  // is lost. Otherwise the caller sees the platform's error and the record holds the code.
  const auto failed = write_transition(key, record, State::Failed, std::string(error_code), at_ms);
  if (!failed) return failed.error();
  return ManagedServiceError::from(error);
}

std::expected<SignedServiceRecord, ManagedServiceError> ManagedServiceController::install(
    const LocalConfig& config, std::string_view control_origin, std::int64_t now_ms) {
  const auto& station = spec_.station_id();
  auto loaded = keys_.load(station);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) {
    // Only a missing key leads here; a load error has already returned, so an unreadable key is
    // not replaced by a new one. The second load shows that the key store can really find what was
    // created.
    if (auto created = create_key_(station); !created) return std::unexpected(created.error());
    loaded = keys_.load(station);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::unexpected(ManagedServiceError(Kind::RecordKeyMissing));
  }
  // A reference into `loaded`, which must stay alive and unassigned for the rest of the function.
  const ServiceRecordKey& key = **loaded;

  const auto receipt = spec_.issue_receipt();
  if (!receipt) return std::unexpected(ManagedServiceError::from(receipt.error()));
  const auto binding = validate_managed_config(config, receipt->station_id);
  if (!binding) return std::unexpected(binding.error());
  const auto origin = normalize_control_origin(control_origin);
  if (!origin) return std::unexpected(origin.error());
  // The normalised origin must hash to the value derived from the configuration, so an install
  // cannot be recorded for a different origin than the one configured.
  if (core::ContentHash::digest(*origin) != binding->origin_hash)
    return std::unexpected(ManagedServiceError(Kind::OriginCommitmentMismatch));
  // The owner enters the record only as a hash made with the record key, not as readable text.
  const auto owner = keyed_hash(key, kOwnerLabel, binding->owner_text);
  if (!owner) return std::unexpected(owner.error());
  const auto receipt_digest = receipt_hash(*receipt);
  if (!receipt_digest) return std::unexpected(receipt_digest.error());

  // Every check lies above this point, so a refused install leaves an existing record untouched,
  // although a new key may already have been stored.
  ServiceRecordBody body;
  body.schema_version = 1;
  body.revision = 1;
  body.station_id = receipt->station_id;
  body.platform = receipt->platform;
  body.executable_hash = receipt->executable_hash;
  body.definition_hash = receipt->definition_hash;
  body.owner_binding_hash = *owner;
  body.config_hash = binding->config_hash;
  body.origin_hash = binding->origin_hash;
  body.receipt_hash = *receipt_digest;
  body.state = State::Authorized;
  body.updated_at_ms = now_ms;
  // Whatever record the Station had is replaced unread.
  const auto authorized = SignedServiceRecord::sign(key, std::move(body));
  if (!authorized) return std::unexpected(authorized.error());
  if (auto written = store_.write_record(*authorized); !written)
    return std::unexpected(written.error());

  // Installed is written before the plan runs, so a service process started by it finds a state
  // that it may start from. With now_ms = 1000, Authorized carries 1000, Installed 1001 and a
  // Failed record 1002.
  auto installed = write_transition(key, *authorized, State::Installed, std::nullopt,
                                    saturating_later(now_ms, 1));
  if (!installed) return installed;
  if (auto applied = executor_.apply(PlatformServiceOperation::Install, spec_.install_plan());
      !applied)
    return std::unexpected(record_failure(key, *installed, kPlatformInstallFailed,
                                          saturating_later(now_ms, 2), applied.error()));
  return installed;
}

std::expected<SignedServiceRecord, ManagedServiceError> ManagedServiceController::repair(
    const LocalConfig& config, std::string_view control_origin, std::int64_t now_ms) {
  const auto key = load_key();
  if (!key) return std::unexpected(key.error());
  auto record = read_existing();
  if (!record) return record;
  const auto receipt = spec_.issue_receipt();
  if (!receipt) return std::unexpected(ManagedServiceError::from(receipt.error()));
  // The record must still fit the key, the present configuration and a freshly issued receipt. If
  // any of them no longer agrees, repair stops before writing, and a new install is the way to
  // replace the record.
  if (auto authorized = record->verify_authorization(*key, config, *receipt); !authorized)
    return std::unexpected(authorized.error());
  const auto origin = normalize_control_origin(control_origin);
  if (!origin) return std::unexpected(origin.error());
  if (core::ContentHash::digest(*origin) != record->body.origin_hash)
    return std::unexpected(ManagedServiceError(Kind::OriginCommitmentMismatch));

  // A repair that was cut off after writing Repairing continues from there and does not enter the
  // same state twice.
  if (record->body.state != State::Repairing) {
    record = write_transition(*key, *record, State::Repairing, std::nullopt, now_ms);
    if (!record) return record;
  }
  auto installed =
      write_transition(*key, *record, State::Installed, std::nullopt, saturating_later(now_ms, 1));
  if (!installed) return installed;
  if (auto applied = executor_.apply(PlatformServiceOperation::Repair, spec_.install_plan());
      !applied)
    return std::unexpected(record_failure(*key, *installed, kPlatformRepairFailed,
                                          saturating_later(now_ms, 2), applied.error()));
  return installed;
}

std::expected<SignedServiceRecord, ManagedServiceError> ManagedServiceController::remove(
    std::int64_t now_ms) {
  const auto key = load_key();
  if (!key) return std::unexpected(key.error());
  auto record = read_existing();
  if (!record) return record;
  // Checked with the key alone, not against configuration or receipt, so a service can still be
  // removed after its configuration has changed.
  if (auto verified = record->verify(*key); !verified) return std::unexpected(verified.error());

  // The plan is applied again in case something of the service is still present. The record stays
  // Removed even when this fails; only the error is returned.
  if (record->body.state == State::Removed) {
    if (auto applied = executor_.apply(PlatformServiceOperation::Remove, spec_.remove_plan());
        !applied)
      return std::unexpected(ManagedServiceError::from(applied.error()));
    return record;
  }
  // An earlier removal that stopped at Removing is resumed without writing that state again.
  if (record->body.state != State::Removing) {
    record = write_transition(*key, *record, State::Removing, std::nullopt, now_ms);
    if (!record) return record;
  }
  if (auto applied = executor_.apply(PlatformServiceOperation::Remove, spec_.remove_plan());
      !applied)
    return std::unexpected(record_failure(*key, *record, kPlatformRemoveFailed,
                                          saturating_later(now_ms, 1), applied.error()));
  // Removed is written only after the plan has succeeded. It shares now_ms + 1 with the Failed
  // record above because only one of the two is ever written.
  return write_transition(*key, *record, State::Removed, std::nullopt, saturating_later(now_ms, 1));
}

std::expected<ControllerStatus, ManagedServiceError> ManagedServiceController::status(
    const LocalConfig& config) {
  const auto key = load_key();
  if (!key) return std::unexpected(key.error());
  auto record = read_existing();
  if (!record) return std::unexpected(record.error());
  const auto receipt = spec_.issue_receipt();
  if (!receipt) return std::unexpected(ManagedServiceError::from(receipt.error()));
  // The service manager is asked only after the record has been verified, so a bad record gives an
  // error and no platform state.
  if (auto authorized = record->verify_authorization(*key, config, *receipt); !authorized)
    return std::unexpected(authorized.error());
  const auto state = executor_.status(spec_.platform(), spec_.station_id());
  if (!state) return std::unexpected(ManagedServiceError::from(state.error()));
  return ControllerStatus{std::move(*record), *state};
}

}  // namespace tarno::station::managed_service
