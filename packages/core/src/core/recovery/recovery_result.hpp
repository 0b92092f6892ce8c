#pragma once

// The Station's signed answer to an authorized recovery command: one outcome per target, in
// the command's order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_change_binding.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

class AuthorizedRecoveryCommand;

// Restored and compensated carry evidence; conflict and failed do not.
enum class RecoveryEntryStatus : std::uint8_t { Restored, Compensated, Conflict, Failed };
bool read_json(json::Reader& reader, RecoveryEntryStatus& value);
void write_json(json::Writer& writer, RecoveryEntryStatus value);

struct RecoveryEntryOutcome {
  RecoveryChangeBinding target;  // a copy of the command's target at the same position
  RecoveryEntryStatus status = RecoveryEntryStatus::Failed;
  std::optional<ContentHash> evidence_hash;  // written as null when none
  std::string reason_code;

  std::expected<void, DomainError> validate() const;
  bool operator==(const RecoveryEntryOutcome&) const = default;
};
TARNO_JSON_DECLARE(RecoveryEntryOutcome);

struct RecoveryResultBody {
  static constexpr std::uint16_t kSchemaVersion = 1;
  static constexpr std::size_t kMaxOutcomes = 64;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid command_id;
  ContentHash command_hash;
  StationId station_id;
  PassageId passage_id;
  std::int64_t started_at_ms = 0;
  std::int64_t completed_at_ms = 0;
  std::vector<RecoveryEntryOutcome> outcomes;

  std::expected<void, DomainError> validate() const;
  bool operator==(const RecoveryResultBody&) const = default;
};
TARNO_JSON_DECLARE(RecoveryResultBody);

// Reading checks the body and its hash (the SignedRecoveryResultWire stage), never the
// signature.
struct SignedRecoveryResult {
  static constexpr std::string_view kSigningDomain = "tarno.recovery.result.v1";

  RecoveryResultBody result;
  ContentHash result_hash;
  DetachedSignature station_signature;

  static std::expected<std::string, DomainError> signing_bytes_for(const RecoveryResultBody& body);
  // Validates and hashes the body; the signature is not checked here.
  static std::expected<SignedRecoveryResult, DomainError> make(RecoveryResultBody body,
                                                               DetachedSignature station_signature);

  // The body's rules and its stored hash.
  std::expected<void, DomainError> verify_integrity() const;
  // Integrity, the command's own integrity, the binding to it target by target, and then the
  // Station's signature under `trusted`.
  std::expected<void, DomainError> verify_for_command(const AuthorizedRecoveryCommand& command,
                                                      const SigningKeyMetadata& trusted) const;

  bool operator==(const SignedRecoveryResult&) const = default;
};
TARNO_JSON_DECLARE(SignedRecoveryResult);

}  // namespace tarno::core
