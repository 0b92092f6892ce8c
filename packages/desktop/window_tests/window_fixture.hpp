#pragma once

// What the window tests share: the skip without a virtual display, a home folder of the test's
// own, the app's window size, the window opened on a page, and screenshots saved under
// build/screenshots with a measure of how much they show.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/window.hpp"
#include "reactive/node.hpp"
#include "reactive/root.hpp"

#define TARNO_SKIP_WITHOUT_XVFB()              \
  if (std::getenv("TARNO_NO_XVFB") != nullptr) \
  GTEST_SKIP() << "xvfb-run or dbus-run-session is not installed (scripts/setup installs them)"

namespace tarno::desktop::platform {

// Points HOME at a new private folder for the test's life (the app keeps its files there), and
// removes the folder afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The app's window as main() opens it: title, size, smallest size and icon.
WindowConfig app_window_config();

// How each window test starts: a window opened with `config`, `root` mounted on it showing
// `page`, then the window's first paint and `ready` (when given: the page's scope is set, say)
// waited for within `limit`. On an error `root` is empty again; otherwise the caller resets it
// before the window it draws in.
std::expected<std::unique_ptr<Window>, std::string> open_page(
    WindowConfig config, std::optional<reactive::Root>& root, reactive::Node page,
    std::chrono::milliseconds limit, const std::function<bool()>& ready = {});

// The window's picture saved as build/screenshots/<name>, so a person can look at it.
std::expected<std::filesystem::path, std::string> save_screenshot(Window& window,
                                                                  std::string_view name,
                                                                  std::chrono::milliseconds limit);

// The whole screen, the view's popups (a tooltip) included, saved as build/screenshots/<name>.
std::expected<std::filesystem::path, std::string> save_screen(std::string_view name);

// Whether a tooltip of the app is on the screen.
bool tooltip_on_screen();

// What a screenshot shows, over every `step`-th pixel of every `step`-th row.
struct Ink {
  int width = 0;
  double share_unlike_corner = 0;  // of pixels unlike the top-left one
  std::size_t colours = 0;         // distinct colours, counted up to 1000
  std::size_t bright = 0;          // pixels with R + G + B above 450
};
// Nothing when the file does not decode as an image.
std::optional<Ink> measure_ink(const std::filesystem::path& png, int step = 1);

// A box of a picture in pixels, `right` and `bottom` excluded.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// The mean of R + G + B over the box; nothing when the file does not decode or the box is empty
// or not wholly inside the picture.
std::optional<double> mean_brightness(const std::filesystem::path& png, PixelBox box);

// Resizes the shown window's inner size, as a person dragging its corner does; false when there
// is no shown window.
bool resize_shown_window(int width, int height);

}  // namespace tarno::desktop::platform
