#pragma once

// One credential in the operating system's credential store (the Secret Service through
// libsecret): found by service name and account, read, replaced or deleted. A missing entry is
// told apart from every other failure, whose text is the store's own.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarno::station {

// None when no such entry exists.
std::expected<std::optional<std::string>, std::string> secret_read(std::string_view service,
                                                                   std::string_view account);
// Replaces any previous value.
std::expected<void, std::string> secret_write(std::string_view service, std::string_view account,
                                              std::string_view value);
// An entry that does not exist counts as deleted.
std::expected<void, std::string> secret_delete(std::string_view service, std::string_view account);

// Tests only: an in-process credential store that the three functions above use instead of the
// Secret Service while a `SecretStoreOverride` holds it, so that what the callers do with the
// store's answers can be shown without a D-Bus session (and with answers no real store gives).
class SecretStoreStandIn {
 public:
  virtual ~SecretStoreStandIn() = default;
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                                      std::string_view account) = 0;
  virtual std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                                 std::string_view value) = 0;
  virtual std::expected<void, std::string> remove(std::string_view service,
                                                  std::string_view account) = 0;
};

// One at a time; the Secret Service is used again once it goes.
class SecretStoreOverride {
 public:
  explicit SecretStoreOverride(SecretStoreStandIn& stand_in);
  ~SecretStoreOverride();
  SecretStoreOverride(const SecretStoreOverride&) = delete;
  SecretStoreOverride& operator=(const SecretStoreOverride&) = delete;
};

}  // namespace tarno::station
