/*
 * Turns the seed held in a credential store into a signing identity, creating the seed on first
 * use, and signs raw bytes and recovery bodies with it. The seed gives the signer, the signer its
 * public key, and the public key the key id, so the three belong together. Both recovery methods
 * sign through the sign overloads here, so their signatures carry that same key id.
 */
#include "chat_runner/credentials/device_identity.hpp"

#include "core/crypto/device_key_id.hpp"

namespace tarno::chat_runner {
namespace {

// A fresh seed, kept only once the store gives back exactly what it was handed.
std::expected<CredentialKey, RunnerError> create_seed(const RunnerTokenStore& store) {
  const auto seed = CredentialKey::random();
  // Stored before the seed is used for anything: an identity that was used but not saved would be
  // replaced by another at the next start.
  if (auto stored = store.store_device_key(seed); !stored)
    return std::unexpected(std::move(stored.error()));
  auto persisted = store.load_device_key();
  if (!persisted) return std::unexpected(std::move(persisted.error()));
  if (!*persisted)
    return std::unexpected(
        RunnerError{"Station credential backend did not return the persisted device key"});
  if (**persisted != seed)
    return std::unexpected(RunnerError{"persisted Station device key did not verify"});
  return seed;
}

}  // namespace

std::expected<StationDeviceIdentity, RunnerError> StationDeviceIdentity::load_or_create(
    const RunnerTokenStore& store) {
  auto stored = store.load_device_key();
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Only an absent key leads to a new one. A load error has already returned above, so a key that
  // cannot be read is not overwritten by a fresh seed.
  auto seed =
      *stored ? std::expected<CredentialKey, RunnerError>(std::move(**stored)) : create_seed(store);
  if (!seed) return std::unexpected(std::move(seed.error()));

  auto signer = core::Ed25519Signer::from_seed(seed->bytes());
  auto key_id = core::station_device_key_id(signer.public_key());
  if (!key_id) return std::unexpected(RunnerError{key_id.error().message()});
  return StationDeviceIdentity(std::move(*key_id), std::move(signer));
}

core::DetachedSignature StationDeviceIdentity::sign(std::span<const std::uint8_t> bytes) const {
  return core::DetachedSignature{key_id_, core::SignatureAlgorithm::Ed25519, signer_.sign(bytes)};
}

core::DetachedSignature StationDeviceIdentity::sign(std::string_view bytes) const {
  return core::DetachedSignature{key_id_, core::SignatureAlgorithm::Ed25519, signer_.sign(bytes)};
}

std::expected<core::SignedRecoveryCommand, core::DomainError>
StationDeviceIdentity::sign_recovery_command(core::RecoveryCommandBody body) const {
  // The signing bytes are taken while body is still whole, because make below receives it by move.
  auto bytes = core::SignedRecoveryCommand::signing_bytes_for(body);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return core::SignedRecoveryCommand::make(std::move(body), sign(*bytes));
}

std::expected<core::SignedRecoveryReviewDecision, core::DomainError>
StationDeviceIdentity::sign_recovery_decision(core::RecoveryReviewDecisionBody body) const {
  auto bytes = core::SignedRecoveryReviewDecision::signing_bytes_for(body);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return core::SignedRecoveryReviewDecision::make(std::move(body), sign(*bytes));
}

}  // namespace tarno::chat_runner
