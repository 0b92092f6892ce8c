#pragma once

// An owner's command to undo chosen change-journal entries of one Passage on one Station, its
// Station-signed approved form, and the proof that the approval was checked.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/domain/actor.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_change_binding.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct RecoveryCommandBody {
  static constexpr std::uint16_t kSchemaVersion = 1;
  static constexpr std::size_t kMaxTargets = 64;
  static constexpr std::size_t kMaxIdempotencyKeyBytes = 256;
  static constexpr std::int64_t kMaxLifetimeMs = 900000;
  static constexpr std::int64_t kMaxIssueAheadMs = 300000;

  std::uint16_t schema_version = kSchemaVersion;
  Uuid command_id;
  StationId station_id;
  PassageId passage_id;
  ActorRef authorized_owner;
  ContentHash expected_journal_head;
  std::vector<RecoveryChangeBinding> targets;  // newest first
  std::string idempotency_key;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;

  std::expected<void, DomainError> validate() const;
  // Valid, and current at `now_ms`: strictly before expiry and issued at most five minutes
  // ahead of it.
  std::expected<void, DomainError> ensure_current(std::int64_t now_ms) const;
  bool operator==(const RecoveryCommandBody&) const = default;
};
TARNO_JSON_DECLARE(RecoveryCommandBody);

class AuthorizedRecoveryCommand;

// Built and written by the Station after its owner approved; never trusted from JSON.
struct SignedRecoveryCommand {
  static constexpr std::string_view kSigningDomain = "tarno.recovery.command.v1";

  RecoveryCommandBody command;
  ContentHash command_hash;
  DetachedSignature owner_signature;

  static std::expected<std::string, DomainError> signing_bytes_for(const RecoveryCommandBody& body);
  // Validates and hashes the body; the signature is not checked here.
  static std::expected<SignedRecoveryCommand, DomainError> make(RecoveryCommandBody body,
                                                                DetachedSignature owner_signature);

  // Body, hash, approver and then the signature under the device key. The proof refers to
  // this record, so it cannot be taken from a temporary.
  std::expected<AuthorizedRecoveryCommand, DomainError> verify_station_approval(
      const SigningKeyMetadata& trusted, const ActorRef& approver) const&;
  std::expected<AuthorizedRecoveryCommand, DomainError> verify_station_approval(
      const SigningKeyMetadata& trusted, const ActorRef& approver) const&& = delete;

  bool operator==(const SignedRecoveryCommand&) const = default;
};
TARNO_JSON_DECLARE(SignedRecoveryCommand);

// A signed command whose Station approval verified. Refers to it without owning it: it must not
// outlive that command.
class AuthorizedRecoveryCommand {
 public:
  const SignedRecoveryCommand& signed_command() const { return *signed_; }
  const RecoveryCommandBody& command() const { return signed_->command; }
  const ContentHash& command_hash() const { return signed_->command_hash; }

  // The body's clock test, before each recovery step.
  std::expected<void, DomainError> ensure_current(std::int64_t now_ms) const {
    return signed_->command.ensure_current(now_ms);
  }

 private:
  friend struct SignedRecoveryCommand;
  explicit AuthorizedRecoveryCommand(const SignedRecoveryCommand& signed_command)
      : signed_(&signed_command) {}
  const SignedRecoveryCommand* signed_;
};

}  // namespace tarno::core
