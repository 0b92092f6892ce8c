#pragma once

// The desktop shell: one native window holding the web view that renders
// the UI layer. The thread that opens it becomes the UI thread and runs the
// GLib main loop.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/navigation.hpp"
#include "desktop/platform/platform_error.hpp"
#include "desktop/platform/rgba_image.hpp"
#include "reactive/dispatcher.hpp"
#include "reactive/renderer.hpp"
#include "reactive/timers.hpp"

namespace tarno::desktop::platform {

// Called with the URLs of the operating system's open-URL event: URLs
// opened with the application while it runs.
using OpenUrlsHook = std::function<void(std::vector<std::string> urls)>;

// Opens an http or https URL outside the view.
using ExternalOpener = std::function<void(const std::string& url)>;

struct WindowConfig {
  std::string title;
  int width = 0;  // initial inner size, logical pixels
  int height = 0;
  int min_width = 0;  // minimum inner size, logical pixels
  int min_height = 0;
  std::optional<RgbaImage> icon;  // a malformed image leaves the window without one
  NavigationHook navigation_hook;
  OpenUrlsHook open_urls_hook;
  // Defaults to the system browser (xdg-open).
  ExternalOpener open_external;
  // With an id, the first instance owns it on the session bus and later
  // instances hand their `forward_urls` to it, as the strings they are, and
  // fail with already_running; the first gives them to `open_urls_hook`.
  std::string application_id;
  std::vector<std::string> forward_urls;
  // Files the page saves go here; empty: the user's download folder.
  std::string download_folder;
  // Told the saved file's path, or the empty text when a download failed.
  std::function<void(const std::string& path)> on_download;
};

// The arguments of edit batches sent to the page that are not freed yet. Each is freed once
// WebKit has taken the call, so this stays near zero; for tests.
std::size_t live_edit_batches();

class Window {
 public:
  // Initialises GTK on this thread, builds the window and starts loading the
  // app's start page.
  static std::expected<std::unique_ptr<Window>, PlatformError> open(WindowConfig config);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The UI layer's services. The renderer holds batches until the page is ready.
  reactive::Renderer& renderer();
  reactive::Dispatcher& dispatcher();
  reactive::Timers& timers();

  // Runs the main loop until the window is closed.
  void run();
  void close();
  bool closed() const;

  // Called once, when the page has drawn the first batch of edits.
  void on_first_paint(std::function<void()> callback);

  // The native folder picker over this window: `title`, no starting folder, no filter.
  // `done` gets the chosen folder's path, or none when the picker is cancelled or the window
  // is gone. Call on the UI thread.
  void choose_folder(std::string title, std::function<void(std::optional<std::string>)> done);
  // Runs `script` in the page's own script world, as content of the page
  // would run, and hands its value as JSON (or "error: ...") to `done`. For
  // tests that act as a hostile page.
  void evaluate_in_page_world(std::string script, std::function<void(std::string)> done);

  // Writes what the view shows as a PNG file; `done` runs on the UI thread.
  void save_screenshot(std::string path,
                       std::function<void(std::expected<void, PlatformError>)> done);

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::desktop::platform
