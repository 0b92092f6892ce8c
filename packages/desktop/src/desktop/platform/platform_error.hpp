#pragma once

#include <string>

namespace tarno::desktop::platform {

struct PlatformError {
  enum class Kind {
    no_display,       // GTK could not open a display
    already_running,  // another instance owns the application id; it was handed the URLs
    startup,          // the window or the web view could not be built
    spawn,            // a child process could not be started
    io,               // a file could not be written
  };
  Kind kind;
  std::string message;
};

}  // namespace tarno::desktop::platform
