#pragma once

// The macOS form of the window lookup: the "System Events" script that osascript reads on its
// standard input, and the one line it prints. Kept as pure text functions so that form stays
// fixed even where the Station looks windows up through X11.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "chat_runner/providers/computer/computer_policy.hpp"

namespace tarno::chat_runner::providers {

// One window as a lookup found it, in the order the script prints the numbers.
struct ObservedWindow {
  std::int32_t pid = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t window_number = 0;  // on X11 the window's id
  bool operator==(const ObservedWindow&) const = default;
};

// Backslashes doubled first, then each double quote preceded by a backslash.
std::string escape_script_text(std::string_view text);

// The fourteen lines, joined with line feeds.
std::string observation_script(const TargetRequest& target);

// "pid|x|y|width|height|window_number" after trimming: six parts, each trimmed; signed then
// unsigned 32-bit decimals. Any other shape is Execution("target-window query returned invalid
// data").
std::expected<ObservedWindow, ProviderError> parse_target_window(std::string_view output);

}  // namespace tarno::chat_runner::providers
