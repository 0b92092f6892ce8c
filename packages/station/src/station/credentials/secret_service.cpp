#include "station/credentials/secret_service.hpp"

#include <libsecret/secret.h>
#include <sodium.h>

#include <atomic>

namespace tarno::station {
namespace {

// Entries are matched by their two attributes alone, whatever schema name wrote them.
const SecretSchema* schema() {
  // The attribute list ends at the entry with the null name. The zero and null values after it
  // fill the structure's reserved members.
  static const SecretSchema value = {
      "tarno.station.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

std::atomic<SecretStoreStandIn*> stand_in{nullptr};

// Takes ownership of the error: the message is copied before the error is freed. Only the local
// pointer is reset, so a caller must not use its own afterwards.
std::string take_message(GError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> secret_read(std::string_view service,
                                                                   std::string_view account) {
  if (auto* instead = stand_in.load()) return instead->read(service, account);
  const std::string service_text(service), account_text(account);
  GError* error = nullptr;
  // Attributes are passed as name and value pairs closed by a null pointer; without it the library
  // would read past the arguments.
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service",
                                              service_text.c_str(), "account",
                                              account_text.c_str(), nullptr);
  // Checked before the null result, because the lookup returns null both for a failure and for an
  // entry that does not exist.
  if (error != nullptr) return std::unexpected(take_message(error));
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);  // wipes the library's copy
  return value;
}

std::expected<void, std::string> secret_write(std::string_view service, std::string_view account,
                                              std::string_view value) {
  if (auto* instead = stand_in.load()) return instead->write(service, account, value);
  const std::string service_text(service), account_text(account);
  std::string secret(value);  // libsecret wants a terminated text; wiped below
  // The label is what keyring tools display, for example "tarno.station runner:r1". It holds the
  // account name but not the secret, and lookups do not use it.
  const std::string label = service_text + " " + account_text;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
      "service", service_text.c_str(), "account", account_text.c_str(), nullptr);
  // Wiped before the result is examined, so both the failing and the successful path clear this
  // copy. Unlike a plain memset, sodium_memzero is not optimised away.
  sodium_memzero(secret.data(), secret.size());
  if (error != nullptr) return std::unexpected(take_message(error));
  if (!stored) return std::unexpected(std::string("the credential store refused the value"));
  return {};
}

std::expected<void, std::string> secret_delete(std::string_view service, std::string_view account) {
  if (auto* instead = stand_in.load()) return instead->remove(service, account);
  const std::string service_text(service), account_text(account);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_text.c_str(),
                             "account", account_text.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_message(error));
  return {};
}

SecretStoreOverride::SecretStoreOverride(SecretStoreStandIn& instead) {
  stand_in.store(&instead);
}
SecretStoreOverride::~SecretStoreOverride() {
  // Sets null and not the earlier pointer, which is why overrides cannot be nested.
  stand_in.store(nullptr);
}

}  // namespace tarno::station
