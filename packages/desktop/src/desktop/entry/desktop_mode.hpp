#pragma once

// The desktop mode: deep links of the start queued first, log output, the service origin, the
// main window (one per user: a second start hands its deep links to the first and ends), and
// the app as the root of the component tree.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/window.hpp"

namespace tarno::desktop::entry {

// The name the first instance owns on the session bus.
inline constexpr std::string_view application_id = "dev.tarno.Chat";

// The start-up arguments a second instance hands to the first: as they were given, each valid
// UTF-8 and beginning with "tarno:" (the same ones the start queues).
std::vector<std::string> forwarded_links(std::span<const std::string_view> arguments);

// The main window's settings with the deep-link hooks and the single-instance id.
platform::WindowConfig main_window_config(std::vector<std::string> forward_urls);

// Runs the desktop until its window closes; the process's exit status.
int run_desktop_mode(int argc, char** argv);

}  // namespace tarno::desktop::entry
