#pragma once

// The Station's long-lived Ed25519 key pair: it answers the service's challenge in the
// handshake and signs everything the Station states as its own. The seed stays in the
// credential store; the public key and key id are announced in the hello.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/credentials/runner_token_store.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/key_id.hpp"
#include "core/recovery/recovery_command.hpp"
#include "core/station_link/recovery_review_decision.hpp"

namespace tarno::chat_runner {

// Immutable once loaded; any number of threads may sign at once.
class StationDeviceIdentity {
 public:
  // The stored seed, or on the first start a new random one that is stored and read back:
  // "Station credential backend did not return the persisted device key" when the store gives
  // nothing back, "persisted Station device key did not verify" when it gives other bytes.
  // A store failure is returned unchanged.
  static std::expected<StationDeviceIdentity, RunnerError> load_or_create(
      const RunnerTokenStore& store);

  // "station-device-" and 24 hex digits of the public key's SHA-256.
  const core::KeyId& key_id() const { return key_id_; }
  const core::Ed25519PublicKey& public_key() const { return signer_.public_key(); }

  // The Ed25519 signature of `bytes` under the key id.
  core::DetachedSignature sign(std::span<const std::uint8_t> bytes) const;
  core::DetachedSignature sign(std::string_view bytes) const;

  // An owner-approved recovery command, signed over its canonical signing bytes.
  std::expected<core::SignedRecoveryCommand, core::DomainError> sign_recovery_command(
      core::RecoveryCommandBody body) const;
  // The Station's decision on a recovery review it did not carry out.
  std::expected<core::SignedRecoveryReviewDecision, core::DomainError> sign_recovery_decision(
      core::RecoveryReviewDecisionBody body) const;

 private:
  StationDeviceIdentity(core::KeyId key_id, core::Ed25519Signer signer)
      : key_id_(std::move(key_id)), signer_(std::move(signer)) {}

  core::KeyId key_id_;
  core::Ed25519Signer signer_;
};

}  // namespace tarno::chat_runner
