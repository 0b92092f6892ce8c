#pragma once

// What the Station page works with besides the supervisor: the stored configuration, the two
// local checks and the native folder picker. A test puts its own in the context above the page.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records/organisation.hpp"
#include "api/transport.hpp"
#include "chat_runner/providers/local_capability.hpp"
#include "reactive/future.hpp"
#include "station/config/local_config.hpp"
#include "station/runner/assemble_runner_config.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::desktop::station_page {

using CapabilityHealthResult =
    std::expected<chat_runner::providers::LocalCapabilityHealth, std::string>;
using ModelHealthResult =
    std::expected<std::optional<chat_runner::providers::LocalCapabilityStatus>, std::string>;
// Opens the picker with this title; `done` gets the chosen folder, or none when cancelled.
using FolderPicker = std::function<void(
    std::string title, std::function<void(std::optional<std::filesystem::path>)> done)>;

// The rollout flags, or the failure with its context sentence.
using RolloutResult = std::expected<station::AdvancedRollout, std::string>;
using MembersResult = api::CallResult<std::vector<api::MemberView>>;

struct StationPageServices {
  // The account's flags and the organisation's members, asked with the session's token.
  std::function<reactive::Future<RolloutResult>(const api::Session&)> rollout;
  std::function<reactive::Future<MembersResult>(const api::Session&)> members;
  std::function<std::expected<station::LocalConfig, station::RunnerError>()> local_config;
  std::function<reactive::Future<CapabilityHealthResult>(std::vector<std::string> origins)>
      capability_health;
  std::function<reactive::Future<ModelHealthResult>(std::optional<station::LocalModelConfig>)>
      local_model_health;
  FolderPicker pick_folder;

  static StationPageServices live();
};

// The window tools need the signed accessibility helper on Linux, whatever the display allows:
// without it, window observation and control are not ready (a permission or installation to
// fix), with their other statuses kept.
chat_runner::providers::LocalCapabilityHealth without_window_helper(
    chat_runner::providers::LocalCapabilityHealth health);

// The window shell's picker, installed once the window exists; none before.
void install_folder_picker(FolderPicker picker);

}  // namespace tarno::desktop::station_page
