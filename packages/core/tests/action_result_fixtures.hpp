/*
 * Builds values that agree with each other: a completed result body with one file change, a
 * pending release that copies its ids and action hash from a given body, and a signing key with
 * its id. The body and release functions return a new value on each call, so a test can alter one
 * without touching the next. Ids and hashes come from fixed numbers and labels, which lets a test
 * spell out the expected text by hand.
 */
#pragma once

// A valid result body and the Station device key, for tests to vary one member at a time.

#include <array>
#include <string>

#include "core/action_result/action_result_body.hpp"
#include "core/crypto/ed25519.hpp"
#include "fixture_values.hpp"
#include "json/read.hpp"

namespace tarno::core::action_result_fixtures {

using fixture_values::hash_of;
using fixture_values::id_of;

inline constexpr std::int64_t kStartedAt = 1'700'000'000'000;

inline ChangeDetails file_write() {
  ChangeDetails c;
  c.side_effect_class = SideEffectClass::FileSystem;
  c.operation = "file.write";
  c.target_ref = "notes/today.md";
  c.file_delta = FileDelta{FileOperation::Create, std::nullopt, hash_of("after")};
  c.recovery_plan = Irreversible{"no_backup"};
  c.command_fingerprint = hash_of("command");
  c.environment_fingerprint = hash_of("environment");
  return c;
}

// A completed action that wrote one file, under the standard egress mode.
inline ActionResultBody body() {
  ActionResultBody b;
  b.action_id = id_of<ActionId>(1);
  b.passage_id = id_of<PassageId>(2);
  b.step_id = id_of<StepId>(3);
  b.station_id = id_of<StationId>(4);
  b.chamber_id = id_of<ChamberId>(5);
  b.action_hash = hash_of("intent");
  b.outcome = {ActionOutcome::Completed{}};
  b.output = json::parse(R"({"lines":2})").value();
  b.artifacts = {{"report.txt", hash_of("report"), 12, std::nullopt}};
  b.effect = {EffectReport::Changed{}};
  b.changes = {file_write()};
  // Ends 250 ms after it starts, which gives the 1700000000250 spelled out in the canonical text
  // of action_result_test.cpp.
  b.execution = {"filesystem", 1, kStartedAt, kStartedAt + 250, std::nullopt};
  b.local_data = {DataEgressMode::Standard, {}, false, std::nullopt, std::nullopt};
  return b;
}

// A valid pending release of `b`'s output.
inline LocalReleaseDescriptor release_of(const ActionResultBody& b) {
  LocalReleaseDescriptor d;
  d.handle = "lr_result-1";
  // Copied from `b` as it stands now, so set the body's ids and action hash before calling this.
  d.station_id = b.station_id;
  d.passage_id = b.passage_id;
  d.action_id = b.action_id;
  // Has to equal the contract hash of the fixture intent, or validate_for_intent refuses the
  // release.
  d.contract_hash = hash_of("contract");
  d.action_hash = b.action_hash;
  d.output_commitment = hash_of("commitment");
  d.category_counts = {{"email", 2}};
  d.value_count = 2;
  d.output_size_bytes = 64;
  d.created_at_ms = kStartedAt;
  d.expires_at_ms = kStartedAt + 600000;
  return d;
}

inline LocalReleaseReceiptCommitment receipt_commitment() {
  return {id_of<Uuid>(9), hash_of("receipt"), hash_of("released")};
}

inline const KeyId& device_key_id() {
  static const KeyId id = KeyId::from_text("station-device-1").value();
  return id;
}

// The seed is fixed, so separate calls give the same key pair and one call's signature verifies
// under another call's public key.
inline Ed25519Signer device_key() {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 11;
  return Ed25519Signer::from_seed(seed);
}

}  // namespace tarno::core::action_result_fixtures
