/*
 * Sets one WebKit variable for this process and leaves it out of the environment handed to child
 * programs. A shared flag records whether the value was added here, so one set by the user is
 * passed on and never removed.
 */
#include "desktop/platform/frame_environment.hpp"

#include <glib.h>

#include <atomic>

namespace tarno::desktop::platform {
namespace {

constexpr const char* dmabuf_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

std::atomic<bool>& added() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

void prefer_shared_memory_frames() {
  // A variable set to the empty text also counts as the user's choice.
  if (g_getenv(dmabuf_variable) != nullptr) return;
  g_setenv(dmabuf_variable, "1", TRUE);
  added() = true;
}

std::vector<std::string> child_environment() {
  // GLib returns a copy, so the removal below leaves this process's own environment alone.
  gchar** environment = g_get_environ();
  if (added()) environment = g_environ_unsetenv(environment, dmabuf_variable);
  std::vector<std::string> out;
  for (gchar** entry = environment; *entry != nullptr; ++entry) out.emplace_back(*entry);
  g_strfreev(environment);
  return out;
}

void restore_frame_environment() {
  if (added().exchange(false)) g_unsetenv(dmabuf_variable);
}

}  // namespace tarno::desktop::platform
