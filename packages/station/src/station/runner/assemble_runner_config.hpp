#pragma once

// The desktop's assembly of the Station runtime's start configuration from the owner-reviewed
// local configuration: the checks, the per-Chamber provider policies and the tunnel address.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

// The rollout flags that gate the advanced capabilities.
struct AdvancedRollout {
  bool browser_control = false;
  bool computer_control = false;
  bool local_data_capsule = false;
  bool station_availability_schedules = false;
  bool local_model_provider = false;
  bool operator==(const AdvancedRollout&) const = default;
};

// One organisation feature flag as the flag list gives it.
struct RolloutFlag {
  std::string key;
  bool enabled = false;
};

// A field is true when some enabled flag has its key; a disabled one does not hide it.
AdvancedRollout advanced_rollout_from(std::span<const RolloutFlag> flags);

// The runner configuration of `config` (synchronous; only the capsule check may write):
// the Chamber folders must still exist, a "protected" Chamber needs a healthy local data
// capsule, each unpaused Chamber gets its policies, and the tunnel address is the normalised
// gateway origin + "/chat/runners/connect".
std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError> assemble_runner_config(
    const std::filesystem::path& config_folder, const LocalConfig& config,
    std::string_view gateway_origin, const core::StationId& station_id,
    std::shared_ptr<const chat_runner::RunnerTokenStore> token_store,
    std::optional<std::string> pairing_credential);

// The managed background service's configuration: no service call, a completed long-lived
// registration in the credential store and the stored control origin.
std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError> prepare_managed_runner_config(
    const std::filesystem::path& config_folder, const LocalConfig& config,
    const core::StationId& station_id);

// As above with the registration's credentials given: its token store and the reader of its
// install credential.
using InstallTokenReader =
    std::function<std::expected<std::optional<std::string>, chat_runner::RunnerError>()>;
std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError> prepare_managed_runner_config(
    const std::filesystem::path& config_folder, const LocalConfig& config,
    const core::StationId& station_id, std::shared_ptr<const chat_runner::RunnerTokenStore> store,
    const InstallTokenReader& read_install_token);

}  // namespace tarno::station
