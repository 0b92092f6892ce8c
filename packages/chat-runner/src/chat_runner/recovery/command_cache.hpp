#pragma once

// Run-once records of owner-approved recovery commands. Each command identity (Station,
// Passage, idempotency key) owns one vault folder "command-results"/{reference}: creating it is
// the claim, "reservation.bin" pins the command that claimed it, and "result.bin" holds the
// signed result once the run is complete. Nothing here is ever removed or overwritten, so a
// claim without a result stays unfinished for good.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_command.hpp"
#include "core/recovery/recovery_result.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::recovery {

inline constexpr std::string_view kCommandCacheDomain = "tarno.local-recovery.command-cache.v1";

struct RecoveryCommandReservation {
  static constexpr std::uint16_t kSchemaVersion = 1;

  std::uint16_t schema_version = kSchemaVersion;
  core::Uuid command_id;
  core::ContentHash command_hash;
  core::StationId station_id;
  core::PassageId passage_id;
  core::ContentHash idempotency_key_hash;
  std::int64_t reserved_at_ms = 0;
  bool operator==(const RecoveryCommandReservation&) const = default;
};
TARNO_JSON_DECLARE(RecoveryCommandReservation);

// What reserving found.
struct RecoveryReservationState {
  struct Reserved {  // this call claimed the command and owns its run
    bool operator==(const Reserved&) const = default;
  };
  struct Completed {
    core::SignedRecoveryResult result;
    bool operator==(const Completed&) const = default;
  };
  struct Unfinished {  // claimed by a run that has not stored its result (or never will)
    bool operator==(const Unfinished&) const = default;
  };
  std::variant<Reserved, Completed, Unfinished> value;
  bool operator==(const RecoveryReservationState&) const = default;
};

enum class RecoveryCommandCacheState : std::uint8_t { Absent, Unfinished, Completed };

// "rc1-" and the SHA-256 of the canonical identity; the key is taken byte for byte.
std::expected<std::string, core::DomainError> recovery_command_cache_ref(
    const core::StationId& station_id, const core::PassageId& passage_id,
    std::string_view idempotency_key);
// The seal label of one record kind ("reservation" or "result") of a command folder.
std::string recovery_cache_aad(std::string_view reference, std::string_view kind);

// BindingMismatch "recovery command reservation" unless the reservation pins this command.
std::expected<void, RecoveryVaultError> validate_recovery_reservation_body(
    const RecoveryCommandReservation& reservation, const core::RecoveryCommandBody& command,
    const core::ContentHash& command_hash);
// The result's integrity (Domain), then BindingMismatch "cached recovery result command" unless
// it answers this command target by target. The signature is not checked here.
std::expected<void, RecoveryVaultError> validate_cached_recovery_result_body(
    const core::SignedRecoveryResult& result, const core::RecoveryCommandBody& command,
    const core::ContentHash& command_hash);

}  // namespace tarno::chat_runner::recovery
