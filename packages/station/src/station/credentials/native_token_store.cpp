/*
 * Stores, reads and deletes the secrets of one registration through secret_read, secret_write and
 * secret_delete. Small helpers do the shared work: they build account names, treat blank text as
 * absent, and put a fixed sentence in front of the store's own failure text. The class computes
 * its account names once and keeps no credential in memory, so each load asks the store again. The
 * free functions at the end build the same names from a key, for callers that hold no store
 * object, and clear_runner_identity uses them to wipe a registration.
 */
#include "station/credentials/native_token_store.hpp"

#include <spdlog/spdlog.h>

#include "chat_runner/credentials/token_file.hpp"
#include "json/white_space.hpp"
#include "station/checks.hpp"
#include "station/credentials/secret_service.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {
namespace {

using chat_runner::CredentialKey;

// Joins prefix and key with a colon, so "device-key" and "r1" give "device-key:r1". The class and
// the free functions must both build names here, or one would miss the entries the other wrote.
std::string account(std::string_view prefix, std::string_view key) {
  std::string name(prefix);
  name += ':';
  name += key;
  return name;
}

// The stored text, none when missing or blank; `read_error` frames the store's failure.
std::expected<std::optional<std::string>, RunnerError> load_account(const std::string& name,
                                                                    std::string_view read_error) {
  // Three outcomes are kept apart: a store failure is an error, a missing or blank entry is an
  // empty optional, and other text is returned untrimmed. Callers must test the expected first and
  // the optional second.
  auto value = secret_read(kCredentialService, name);
  if (!value) return std::unexpected(with_cause(read_error, value.error()));
  if (!*value || blank(**value)) return std::nullopt;
  return std::move(*value);
}

std::expected<void, RunnerError> store_account(const std::string& name, std::string_view value,
                                               std::string_view write_error) {
  if (auto written = secret_write(kCredentialService, name, value); !written)
    return std::unexpected(with_cause(write_error, written.error()));
  return {};
}

// Succeeds when the entry does not exist, because secret_delete counts that as deleted. Callers
// can therefore delete without looking first, and repeat a deletion that stopped halfway.
std::expected<void, RunnerError> delete_account(const std::string& name) {
  if (auto deleted = secret_delete(kCredentialService, name); !deleted)
    return std::unexpected(
        with_cause("delete Station credential from operating-system store", deleted.error()));
  return {};
}

// Loads an account and decodes it as a key; `label` names the key both in the read error and to
// the decoder.
std::expected<std::optional<CredentialKey>, RunnerError> load_key(const std::string& name,
                                                                  std::string_view label) {
  auto text = load_account(name, "read Station " + std::string(label) + " from operating-system store");
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  // Surrounding white space is dropped before decoding. Text that still does not decode is an
  // error and not an empty optional, so a damaged key is not mistaken for one that was never
  // stored.
  auto key = chat_runner::decode_credential_key(json::trim_unicode_white_space(**text), label);
  if (!key) return std::unexpected(std::move(key.error()));
  return std::move(*key);
}

}  // namespace

NativeTokenStore::NativeTokenStore(std::string_view key)
    : runner_(account("runner", key)),
      install_(account("install", key)),
      device_key_(account("device-key", key)),
      local_data_key_(account("local-data-key", key)),
      station_id_(account("station-id", key)),
      recovery_vault_key_(account("recovery-vault-key", key)) {}

std::expected<std::optional<std::string>, RunnerError> NativeTokenStore::load() const {
  return load_account(runner_, "read Station credential from operating-system store");
}

std::expected<void, RunnerError> NativeTokenStore::store(std::string_view token) const {
  // A blank token would be written but then read back by load() as missing, so it is refused
  // before the store is touched.
  if (blank(token)) return std::unexpected(RunnerError{"refusing to store an empty Station credential"});
  // The token is written before the install credential is deleted, so a failed write leaves the
  // install credential in place. When only the deletion fails, the caller gets an error although
  // the token is already stored.
  if (auto stored = store_account(runner_, token, "store Station credential in operating-system store");
      !stored)
    return stored;
  return delete_account(install_);
}

std::expected<std::optional<CredentialKey>, RunnerError> NativeTokenStore::load_device_key() const {
  return load_key(device_key_, "device key");
}

std::expected<void, RunnerError> NativeTokenStore::store_device_key(const CredentialKey& key) const {
  return store_account(device_key_, chat_runner::encode_credential_key(key),
                       "store Station device key in operating-system store");
}

std::expected<std::optional<CredentialKey>, RunnerError> NativeTokenStore::load_local_data_key()
    const {
  return load_key(local_data_key_, "local data key");
}

std::expected<void, RunnerError> NativeTokenStore::store_local_data_key(
    const CredentialKey& key) const {
  return store_account(local_data_key_, chat_runner::encode_credential_key(key),
                       "store Station local data key in operating-system store");
}

std::expected<std::optional<CredentialKey>, RunnerError> NativeTokenStore::load_recovery_vault_key()
    const {
  return load_key(recovery_vault_key_, "recovery vault key");
}

std::expected<void, RunnerError> NativeTokenStore::store_recovery_vault_key(
    const CredentialKey& key) const {
  return store_account(recovery_vault_key_, chat_runner::encode_credential_key(key),
                       "store Station recovery vault key in operating-system store");
}

std::expected<std::optional<core::StationId>, RunnerError> NativeTokenStore::load_station_id()
    const {
  auto text = load_account(station_id_, "read Station identity from operating-system store");
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  // Unlike the keys, the text is parsed exactly as stored, without trimming, and the parser's own
  // reason is replaced by a fixed sentence.
  auto id = core::StationId::from_str(**text);
  if (!id) return std::unexpected(RunnerError{"Station identity has invalid encoding"});
  return *id;
}

std::expected<void, RunnerError> NativeTokenStore::store_station_id(const core::StationId& id) const {
  // Same order as store(): the identity is written first, and only then is the install credential
  // removed.
  if (auto stored = store_account(station_id_, id.to_string(),
                                  "store Station identity in operating-system store");
      !stored)
    return stored;
  return delete_account(install_);
}

std::shared_ptr<const chat_runner::RunnerTokenStore> native_token_store(std::string_view key) {
  return std::make_shared<const NativeTokenStore>(key);
}

std::expected<std::optional<std::string>, RunnerError> load_native_install_token(std::string_view key) {
  // This is the same account as the class's install_, so the value read here is the one that
  // store() and store_station_id() delete.
  return load_account(account("install", key),
                      "read Station install credential from operating-system store");
}

std::expected<void, RunnerError> store_native_install_token(std::string_view key,
                                                            std::string_view value) {
  if (blank(value))
    return std::unexpected(RunnerError{"refusing to store an empty Station install credential"});
  return store_account(account("install", key), value,
                       "store Station install credential in operating-system store");
}

std::expected<void, RunnerError> delete_native_token(std::string_view key) {
  // A failure leaves the later accounts in place: if "device-key" fails, "runner" and "install"
  // are gone and the other three remain. Calling again is fine, since accounts already gone count
  // as deleted. A new kind of account has to be added to this list to be deleted with the rest.
  for (const auto prefix :
       {"runner", "install", "device-key", "local-data-key", "station-id", "recovery-vault-key"})
    if (auto deleted = delete_account(account(prefix, key)); !deleted) return deleted;
  return {};
}

void clear_runner_identity(const std::filesystem::path& folder, LocalConfig& config) {
  // Must come before the resets below, because the runner id is the key that names the accounts.
  // Without an id there is nothing to look up and the store is not called.
  if (config.runner_id)
    if (auto deleted = delete_native_token(*config.runner_id); !deleted)
      spdlog::warn("could not delete the previous Station credential (error: {})",
                   deleted.error().message);
  // The error_code overload keeps a failed removal from throwing; the result is dropped, so the
  // configuration is reset either way.
  std::error_code ignored;
  std::filesystem::remove(folder / "runner-token", ignored);
  config.install_token.reset();
  config.runner_id.reset();
  config.owner_user_id.reset();
  config.control_origin.reset();
  // Sharing returns to the owner alone with an empty user list, so that grants made under the old
  // registration do not pass to the next one.
  config.sharing_mode = LocalSharingMode::OnlyMe;
  config.shared_user_ids.clear();
  config.availability = LocalAvailability{};
  config.availability_revision = 1;
}

}  // namespace tarno::station
