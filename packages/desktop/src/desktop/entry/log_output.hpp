#pragma once

// Log output of the desktop mode: one line per event on standard error, INFO and above, under
// the logger "tarno_chat".

namespace tarno::desktop::entry {

// Coloured unless NO_COLOR is set to a non-empty value (`no_color` is its value, or null).
bool log_lines_coloured(const char* no_color);

// Installs the default logger; a failure is ignored and start-up goes on.
void install_log_output();

}  // namespace tarno::desktop::entry
