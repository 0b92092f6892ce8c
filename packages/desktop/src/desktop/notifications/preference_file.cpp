#include "desktop/notifications/preference_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/descriptor_io.hpp"
#include "files/replace_file.hpp"
#include "files/unique_fd.hpp"
#include "json/read.hpp"
#include "json/record.hpp"
#include "station/config/config_file.hpp"

namespace tarno::desktop::notifications {

namespace fs = std::filesystem;

// Only the object form; other members are skipped and a repeated "alerts_enabled" fails.
constexpr auto kPreferences =
    json::record<DesktopPreferences>("DesktopPreferences",
                                     json::field("alerts_enabled", &DesktopPreferences::alerts_enabled))
        .object_only();

bool read_json(json::Reader& reader, DesktopPreferences& out) {
  return json::read_record(reader, out, kPreferences);
}

namespace {

// The file holds one short object; anything much larger is not a preference.
constexpr std::size_t kMaxPreferenceBytes = 4096;

PreferenceIoError os_error(std::string what, int number = errno) {
  return PreferenceIoError{std::error_code(number, std::generic_category()),
                           what + ": " + std::generic_category().message(number)};
}

}  // namespace

std::optional<fs::path> preference_path() {
  auto folder = station::config_dir();
  if (!folder) return std::nullopt;
  return *folder / "desktop-preferences.json";
}

std::string preference_text(bool enabled) {
  return std::string("{\n  \"alerts_enabled\": ") + (enabled ? "true" : "false") + "\n}";
}

std::optional<bool> read_preference_text(std::string_view text) {
  auto prefs = json::from_text<DesktopPreferences>(text);
  if (!prefs) return std::nullopt;
  return prefs->alerts_enabled;
}

bool load_preference_at(const fs::path& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hold the start until a writer comes.
  files::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto text = files::read_all(file.get(), kMaxPreferenceBytes);
  return text && read_preference_text(*text).value_or(false);
}

bool load_preference() {
  const auto path = preference_path();
  return path ? load_preference_at(*path) : false;
}

std::expected<void, PreferenceIoError> save_preference_at(const fs::path& path, bool enabled) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) {
    return std::unexpected(PreferenceIoError{std::make_error_code(std::errc::invalid_argument),
                                             "preference path has no parent"});
  }
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(PreferenceIoError{ec, "create " + parent.string() + ": " + ec.message()});
  if (::chmod(parent.c_str(), 0700) != 0) return std::unexpected(os_error("chmod " + parent.string()));

  files::UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(os_error("open " + parent.string()));
  // A new temporary file of a fresh name, never one that anybody could have put a link at.
  const std::string name = path.filename().native();
  const auto replaced = files::replace_at(folder.get(), name, preference_text(enabled), [&] {
    return "." + name + "." + files::random_hex(32) + ".tmp";
  });
  if (replaced) return {};
  const int number = replaced.error().error;
  switch (replaced.error().step) {
    case files::ReplaceStep::create:
      return std::unexpected(os_error("create a temporary file in " + parent.string(), number));
    case files::ReplaceStep::set_mode:
    case files::ReplaceStep::check:
    case files::ReplaceStep::write:
      return std::unexpected(os_error("write " + path.string(), number));
    case files::ReplaceStep::rename:
      return std::unexpected(os_error("rename over " + path.string(), number));
    case files::ReplaceStep::flush_folder:
      // The new file is in place, and what the settings show follows it; that the rename
      // lasts through a crash is the best this preference asks for.
      return {};
  }
  return std::unexpected(os_error("write " + path.string(), number));
}

std::expected<void, PreferenceIoError> save_preference(bool enabled) {
  const auto path = preference_path();
  if (!path) {
    return std::unexpected(PreferenceIoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                             "platform config directory is unavailable"});
  }
  return save_preference_at(*path, enabled);
}

}  // namespace tarno::desktop::notifications
