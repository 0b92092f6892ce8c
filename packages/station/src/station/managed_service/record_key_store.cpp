/*
 * Loads and creates a Station's record key as encoded text in the system's credential store. Both
 * directions take their location from entry(), so a key that create stores is the one load finds,
 * and both wipe the text on leaving.
 */
#include "station/managed_service/record_key_store.hpp"

#include <openssl/crypto.h>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/credentials/token_file.hpp"
#include "json/format.hpp"
#include "json/white_space.hpp"
#include "station/credentials/secret_service.hpp"

namespace tarno::station::managed_service {
namespace {

using Kind = ManagedServiceErrorKind;

// Zeroes a text that held key material, whichever way the scope is left.
struct WipeText {
  // Holds a reference, so declare the wiper after its text: destruction runs in reverse order and
  // the text is still alive when it is zeroed.
  std::string& text;
  ~WipeText() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

RecordKeyEntry NativeServiceRecordKeyStore::entry(const core::StationId& station) {
  return {std::string(kRecordKeyService), "record-key:" + station.to_string()};
}

std::expected<std::optional<ServiceRecordKey>, ManagedServiceError>
NativeServiceRecordKeyStore::load(const core::StationId& station) const {
  const auto where = entry(station);
  auto secret = secret_read(where.service, where.account);
  if (!secret) return std::unexpected(ManagedServiceError(Kind::CredentialStoreUnavailable));
  if (!*secret) return std::nullopt;
  std::string& text = **secret;
  const WipeText wipe{text};
  // Text that is not UTF-8 counts as a store failure; valid text that does not decode is
  // RecordKeyInvalid below.
  if (!json::is_valid_utf8(text))
    return std::unexpected(ManagedServiceError(Kind::CredentialStoreUnavailable));
  // The decoder wipes its own buffers; a key it returns wipes itself.
  const auto key = chat_runner::decode_credential_key(json::trim_unicode_white_space(text),
                                                      "managed-service record key");
  if (!key) return std::unexpected(ManagedServiceError(Kind::RecordKeyInvalid));
  return ServiceRecordKey(key->bytes());
}

std::expected<ServiceRecordKey, ManagedServiceError> create_native_record_key(
    const core::StationId& station) {
  const auto key = chat_runner::CredentialKey::random();
  std::string text = chat_runner::encode_credential_key(key);
  const WipeText wipe{text};
  const auto where = NativeServiceRecordKeyStore::entry(station);
  // The key is returned only once it is stored, so no caller gets a key that a later load could
  // not find because the write failed.
  if (!secret_write(where.service, where.account, text))
    return std::unexpected(ManagedServiceError(Kind::CredentialStoreUnavailable));
  return ServiceRecordKey(key.bytes());
}

}  // namespace tarno::station::managed_service
