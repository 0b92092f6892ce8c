#pragma once

// A Station with a device identity, a vault and one Chamber workspace in which "docs/a.txt" was
// written by a journalled action, and the owner-approved command that undoes that change.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/recovery_executor/recovery_executor.hpp"
#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "files.hpp"
#include "runtime/cancellation.hpp"
#include "vault_fixture.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::testing {

inline core::SigningKeyMetadata metadata_of(const StationDeviceIdentity& identity) {
  return core::SigningKeyMetadata{identity.key_id(), core::SignatureAlgorithm::Ed25519,
                                  identity.public_key()};
}

struct RecoveryStation {
  static std::shared_ptr<const StationDeviceIdentity> load_identity(
      const std::filesystem::path& state) {
    return std::make_shared<const StationDeviceIdentity>(
        StationDeviceIdentity::load_or_create(FileTokenStore(state / "runner-token")).value());
  }

  RecoveryStation(const std::filesystem::path& workspace_root, const std::filesystem::path& state,
                  std::shared_ptr<const StationDeviceIdentity> device = nullptr)
      : root(workspace_root),
        workspace(workspace_of({workspace_root})),
        vault(std::make_shared<const recovery::LocalRecoveryVault>(
            open_vault(state / "vault").value())),
        identity(device ? std::move(device) : load_identity(state)) {}

  // Writes `after` over `before` at "docs/a.txt" as action `effect_identity()` and binds its
  // result; returns the material the write journalled.
  core::LocalRecoveryMaterial journal_write(std::string_view before, std::string_view after) {
    put_file(root / "docs" / "a.txt", before);
    runtime::CancellationToken token;
    auto written =
        workspace.fs_write_recoverable("docs/a.txt", after, effect_identity(), *vault, token);
    EXPECT_TRUE(written) << written.error();
    // The log's times come from the wall clock of the write.
    const auto bound = vault->bind_result_if_present(effect_identity().action_id, hash_of("result"),
                                                     unix_time_ms());
    EXPECT_TRUE(bound && *bound) << (bound ? "no effect log" : bound.error().message());
    return written->material.value();
  }

  // The fixtures' command with its first target bound to `material`, signed by this Station.
  core::SignedRecoveryCommand command_for(const core::LocalRecoveryMaterial& material,
                                          std::size_t targets = 1) {
    auto body = rf::command_body();
    body.targets[0].material_hash = material.material_hash;
    body.targets[0].recovery_plan_hash = plan_hash_of(material);
    if (targets == 3) body.targets.push_back(rf::binding(3, 5));
    body.targets.resize(targets);
    return identity->sign_recovery_command(body).value();
  }

  core::AuthorizedRecoveryCommand authorize(const core::SignedRecoveryCommand& command) const {
    return command.verify_station_approval(metadata_of(*identity), rf::owner()).value();
  }

  std::shared_ptr<recovery_executor::RecoveryExecutor> executor(
      std::shared_ptr<std::atomic<std::int64_t>> now) const {
    return recovery_executor::RecoveryExecutor::create(
        rf::command_body().station_id, {{effect_identity().chamber_id, workspace}}, vault, identity,
        [now] { return now->load(); });
  }

  std::filesystem::path root;
  tools::Workspace workspace;
  std::shared_ptr<const recovery::LocalRecoveryVault> vault;
  std::shared_ptr<const StationDeviceIdentity> identity;
};

}  // namespace tarno::chat_runner::testing
