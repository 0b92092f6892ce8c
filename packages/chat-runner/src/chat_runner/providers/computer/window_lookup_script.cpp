/*
 * Writes the AppleScript that finds and raises a target window, and reads back the line that
 * script returns. observation_script puts the escaped bundle id and title into fixed lines, the
 * last of which before "end tell" joins six numbers with bars. parse_target_window takes those
 * numbers in the same order, so the two functions have to change together. Nothing is run here and
 * no state is kept.
 */
#include "chat_runner/providers/computer/window_lookup_script.hpp"

#include <charconv>
#include <vector>

namespace tarno::chat_runner::providers {
namespace {

bool is_script_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_script_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_script_space(text.back())) text.remove_suffix(1);
  return text;
}

// from_chars takes no leading plus, so one is removed first: "+5" gives 5, while "+-5" and "++5"
// are refused. A number too large for the type fails as well, and so does a minus sign when the
// type is unsigned.
template <class T>
bool parse_number(std::string_view text, T& out) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end has to be reached too, otherwise "12px" would pass as 12.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The order matters: were quotes escaped first, the backslash added before each quote would be
// doubled in turn and the quote would end the AppleScript string early.
std::string escape_script_text(std::string_view text) {
  std::string doubled;
  for (const char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string escaped;
  for (const char c : doubled) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string observation_script(const TargetRequest& target) {
  const auto bundle = escape_script_text(target.bundle_id);
  const auto title = escape_script_text(target.window_title);
  const auto index = std::to_string(target.window_index);
  // The count checks stand before the lines that take an item, so a missing or ambiguous target
  // ends in a named error before anything is raised.
  const std::string lines[] = {
      "tell application \"System Events\"",
      "set matches to every application process whose bundle identifier is \"" + bundle + "\"",
      "if (count of matches) is not 1 then error \"target process is not unique\"",
      "set targetProcess to item 1 of matches",
      "set targetWindows to every window of targetProcess whose name is \"" + title + "\"",
      "if (count of targetWindows) < " + index + " then error \"target window is unavailable\"",
      "set targetWindow to item " + index + " of targetWindows",
      "set frontmost of targetProcess to true",
      "perform action \"AXRaise\" of targetWindow",
      "set windowPosition to position of targetWindow",
      "set windowSize to size of targetWindow",
      "set windowNumber to value of attribute \"AXWindowNumber\" of targetWindow",
      "return (unix id of targetProcess as text) & \"|\" & (item 1 of windowPosition as text) & "
      "\"|\" & (item 2 of windowPosition as text) & \"|\" & (item 1 of windowSize as text) & "
      "\"|\" & (item 2 of windowSize as text) & \"|\" & (windowNumber as text)",
      "end tell",
  };
  std::string script;
  for (const auto& line : lines) {
    if (!script.empty()) script += '\n';
    script += line;
  }
  return script;
}

std::expected<ObservedWindow, ProviderError> parse_target_window(std::string_view output) {
  const auto invalid = std::unexpected(
      ProviderError(ProviderError::Execution{"target-window query returned invalid data"}));
  std::vector<std::string_view> parts;
  std::string_view rest = trim(output);
  // Without a further bar, substr takes the whole remainder, so the last part is stored before the
  // loop ends. "1|2|" gives three parts, the last of them empty.
  while (true) {
    const auto bar = rest.find('|');
    parts.push_back(trim(rest.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  // Also keeps the indexes 0 to 5 below within the vector.
  if (parts.size() != 6) return invalid;
  ObservedWindow window;
  // Only the position may be negative, as for a window that starts left of the main screen; a size
  // or window number with a minus sign is refused.
  if (!parse_number(parts[0], window.pid) || !parse_number(parts[1], window.x) ||
      !parse_number(parts[2], window.y) || !parse_number(parts[3], window.width) ||
      !parse_number(parts[4], window.height) || !parse_number(parts[5], window.window_number))
    return invalid;
  return window;
}

}  // namespace tarno::chat_runner::providers
