/*
 * Maps each credential to one private file and leaves the work to helpers: state_sibling picks the
 * path, the token_file readers parse the content and persist_private_file writes it. Keys pass
 * through write_key_file, which turns them into text first. Nothing is cached, so each load reads
 * the disk again.
 */
#include "chat_runner/credentials/file_token_store.hpp"

#include <sodium.h>

#include "chat_runner/credentials/private_file.hpp"
#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/credentials/token_file.hpp"

namespace tarno::chat_runner {
namespace {

// These suffixes are part of the on-disk names: for a state file "runner-token" the device key is
// in "runner-token.device-key". Changing one makes existing files look absent, and a lost device
// key makes load_or_create start a new identity.
constexpr std::string_view kDeviceKey = "device-key";
constexpr std::string_view kLocalDataKey = "local-data-key";
constexpr std::string_view kRecoveryVaultKey = "recovery-vault-key";
constexpr std::string_view kStationId = "station-id";

std::expected<void, RunnerError> write_key_file(const std::filesystem::path& path,
                                                const CredentialKey& key) {
  auto text = encode_credential_key(key);
  auto written = persist_private_file(path, text);
  // The encoded text is as secret as the key, so it is wiped after a failed write as well as after
  // a good one.
  sodium_memzero(text.data(), text.size());
  // The conversion to RunnerError keeps the message but drops the replaced flag, so callers cannot
  // tell whether a failed write already changed the file.
  return written;
}

}  // namespace

std::expected<std::optional<std::string>, RunnerError> FileTokenStore::load() const {
  return read_token_file(path_);
}

std::expected<void, RunnerError> FileTokenStore::store(std::string_view token) const {
  // Its reader takes no more; a token stored larger could never be read back.
  if (token.size() > kMaxTokenFileBytes)
    return std::unexpected(RunnerError{"Station runner token is longer than " +
                                       std::to_string(kMaxTokenFileBytes) + " bytes"});
  return persist_private_file(path_, token);
}

std::expected<std::optional<CredentialKey>, RunnerError> FileTokenStore::load_device_key() const {
  return read_device_key_file(state_sibling(path_, kDeviceKey));
}

std::expected<void, RunnerError> FileTokenStore::store_device_key(const CredentialKey& key) const {
  return write_key_file(state_sibling(path_, kDeviceKey), key);
}

std::expected<std::optional<CredentialKey>, RunnerError> FileTokenStore::load_local_data_key()
    const {
  // The name given here only words the errors, as in "Station local data key has invalid length".
  return read_credential_key_file(state_sibling(path_, kLocalDataKey), "local data key");
}

std::expected<void, RunnerError> FileTokenStore::store_local_data_key(
    const CredentialKey& key) const {
  return write_key_file(state_sibling(path_, kLocalDataKey), key);
}

std::expected<std::optional<CredentialKey>, RunnerError> FileTokenStore::load_recovery_vault_key()
    const {
  return read_credential_key_file(state_sibling(path_, kRecoveryVaultKey), "recovery vault key");
}

std::expected<void, RunnerError> FileTokenStore::store_recovery_vault_key(
    const CredentialKey& key) const {
  return write_key_file(state_sibling(path_, kRecoveryVaultKey), key);
}

std::expected<std::optional<core::StationId>, RunnerError> FileTokenStore::load_station_id() const {
  return read_station_id_file(state_sibling(path_, kStationId));
}

std::expected<void, RunnerError> FileTokenStore::store_station_id(const core::StationId& id) const {
  return persist_private_file(state_sibling(path_, kStationId), id.to_string());
}

}  // namespace tarno::chat_runner
