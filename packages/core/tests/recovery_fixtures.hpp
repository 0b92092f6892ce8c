/*
 * Builds fixed recovery values that pass validation: bindings, a two-target command, its signature
 * and a matching result. The same arguments give the same ids, hashes and keys, so tests can build
 * a value twice and compare. Tests change one part and sign again where the signature should still
 * fit.
 */
#pragma once

// A valid recovery command and the Station device key that signs it, for tests to vary.

#include <array>
#include <string>

#include "core/crypto/ed25519.hpp"
#include "core/recovery/recovery_command.hpp"
#include "core/recovery/recovery_result.hpp"
#include "fixture_values.hpp"

namespace tarno::core::recovery_fixtures {

using fixture_values::hash_of;
using fixture_values::id_of;

inline constexpr std::int64_t kIssuedAt = 1'700'000'000'000;

// Target `n` at journal sequence `sequence`, restored from material.
inline RecoveryChangeBinding binding(std::uint8_t n, std::int64_t sequence) {
  // `n` selects the four ids and the entry hash; the other hashes are the same for each target. A
  // caller that switches the operation to Compensate must also reset material_hash, which only a
  // restore may carry.
  RecoveryChangeBinding b;
  b.journal_entry_id = id_of<ChangeJournalEntryId>(1, n);
  b.journal_sequence = sequence;
  b.journal_entry_hash = hash_of("entry" + std::to_string(n));
  b.chamber_id = id_of<ChamberId>(2, n);
  b.step_id = id_of<StepId>(3, n);
  b.action_id = id_of<ActionId>(4, n);
  b.action_hash = hash_of("action");
  b.action_result_hash = hash_of("result");
  b.recovery_plan_hash = hash_of("plan");
  b.operation = RecoveryOperation::Restore;
  b.material_hash = hash_of("material");
  return b;
}

inline ActorRef owner() {
  return ActorRef{ActorKind::User, id_of<Uuid>(5, 1)};
}

inline RecoveryCommandBody command_body() {
  RecoveryCommandBody c;
  c.command_id = id_of<Uuid>(6, 1);
  c.station_id = id_of<StationId>(7, 1);
  c.passage_id = id_of<PassageId>(8, 1);
  c.authorized_owner = owner();
  c.expected_journal_head = hash_of("head");
  auto second = binding(2, 7);
  second.operation = RecoveryOperation::Compensate;
  second.material_hash.reset();
  // Sequence 9 before 7: targets run from the newest journal entry back, and gaps are allowed.
  c.targets = {binding(1, 9), second};
  c.idempotency_key = "recover-1";
  c.issued_at_ms = kIssuedAt;
  // Ten minutes, inside the 900000 ms limit on a command's lifetime.
  c.expires_at_ms = kIssuedAt + 600000;
  return c;
}

inline const KeyId& device_key_id() {
  static const KeyId id = KeyId::from_text("station-device-1").value();
  return id;
}

// The key depends on the seed byte alone, so separate calls give the same key. Another byte gives
// a key that device_metadata() does not match.
inline Ed25519Signer device_key(std::uint8_t seed_byte = 3) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = seed_byte;
  return Ed25519Signer::from_seed(seed);
}

inline SigningKeyMetadata device_metadata() {
  return SigningKeyMetadata{device_key_id(), SignatureAlgorithm::Ed25519,
                            device_key().public_key()};
}

inline SignedRecoveryCommand signed_command(const RecoveryCommandBody& body = command_body()) {
  // The body must be valid, because an invalid one has no signing bytes to take.
  const auto bytes = SignedRecoveryCommand::signing_bytes_for(body).value();
  return SignedRecoveryCommand::make(body, device_key().sign_detached(device_key_id(), bytes))
      .value();
}

// The outcome a Station reports for a target it recovered as asked.
inline RecoveryEntryOutcome outcome_for(const RecoveryChangeBinding& target) {
  const bool restore = target.operation == RecoveryOperation::Restore;
  return {target, restore ? RecoveryEntryStatus::Restored : RecoveryEntryStatus::Compensated,
          hash_of("evidence"), restore ? "restored" : "compensated"};
}

// A result body that recovers every target of the command.
inline RecoveryResultBody result_body_for(const SignedRecoveryCommand& command) {
  RecoveryResultBody b;
  b.command_id = command.command.command_id;
  b.command_hash = command.command_hash;
  b.station_id = command.command.station_id;
  b.passage_id = command.command.passage_id;
  b.started_at_ms = kIssuedAt + 10;
  b.completed_at_ms = kIssuedAt + 20;
  // Keeps the command's order, so the outcomes inherit its strictly falling sequences.
  for (const auto& target : command.command.targets) b.outcomes.push_back(outcome_for(target));
  return b;
}

}  // namespace tarno::core::recovery_fixtures
