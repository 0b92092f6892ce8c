/*
 * Starts programs through GLib without waiting and lets the main loop collect their exit. The
 * arguments and environment are laid out as null-terminated pointer arrays for the spawn, then a
 * child watch takes a heap copy of the callback. When the child ends, the watch closes the pid and
 * runs the callback, and GLib frees the copy through the release function.
 */
#include "desktop/platform/child_process.hpp"

#include <glib.h>

#include <memory>
#include <utility>

#include "desktop/platform/frame_environment.hpp"

namespace tarno::desktop::platform {
namespace {

using ExitCallback = std::function<void(int)>;

void on_child_exit(GPid pid, gint status, gpointer data) {
  auto* callback = static_cast<ExitCallback*>(data);
  g_spawn_close_pid(pid);
  // The callback is empty when the caller gave none, and calling an empty std::function would
  // throw.
  if (*callback) (*callback)(status);
}

void release_callback(gpointer data) {
  delete static_cast<ExitCallback*>(data);
}

}  // namespace

std::expected<void, PlatformError> spawn_reaped(const std::vector<std::string>& argv,
                                                std::function<void(int status)> on_exit) {
  if (argv.empty()) return std::unexpected(PlatformError{PlatformError::Kind::spawn, "no program"});
  std::vector<gchar*> args;
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  // Kept in a named local because `envp` only borrows its strings, which must live until the spawn
  // call returns.
  const std::vector<std::string> environment = child_environment();
  std::vector<gchar*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<gchar*>(e.c_str()));
  envp.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  // A child watch needs G_SPAWN_DO_NOT_REAP_CHILD; without it GLib reaps the child itself and the
  // exit status is lost here.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async(nullptr, args.data(), envp.data(), flags, nullptr, nullptr, &pid, &error)) {
    PlatformError failure{PlatformError::Kind::spawn,
                          "cannot start " + argv.front() + ": " + error->message};
    g_error_free(error);
    return std::unexpected(std::move(failure));
  }
  // The watch reaps the child; without it every opened link leaves a zombie.
  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, on_child_exit,
                         new ExitCallback(std::move(on_exit)), release_callback);
  return {};
}

// Success means only that xdg-open started. The URL is a single argument and passes through no
// shell.
std::expected<void, PlatformError> open_in_system_browser(const std::string& url) {
  return spawn_reaped({"xdg-open", url});
}

}  // namespace tarno::desktop::platform
