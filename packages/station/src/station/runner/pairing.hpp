#pragma once

// The "sp2." pairing credential a Station presents before it has a Station id, the installation
// of a pairing the owner confirmed on this desktop, and the names this computer gives itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_runner/runner_error.hpp"
#include "json/fwd.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

// The Station a pairing is for, as the service describes it; written compactly in this order,
// an absent platform as null.
struct IntendedStation {
  std::string station_id;
  std::string station_name;
  std::optional<std::string> expected_platform;
  std::uint16_t protocol_version = 0;
  bool operator==(const IntendedStation&) const = default;
};
TARNO_JSON_DECLARE(IntendedStation);

// "sp2." and the unpadded URL-safe Base64 of {"pairing_id", "human_code", "intended_station"}.
std::expected<std::string, chat_runner::RunnerError> encode_pairing_credential(
    std::string_view pairing_id, std::string_view human_code, const IntendedStation& intended);

// Stores the credential as the install credential of the intended Station and saves a
// disabled, unreviewed registration without Chambers into folder's configuration.
std::expected<LocalConfig, chat_runner::RunnerError> install_confirmed_pairing_in(
    const std::filesystem::path& folder, std::string_view owner_user_id,
    std::string_view pairing_id, std::string_view human_code, const IntendedStation& intended);
// The same in the configuration folder; "no platform config directory" without one.
std::expected<LocalConfig, chat_runner::RunnerError> install_confirmed_pairing(
    std::string_view owner_user_id, std::string_view pairing_id, std::string_view human_code,
    const IntendedStation& intended);

// This build's platform word: "linux" or "macos".
std::string_view detect_platform();

// The host name without surrounding white space, trailing ".local", ".lan" and "."; none when
// nothing is left. Invalid UTF-8 becomes U+FFFD.
std::optional<std::string> friendly_hostname(std::optional<std::span<const char>> host);

// The host name's bytes from gethostname, none when it fails.
std::optional<std::string> system_hostname();

// The friendly host name, else "{platform} desktop".
std::string default_runner_name();

}  // namespace tarno::station
