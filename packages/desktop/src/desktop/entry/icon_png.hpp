#pragma once

// The drawn window icon as a PNG file, for the desktop entry that install-desktop installs.

#include <expected>
#include <filesystem>
#include <string>

namespace tarno::desktop::entry {

std::expected<void, std::string> write_app_icon_png(const std::filesystem::path& path);

}  // namespace tarno::desktop::entry
