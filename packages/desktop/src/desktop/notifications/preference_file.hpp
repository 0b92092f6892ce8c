#pragma once

// "desktop-preferences.json" in the configuration folder: whether the polling alerts are on.
// Read strictly (anything unexpected reads as off), replaced whole through a flushed temporary
// file and a rename, so a crash leaves the old content or the new one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarno::desktop::notifications {

struct DesktopPreferences {
  bool alerts_enabled = false;
  bool operator==(const DesktopPreferences&) const = default;
};

struct PreferenceIoError {
  std::error_code code;
  std::string message;
};

// <config folder>/tarno-chat/desktop-preferences.json; none without a configuration folder.
std::optional<std::filesystem::path> preference_path();
bool load_preference();
std::expected<void, PreferenceIoError> save_preference(bool enabled);

// The same at a given path.
bool load_preference_at(const std::filesystem::path& path);
std::expected<void, PreferenceIoError> save_preference_at(const std::filesystem::path& path,
                                                          bool enabled);

// The file's text: the object pretty-printed, two-space indent, no final line break.
std::string preference_text(bool enabled);
// The preference a text holds, or none when it is not one (missing, repeated or non-bool member).
std::optional<bool> read_preference_text(std::string_view text);

}  // namespace tarno::desktop::notifications
