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

}  // namespace tarno::station
