#pragma once

// A recovery vault in a test folder, and the identity, materials and logs that tests vary.
// The identity is that of the first target of the domain fixtures' recovery command, so a
// complete log here is what that command's approval can bind to.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "fixture_values.hpp"
#include "recovery_fixtures.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::testing {

namespace rf = core::recovery_fixtures;
using core::fixture_values::hash_of;
using core::fixture_values::id_of;

inline CredentialKey vault_key(std::uint8_t n = 1) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(n);
  return CredentialKey(bytes);
}

// The Chamber, step, action and hash of rf::binding(1, …), in the command's station and Passage.
inline recovery::EffectIdentity effect_identity(std::uint8_t n = 1) {
  const auto body = rf::command_body();
  return recovery::EffectIdentity{body.station_id,
                                  id_of<core::ChamberId>(2, n),
                                  body.passage_id,
                                  id_of<core::StepId>(3, n),
                                  id_of<core::ActionId>(4, n),
                                  hash_of("action")};
}

// Sixteen hexadecimal digits of n make a distinct, valid material reference.
inline std::string opaque_ref(std::uint32_t n) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", n);
  return "rv1-" + std::string(24, '0') + digits;
}

inline recovery::EffectMaterialBinding material_binding(
    std::uint32_t n, core::FileOperation operation = core::FileOperation::Modify) {
  return {opaque_ref(n), hash_of("material" + std::to_string(n)), hash_of("plan"), operation};
}

inline std::expected<recovery::LocalRecoveryVault, recovery::RecoveryVaultError> open_vault(
    const std::filesystem::path& root, std::uint8_t key = 1) {
  return recovery::LocalRecoveryVault::open(root, vault_key(key));
}

// The recovery plan hash the recoverable write records for a material.
inline core::ContentHash plan_hash_of(const core::LocalRecoveryMaterial& material) {
  return core::ContentHash::of_canonical(core::RecoveryPlan{core::GuaranteedSnapshot{material}})
      .value();
}

// A modify of "docs/a.txt" journalled whole: the pre-image stored, the log prepared, started,
// observed with `after` and bound to the result hash of the fixtures' command.
struct JournalledChange {
  core::LocalRecoveryMaterial material;
  recovery::FileRecoveryPreimage preimage;
  core::ContentHash after_hash;
};
inline JournalledChange journal_modify(const recovery::LocalRecoveryVault& vault,
                                       const std::string& before, const std::string& after,
                                       bool bind = true) {
  const auto identity = effect_identity();
  auto preimage = recovery::FileRecoveryPreimage::capture_in_root(
                      identity, core::FileOperation::Modify, 0, "docs/a.txt", before, rf::kIssuedAt)
                      .value();
  const auto material = vault.store_preimage(preimage).value();
  EXPECT_TRUE(vault.begin_effect(identity,
                                 {{material.opaque_ref, material.material_hash,
                                   plan_hash_of(material), core::FileOperation::Modify}},
                                 rf::kIssuedAt));
  EXPECT_TRUE(vault.append_effect(identity.action_id, recovery::Started{}, rf::kIssuedAt + 1));
  const auto after_hash = core::ContentHash::digest(after);
  EXPECT_TRUE(vault.append_effect(
      identity.action_id, recovery::Observed{{{material.material_hash, after_hash}}},
      rf::kIssuedAt + 2));
  if (bind) {
    EXPECT_TRUE(
        vault.bind_result_if_present(identity.action_id, hash_of("result"), rf::kIssuedAt + 3));
  }
  return {material, std::move(preimage), after_hash};
}

// The fixtures' command with its first target committed to `change`.
inline core::RecoveryCommandBody command_for(const JournalledChange& change) {
  auto body = rf::command_body();
  body.targets[0].material_hash = change.material.material_hash;
  body.targets[0].recovery_plan_hash = plan_hash_of(change.material);
  return body;
}

}  // namespace tarno::chat_runner::testing
