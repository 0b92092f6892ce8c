/*
 * Takes a locally reviewed Station configuration through to the runner configuration handed over
 * for assembly. The local checks run first, then the rollout flags are fetched and applied, so a
 * refused setup never reaches registration. After that it either renames an existing registration
 * or pairs a new one, settles the gateway origin and moves older credentials into the native
 * store. The steps share one working copy of the configuration, and a step that changes it saves
 * it before going on, so the next run continues from there after a later failure.
 */
#include "station/runner/prepare_runner_config.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "chat_runner/credentials/private_file.hpp"
#include "chat_runner/credentials/token_file.hpp"
#include "json/white_space.hpp"
#include "station/checks.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/error_chain.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/runner/capability_tools.hpp"
#include "station/runner/reviewed_chambers.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;
using chat_runner::RunnerConfig;
using Prepared = std::expected<RunnerConfig, RunnerError>;

// Puts the sentence in front only when the service itself reported the error; any other error
// keeps its own text as the whole message.
RunnerError framed(std::string_view sentence, const ServiceCallError& error) {
  return error.from_service ? with_cause(sentence, error.text) : RunnerError{error.text};
}

// The span only borrows the string for the call. A host name that is present can still give none,
// when nothing is left of it after trimming.
std::optional<std::string> friendly_host(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  return friendly_hostname(std::span<const char>(host->data(), host->size()));
}

// The checks that need no service call (steps 1 to 6).
std::expected<void, RunnerError> check_reviewed(const LocalConfig& config,
                                                const std::string& account_user_id) {
  if (!config.enabled) return fail("Station is not enabled");
  if (!config.activation_reviewed) return fail("Station activation has not been reviewed");
  // A configuration with no recorded owner is refused in the same way as one that belongs to
  // somebody else.
  if (!config.owner_user_id || *config.owner_user_id != account_user_id)
    return fail("Station configuration belongs to another account");
  // Paused Chambers count here too: one without a folder is enough to refuse the setup.
  if (config.chambers.empty() ||
      std::ranges::any_of(config.chambers, [](const LocalChamber& c) { return c.workspace_roots.empty(); }))
    return fail("Station has no Chamber folder configured");
  if (config.capabilities.empty()) return fail("Station has no locally enabled capability");
  // The summary is rebuilt from the unpaused Chambers and compared with the stored list after the
  // same sorting and removal of duplicates, so order and repeats do not matter. A capability that
  // only a paused Chamber has must not be in the stored list, or the two differ.
  auto summary = validate_reviewed_chambers(reviewed_chambers(config.chambers));
  if (!summary) return std::unexpected(std::move(summary.error()));
  if (capability_summary(config.capabilities) != *summary)
    return fail("Station capability summary differs from its Chamber policies");
  return {};
}

// Steps 8 to 10: what the organisation's rollout allows.
std::expected<void, RunnerError> check_config_rollout(const LocalConfig& config, const AdvancedRollout& rollout) {
  // A rollout flag that is off blocks only Chambers that would run, so pausing the Chamber
  // concerned lets the rest of the Station start.
  const auto any_unpaused = [&](auto predicate) {
    return std::ranges::any_of(config.chambers, [&](const LocalChamber& c) { return !c.paused && predicate(c); });
  };
  if (!rollout.browser_control &&
      any_unpaused([](const LocalChamber& c) { return lists(c.capabilities, "browser.automate"); }))
    return fail("browser automation rollout is disabled; the local capability remains off");
  if (!rollout.computer_control && any_unpaused([](const LocalChamber& c) {
        return lists(c.capabilities, "computer.observe") || lists(c.capabilities, "computer.control");
      }))
    return fail("computer control rollout is disabled; the local capability remains off");
  // Local models need both flags: with local_model_provider on and local_data_capsule off, an
  // unpaused Chamber listing model.local is still refused.
  if (!(rollout.local_model_provider && rollout.local_data_capsule) &&
      any_unpaused([](const LocalChamber& c) { return lists(c.capabilities, "model.local"); }))
    return fail("governed local model rollout is disabled; the local capability remains off");
  // Unlike the flag checks around it, this loop includes paused Chambers. The capability and the
  // policy must be both present or both absent, and a policy that is present must also convert.
  for (const auto& chamber : config.chambers) {
    if (lists(chamber.capabilities, "model.local") != chamber.local_model.has_value())
      return fail("local model capability and owner-reviewed model policy differ");
    if (chamber.local_model)
      if (auto policy = local_model_policy(*chamber.local_model); !policy)
        return std::unexpected(std::move(policy.error()));
  }
  if (!rollout.local_data_capsule &&
      any_unpaused([](const LocalChamber& c) { return c.data_egress != core::DataEgressMode::Standard; }))
    return fail("Protected and Local-first data modes require the local data capsule and native owner release protocol");
  return {};
}

// Step 15's legacy file: moved into the store, read back, then removed.
std::expected<void, RunnerError> migrate_legacy_token(const chat_runner::RunnerTokenStore& store,
                                                      const fs::path& legacy) {
  // The read is bounded by the token size limit. A read that yields no content is treated like a
  // blank file and ends in the "is empty" error, so nothing blank is stored.
  auto bytes = chat_runner::read_private_file(legacy, chat_runner::kMaxTokenFileBytes);
  if (!bytes) return std::unexpected(with_cause("read legacy Station token " + legacy.string(), bytes.error().message));
  const auto token = std::string(json::trim_unicode_white_space(bytes->value_or("")));
  if (token.empty()) return fail("legacy Station token is empty");
  if (auto stored = store.store(token); !stored) return stored;
  // The file is removed only after the store has returned the same token, because until then it
  // may be the only usable copy.
  auto read_back = store.load();
  if (!read_back) return std::unexpected(std::move(read_back.error()));
  if (*read_back != token)
    return fail("operating-system credential store did not verify the migrated Station token");
  std::error_code error;
  // remove returns false without an error code when there was nothing to delete, which also counts
  // as a failure here. The token is already in the store by then.
  if (!fs::remove(legacy, error) || error)
    return std::unexpected(with_cause("remove migrated Station token " + legacy.string(),
                                      error ? error.message() : "the file is gone"));
  return {};
}

}  // namespace

boost::asio::awaitable<std::expected<AdvancedRollout, RunnerError>> advanced_rollout(
    StationPreparationCalls& calls) {
  auto flags = co_await calls.feature_flags();
  if (!flags) co_return std::unexpected(framed("load Station rollout flags", flags.error()));
  co_return advanced_rollout_from(*flags);
}

// The values are taken by copy because they must outlive the suspensions; `calls` is a reference
// and has to stay alive until the coroutine finishes. The caller's own LocalConfig does not
// change, so the updates are visible only in the saved file.
boost::asio::awaitable<Prepared> prepare_runner_config(LocalConfig config, StationPreparationCalls& calls,
                                                       fs::path config_folder,
                                                       std::string account_user_id,
                                                       std::optional<std::string> host_name) {
  if (auto checked = check_reviewed(config, account_user_id); !checked)
    co_return std::unexpected(std::move(checked.error()));
  auto rollout = co_await advanced_rollout(calls);
  if (!rollout) co_return std::unexpected(std::move(rollout.error()));
  if (auto allowed = check_config_rollout(config, *rollout); !allowed)
    co_return std::unexpected(std::move(allowed.error()));

  // An id that is present but empty counts as no registration and leads to a new pairing.
  if (config.runner_id && !config.runner_id->empty()) {
    const auto desired = config.station_name ? config.station_name : friendly_host(host_name);
    if (desired) {
      // Renaming is best effort: a failed listing is passed over and a failed rename is only
      // logged, so neither stops the Station. The search needs the same id and a different name,
      // so no request is sent once the names agree.
      auto runners = co_await calls.list_runners();
      if (runners) {
        const auto found = std::ranges::find_if(*runners, [&](const RegisteredRunner& runner) {
          return runner.id == *config.runner_id && runner.name != *desired;
        });
        if (found != runners->end())
          if (auto renamed = co_await calls.rename_runner(found->id, *desired); !renamed)
            spdlog::warn("Station rename skipped (error: {})", renamed.error().text);
      }
    }
  } else {
    // A configured name that is not blank wins, then the host name, then the platform word.
    // Without a configured name, the host "studio.local" registers as "studio"; without a usable
    // host name, a Linux computer registers as "linux desktop".
    std::string desired;
    if (config.station_name && !blank(*config.station_name))
      desired = *config.station_name;
    else
      desired = friendly_host(host_name).value_or(std::string(detect_platform()) + " desktop");
    auto issued = co_await calls.create_pairing(desired, std::string(detect_platform()), 2);
    if (!issued) co_return std::unexpected(with_cause("create Station pairing failed", issued.error().text));
    if (auto confirmed = co_await calls.confirm_pairing(issued->pairing_id, issued->human_code,
                                                         issued->intended_station);
        !confirmed)
      co_return std::unexpected(with_cause("confirm Station pairing failed", confirmed.error().text));
    auto credential = encode_pairing_credential(issued->pairing_id, issued->human_code,
                                                issued->intended_station);
    if (!credential) co_return std::unexpected(std::move(credential.error()));
    const auto& station = issued->intended_station.station_id;
    // The credential is stored before the id is saved. The other way round, a failing store would
    // leave a saved id without its credential, and the next run would skip pairing because of that
    // id.
    if (auto stored = store_native_install_token(station, *credential); !stored)
      co_return std::unexpected(std::move(stored.error()));
    config.runner_id = station;
    // An install token left from before must go: the migration step further down would otherwise
    // store it under the new id, over the credential just written.
    config.install_token.reset();
    config.owner_user_id = account_user_id;
    if (auto saved = save_config(config_folder, config); !saved)
      co_return std::unexpected(std::move(saved.error()));
  }

  auto gateway = co_await calls.realtime_ws_url();
  if (!gateway) co_return std::unexpected(framed("realtime_ws_url failed", gateway.error()));
  if (gateway->empty()) co_return fail("no reachable gateway WebSocket origin; Chat remains available");
  // The tunnel goes only to the normalised origin: a text that does not normalise is refused
  // here, before any credential moves.
  auto origin = managed_service::normalize_control_origin(*gateway);
  if (!origin) co_return fail(origin.error().text());
  // The file is rewritten only when the origin has changed.
  if (config.control_origin != *origin) {
    config.control_origin = *origin;
    if (auto saved = save_config(config_folder, config); !saved)
      co_return std::unexpected(std::move(saved.error()));
  }

  // Both branches meet here. The check also catches a pairing that returned an empty Station id,
  // before the id is used as the key of the credential store.
  if (!config.runner_id || config.runner_id->empty())
    co_return fail("Station registration is missing its id");
  // This refers into config, so runner_id must not be reassigned from here on.
  const auto& key = *config.runner_id;
  auto store = native_token_store(key);
  const auto legacy = config_folder / "runner-token";

  // Stored, read back and compared before it is cleared from the configuration: a failure at any
  // of these points leaves the copy in the file, and the next run tries again.
  if (config.install_token) {
    if (auto stored = store_native_install_token(key, *config.install_token); !stored)
      co_return std::unexpected(std::move(stored.error()));
    auto read_back = load_native_install_token(key);
    if (!read_back) co_return std::unexpected(std::move(read_back.error()));
    if (*read_back != *config.install_token)
      co_return fail("operating-system credential store did not verify the migrated install credential");
    config.install_token.reset();
    if (auto saved = save_config(config_folder, config); !saved)
      co_return std::unexpected(std::move(saved.error()));
  }

  std::optional<std::string> install_in_hand;
  // An error and an absent token are different results: the first ends the preparation, the second
  // starts the search for an older credential.
  auto token = store->load();
  if (!token) co_return std::unexpected(std::move(token.error()));
  if (!*token) {
    std::error_code error;
    // A legacy file takes precedence, and the install credential is then not loaded at all. exists
    // gives false when the lookup itself fails, which leads to the install credential instead.
    if (fs::exists(legacy, error)) {
      if (auto migrated = migrate_legacy_token(*store, legacy); !migrated)
        co_return std::unexpected(std::move(migrated.error()));
    } else {
      auto install = load_native_install_token(key);
      if (!install) co_return std::unexpected(std::move(install.error()));
      install_in_hand = std::move(*install);
    }
  }

  const auto station_id = core::StationId::from_str(key);
  if (!station_id) co_return fail("Station registration has an invalid protocol-v2 identity");
  auto stored_id = store->load_station_id();
  if (!stored_id) co_return std::unexpected(std::move(stored_id.error()));
  std::optional<std::string> pairing;
  // A stored Station id means pairing is done, and none is passed on. Without one, only an install
  // credential loaded above will do, so a Station that has a token but no stored id is refused.
  if (!*stored_id) {
    if (!install_in_hand || !install_in_hand->starts_with("sp2."))
      co_return fail("unpaired Station has no secure protocol-v2 pairing credential");
    pairing = std::move(install_in_hand);
  }
  co_return assemble_runner_config(config_folder, config, *origin, *station_id, std::move(store),
                                   std::move(pairing));
}

}  // namespace tarno::station
