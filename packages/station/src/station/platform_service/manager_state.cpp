/*
 * Turns the captured output of one service manager run into a ManagerState. Both parsers test the
 * raw wait status first, then refuse text that is not UTF-8, then walk it line by line through
 * views into the caller's ManagerOutput, without copying it. The launchd parser searches for one
 * exact line and otherwise settles on Loaded, while the systemd parser accepts a closed set of
 * keys and values and answers InvalidManagerStatus to the rest.
 */
#include "station/platform_service/manager_state.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "json/format.hpp"

namespace tarno::station::platform_service {
namespace {

std::unexpected<PlatformServiceError> invalid() {
  return std::unexpected(PlatformServiceError::InvalidManagerStatus);
}

// Lines split at LF, each without a CR before its LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A final LF leaves the text empty and ends the loop, so it adds no empty last line:
    // "a\n\nb\n" gives "a", "" and "b".
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The last search cannot fail here, because `first` has already found a character that is not
  // white space.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::expected<ManagerState, PlatformServiceError> launchd_print_state(const ManagerOutput& output) {
  if (output.wait_status != 0) return ManagerState::NotLoaded;
  if (!json::is_valid_utf8(output.standard_output)) return invalid();
  for (const auto line : lines_of(output.standard_output)) {
    // The whole trimmed line must match, so "substate = running" does not count.
    if (trimmed(line) == "state = running") return ManagerState::Running;
  }
  return ManagerState::Loaded;
}

std::expected<ManagerState, PlatformServiceError> systemd_show_state(const ManagerOutput& output) {
  if (output.wait_status != 0) return std::unexpected(PlatformServiceError::ManagerFailed);
  if (!json::is_valid_utf8(output.standard_output)) return invalid();
  constexpr std::string_view kLoad = "LoadState=";
  constexpr std::string_view kActive = "ActiveState=";
  std::optional<std::string_view> load;
  std::optional<std::string_view> active;
  for (const auto line : lines_of(output.standard_output)) {
    if (line.starts_with(kLoad)) {
      // A repeated key overwrites the earlier value, so the last one counts.
      load = trimmed(line.substr(kLoad.size()));
    } else if (line.starts_with(kActive)) {
      active = trimmed(line.substr(kActive.size()));
    } else if (!trimmed(line).empty()) {
      return invalid();
    }
  }
  if (!load) return invalid();
  // Decided before an active state is required, so a unit that was not found needs no ActiveState
  // line.
  if (*load == "not-found") return ManagerState::NotLoaded;
  if (*load != "loaded" || !active) return invalid();
  // A unit on its way up already counts as Running; one on its way down counts as Loaded below.
  if (*active == "active" || *active == "reloading" || *active == "activating")
    return ManagerState::Running;
  if (*active == "inactive" || *active == "deactivating") return ManagerState::Loaded;
  if (*active == "failed") return ManagerState::Failed;
  return invalid();
}

}  // namespace tarno::station::platform_service
