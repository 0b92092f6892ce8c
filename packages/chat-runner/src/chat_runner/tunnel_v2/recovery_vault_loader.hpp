#pragma once

// Opens the Station's recovery vault "{stem}.recovery-vault" beside the state file, under the
// vault key from the credential store (made, stored and read back on the first start).

#include <expected>
#include <filesystem>
#include <memory>

#include "chat_runner/lib/runner_token_store.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/runner_error.hpp"

namespace tarno::chat_runner::tunnel_v2 {

std::expected<std::shared_ptr<recovery::LocalRecoveryVault>, RunnerError>
load_or_create_recovery_vault(const RunnerTokenStore& store,
                              const std::filesystem::path& state_path);

}  // namespace tarno::chat_runner::tunnel_v2
