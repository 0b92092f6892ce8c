/*
 * Builds the runner's start configuration from the local configuration, stopping at the first
 * check that fails. The managed path comes first for a background service: it validates the
 * configuration, reads the stored station id and credentials, wipes the secrets, and only then
 * hands over to the common assembly. That assembly works on the unpaused Chambers alone, checks
 * the capsule, folders and availability, builds one policy set per Chamber, and last adds the
 * tunnel address and station-wide tools.
 */
#include "station/runner/assemble_runner_config.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>

#include "chat_runner/local_data/capsule.hpp"
#include "station/checks.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/error_chain.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/runner/capability_tools.hpp"
#include "station/runner/pairing.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;
using chat_runner::RunnerConfig;

// Secrets read only to be looked at are wiped before they are released.
void wipe(std::optional<std::string>& secret) {
  // Resetting the optional would free the string with its bytes still in memory, so they are
  // zeroed first; sodium_memzero is a call the compiler may not drop as a dead write. An empty
  // optional passes through untouched.
  if (secret) sodium_memzero(secret->data(), secret->size());
  secret.reset();
}

}  // namespace

AdvancedRollout advanced_rollout_from(std::span<const RolloutFlag> flags) {
  const auto on = [&](std::string_view key) {
    return std::ranges::any_of(flags, [&](const RolloutFlag& flag) { return flag.enabled && flag.key == key; });
  };
  // The values are matched by position, so their order must follow the fields of AdvancedRollout.
  // All are bool, and a swapped pair would still compile. A key that no flag carries gives false.
  return AdvancedRollout{on("browser_control"), on("computer_control"), on("local_data_capsule"),
                         on("station_availability_schedules"), on("local_model_provider")};
}

std::expected<RunnerConfig, RunnerError> assemble_runner_config(
    const fs::path& config_folder, const LocalConfig& config, std::string_view gateway_origin,
    const core::StationId& station_id,
    std::shared_ptr<const chat_runner::RunnerTokenStore> token_store,
    std::optional<std::string> pairing_credential) {
  RunnerConfig runner;
  // The capsule check below takes this same path, and the managed path refuses to start when an
  // entry already exists there.
  runner.state_path = config_folder / "runner-token";

  // Pointers into config.chambers, valid because the caller's configuration outlives this call. A
  // paused Chamber adds no folder, policy or capsule check, so its missing folder cannot stop the
  // others.
  const auto unpaused = [&] {
    std::vector<const LocalChamber*> chambers;
    for (const auto& chamber : config.chambers)
      if (!chamber.paused) chambers.push_back(&chamber);
    return chambers;
  }();

  if (std::ranges::any_of(unpaused, [](const LocalChamber* chamber) {
        return chamber->data_egress == core::DataEgressMode::Protected;
      })) {
    // Run once however many Chambers are protected, and only for its success: the capsule itself
    // is dropped at the end of this block. It needs `token_store`, which therefore may be moved
    // into the runner only at the end.
    auto capsule = chat_runner::local_data::LocalDataCapsule::load_or_create(*token_store, runner.state_path);
    if (!capsule)
      return std::unexpected(
          with_cause("Protected mode local data capsule is not healthy", capsule.error().message));
  }

  for (const auto* chamber : unpaused)
    for (const auto& root : chamber->workspace_roots) runner.workspace_roots.emplace_back(root);
  for (const auto& root : runner.workspace_roots) {
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a missing folder, a plain file
    // and a path that cannot be examined all end in this message.
    if (!fs::is_directory(root, error)) return fail("one or more Chamber folders no longer exist");
  }

  // The policy is never built with revision 0: a stored 0 becomes 1, while 5 stays 5.
  auto availability =
      config.availability.policy(station_id, std::max<std::uint64_t>(config.availability_revision, 1));
  if (!availability) return std::unexpected(std::move(availability.error()));

  chat_runner::StationV2Config v2;
  for (const auto* chamber : unpaused) {
    chat_runner::LocalChamberConfig local;
    local.id = chamber->id;
    if (lists(chamber->capabilities, "browser.automate")) {
      auto browser = chat_runner::providers::BrowserPolicy::create(chamber->browser_origins);
      if (!browser)
        return std::unexpected(with_cause("invalid local browser policy", browser.error().message()));
      // Storage is kept under the Chamber's own id, so two Chambers do not share browser sessions;
      // the computer artifacts below are split the same way.
      local.browser = std::move(*browser).with_storage_root(config_folder / "browser-sessions" /
                                                            chamber->id.to_string());
    }
    if (lists(chamber->capabilities, "computer.observe") ||
        lists(chamber->capabilities, "computer.control")) {
      auto computer = chat_runner::providers::ComputerPolicy::with_allowed_bundle_ids(
          chat_runner::providers::ComputerPolicy{
              .storage_root = config_folder / "computer-artifacts" / chamber->id.to_string()},
          chamber->application_scope);
      if (!computer)
        return std::unexpected(with_cause("invalid local computer policy", computer.error().message()));
      local.computer = std::move(*computer);
    }
    if (chamber->local_model) {
      auto model = local_model_policy(*chamber->local_model);
      if (!model) return std::unexpected(std::move(model.error()));
      local.local_model = std::move(*model);
    }
    for (const auto& root : chamber->workspace_roots) local.roots.emplace_back(root);
    // The Chamber's own capabilities decide this list. The runner-wide list further down comes
    // from the station's capabilities instead, and neither is derived from the other.
    local.allowed_tools = tools_for_capabilities(chamber->capabilities);
    local.data_egress = chamber->data_egress;
    v2.chambers.push_back(std::move(local));
  }

  if (config.owner_user_id)
    if (auto owner = core::Uuid::from_str(*config.owner_user_id)) v2.owner_user_id = *owner;

  // The tunnel goes only to the gateway's normalised origin, never to whatever text came back.
  auto origin = managed_service::normalize_control_origin(gateway_origin);
  if (!origin) return fail(origin.error().text());
  runner.tunnel_url = *origin + "/chat/runners/connect";

  runner.allowed_tools = tools_for_capabilities(config.capabilities);
  // Host execution also turns on shell.exec through the tool table, but it leaves this flag false;
  // only the sandboxed capability sets it.
  runner.sandbox_enabled = lists(config.capabilities, "process.exec_sandboxed");
  runner.sandbox = chat_runner::providers::SandboxPolicy{};
  runner.platform = std::string(detect_platform());
  v2.pairing_credential = std::move(pairing_credential);
  v2.availability = std::move(*availability);
  v2.config_revision = config.config_revision;
  v2.station_id = station_id;
  runner.station_v2 = std::move(v2);
  runner.token_store = std::move(token_store);
  return runner;
}

std::expected<RunnerConfig, RunnerError> prepare_managed_runner_config(
    const fs::path& config_folder, const LocalConfig& config, const core::StationId& station_id) {
  // Without a runner id the key is empty, but the overload called below returns an error before it
  // reads from the store or calls the reader. The lambda holds its own copy of the key.
  const auto key = config.runner_id.value_or("");
  return prepare_managed_runner_config(config_folder, config, station_id, native_token_store(key),
                                       [key] { return load_native_install_token(key); });
}

std::expected<RunnerConfig, RunnerError> prepare_managed_runner_config(
    const fs::path& config_folder, const LocalConfig& config, const core::StationId& station_id,
    std::shared_ptr<const chat_runner::RunnerTokenStore> store,
    const InstallTokenReader& read_install_token) {
  // The configuration is judged before any credential is read, so a refused one never brings a
  // secret into memory.
  if (auto valid = managed_service::validate_managed_config(config, station_id); !valid)
    return fail(valid.error().text());
  if (!config.runner_id) return fail("managed Station registration is missing its id");

  auto stored_id = store->load_station_id();
  if (!stored_id) return std::unexpected(std::move(stored_id.error()));
  auto token = store->load();
  if (!token) return std::unexpected(std::move(token.error()));
  auto install = read_install_token();
  if (!install) {
    // The long-lived token is already in memory at this point, so this early return has to wipe it
    // as well.
    wipe(*token);
    return std::unexpected(std::move(install.error()));
  }
  // Presence must be noted before the wipe, which also empties both optionals. From here on only
  // these two flags are needed.
  const bool has_token = token->has_value();
  const bool has_install = install->has_value();
  wipe(*token);
  wipe(*install);

  using managed_service::ManagedServiceError;
  using managed_service::ManagedServiceErrorKind;
  // The outer layer is the successful read, the inner one the optional id: a store with no station
  // id fails just like one holding another station's.
  if (!*stored_id || **stored_id != station_id)
    return fail(ManagedServiceError(ManagedServiceErrorKind::CredentialStationMismatch).text());
  // Registration counts as complete only with a long-lived token present and the install token
  // gone. Having both, or neither, is refused.
  if (!has_token || has_install)
    return fail(ManagedServiceError(ManagedServiceErrorKind::LongLivedCredentialRequired).text());
  struct stat legacy {};
  // lstat does not follow links, so even a dangling link of that name is enough to refuse.
  if (::lstat((config_folder / "runner-token").c_str(), &legacy) == 0)
    return fail("managed Station refuses a legacy plaintext credential");
  if (!config.control_origin) return fail("managed Station has no control origin");
  // No pairing credential is passed, since the checks above have established a long-lived one.
  return assemble_runner_config(config_folder, config, *config.control_origin, station_id,
                                std::move(store), std::nullopt);
}

}  // namespace tarno::station
