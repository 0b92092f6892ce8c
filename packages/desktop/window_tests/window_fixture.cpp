/*
 * Opens a window on a page, takes pictures of it or of the whole screen, and measures what they
 * show. Results that arrive by callback are waited for by running the main loop until the callback
 * has left its mark or the limit has passed. save_screenshot asks the window for its picture,
 * while save_screen reads the display's root window; both return the path of a PNG that
 * measure_ink and mean_brightness can load. Failures come back as an error text, an empty optional
 * or false, except in TempHome, which records a test failure.
 */
#include "window_fixture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "build_paths.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/platform/main_loop.hpp"

namespace tarno::desktop::platform {

TempHome::TempHome() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarno-window-home-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so pattern must be writable and holds the folder's
  // path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary home folder";
    // path_ stays empty and HOME unchanged; the destructor takes the empty path as nothing to
    // remove.
    return;
  }
  path_ = pattern;
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (path_.empty()) return;
  // The overload with an error code reports a failed removal instead of throwing, which a
  // destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

WindowConfig app_window_config() {
  WindowConfig config;
  config.title = "Tarno Chat";
  config.width = 1180;
  config.height = 820;
  config.min_width = 960;
  config.min_height = 640;
  config.icon = draw_app_icon();
  return config;
}

std::expected<std::unique_ptr<Window>, std::string> open_page(WindowConfig config,
                                                              std::optional<reactive::Root>& root,
                                                              reactive::Node page,
                                                              std::chrono::milliseconds limit,
                                                              const std::function<bool()>& ready) {
  auto opened = Window::open(std::move(config));
  if (!opened) return std::unexpected(opened.error().message);
  std::unique_ptr<Window> window = std::move(*opened);
  // Shared with the callback, which the window may keep after this function has returned.
  auto painted = std::make_shared<bool>(false);
  // Registered before the page is rendered and the main loop runs, so the first paint cannot go by
  // unnoticed.
  window->on_first_paint([painted] { *painted = true; });
  root.emplace(window->renderer(), window->dispatcher(), window->timers());
  root->render(std::move(page));
  if (!run_main_loop_until([&] { return *painted; }, limit)) {
    // The root was built on the window's renderer, dispatcher and timers, so it must go before the
    // return destroys the window.
    root.reset();
    return std::unexpected(std::string("no first paint"));
  }
  // This wait gets the whole limit again: with 5 s, both together can take nearly 10 s.
  if (ready && !run_main_loop_until(ready, limit)) {
    root.reset();
    return std::unexpected(std::string("the page was not ready in time"));
  }
  return window;
}

std::expected<std::filesystem::path, std::string> save_screenshot(Window& window,
                                                                  std::string_view name,
                                                                  std::chrono::milliseconds limit) {
  const std::filesystem::path dir = ::tarno::testing::build_path("TARNO_SCREENSHOT_FOLDER");
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(dir.string() + ": " + error.message());
  const auto png = dir / name;
  // The outer optional says whether the callback has run, the inner expected whether the saving
  // worked.
  std::optional<std::expected<void, PlatformError>> saved;
  window.save_screenshot(png.string(), [&](auto outcome) { saved = std::move(outcome); });
  if (!run_main_loop_until([&] { return saved.has_value(); }, limit))
    return std::unexpected("the screenshot was not saved in time");
  if (!*saved) return std::unexpected(saved->error().message);
  return png;
}

std::expected<std::filesystem::path, std::string> save_screen(std::string_view name) {
  const std::filesystem::path dir = ::tarno::testing::build_path("TARNO_SCREENSHOT_FOLDER");
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(dir.string() + ": " + error.message());
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                gdk_window_get_height(root));
  if (image == nullptr) return std::unexpected(std::string("the screen cannot be read"));
  const auto png = dir / name;
  GError* failure = nullptr;
  const bool saved = gdk_pixbuf_save(image, png.c_str(), "png", &failure, nullptr);
  // Released before the result is looked at, so both ways out are covered.
  g_object_unref(image);
  if (!saved) {
    // Copied first, because g_clear_error frees the message.
    std::string why = failure ? failure->message : "unknown";
    g_clear_error(&failure);
    return std::unexpected(png.string() + ": " + why);
  }
  return png;
}

bool tooltip_on_screen() {
  bool shown = false;
  // The caller owns the list but not the windows in it, so only the list is freed.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next)
    shown = shown || (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_POPUP &&
                      gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
                      std::string_view(G_OBJECT_TYPE_NAME(l->data)) == "GtkTooltipWindow");
  g_list_free(toplevels);
  return shown;
}

namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* image) const { g_object_unref(image); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Null when the file does not decode as an image.
Pixbuf load_image(const std::filesystem::path& png) {
  GError* error = nullptr;
  Pixbuf image(gdk_pixbuf_new_from_file(png.c_str(), &error));
  // The reason for a failure is dropped, as callers only see a null image; with no error set this
  // does nothing.
  g_clear_error(&error);
  return image;
}

}  // namespace

std::optional<Ink> measure_ink(const std::filesystem::path& png, int step) {
  const Pixbuf loaded = load_image(png);
  if (!loaded) return std::nullopt;
  GdkPixbuf* image = loaded.get();
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  // Rows may be padded, so the stride and not width * channels leads to the next one: with stride
  // 16 and 3 channels, pixel (2, 1) starts at byte 22.
  const auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
  const auto colour = [](const guchar* p) {
    // Red 1, green 2 and blue 3 give 0x010203; an alpha channel is left out, so pixels differing
    // only in alpha count as one colour.
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  };
  const std::uint32_t corner = colour(at(0, 0));
  Ink ink;
  ink.width = width;
  std::size_t sampled = 0, unlike = 0;
  std::set<std::uint32_t> colours;
  // step must be at least 1, since 0 would never end the loop; a step of 3 over 10 columns samples
  // x = 0, 3, 6 and 9.
  for (int y = 0; y < height; y += step)
    for (int x = 0; x < width; x += step) {
      const guchar* p = at(x, y);
      const std::uint32_t c = colour(p);
      ++sampled;
      if (c != corner) ++unlike;
      // The cap keeps the set small on a picture rich in colours, so a result of 1000 means 1000
      // or more.
      if (colours.size() < 1000) colours.insert(c);
      // The sum runs from 0 to 765, and the bound is strict: (150, 150, 150) is not bright, (151,
      // 150, 150) is.
      if (p[0] + p[1] + p[2] > 450) ++ink.bright;
    }
  ink.colours = colours.size();
  // 25 unlike pixels among 100 sampled give 0.25; the corner is itself sampled, so the share stays
  // below 1.
  ink.share_unlike_corner = sampled == 0 ? 0 : static_cast<double>(unlike) / sampled;
  return ink;
}

std::optional<double> mean_brightness(const std::filesystem::path& png, PixelBox box) {
  const Pixbuf loaded = load_image(png);
  if (!loaded) return std::nullopt;
  GdkPixbuf* image = loaded.get();
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  std::optional<double> mean;
  // Checked before any pixel is read: it keeps the loops inside the picture and the area divided
  // by above zero.
  if (box.left >= 0 && box.top >= 0 && box.left < box.right && box.top < box.bottom &&
      box.right <= width && box.bottom <= height) {
    const int stride = gdk_pixbuf_get_rowstride(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    double sum = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        sum += p[0] + p[1] + p[2];
      }
    // Divided by pixels, not by channels, so the mean reaches 765: a 2 by 2 box with a sum of 1800
    // gives 450.
    mean = sum / (static_cast<double>(box.right - box.left) * (box.bottom - box.top));
  }
  return mean;
}

bool resize_shown_window(int width, int height) {
  GtkWindow* shown = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  // Stops at the first visible window of the ordinary kind; popups such as tooltips are passed
  // over.
  for (GList* l = toplevels; l != nullptr && shown == nullptr; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
        gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
      shown = GTK_WINDOW(l->data);
  g_list_free(toplevels);
  if (shown == nullptr) return false;
  // This only asks for the size, which takes effect as the main loop runs; true means a window was
  // found, not that it has the new size yet.
  gtk_window_resize(shown, width, height);
  return true;
}

}  // namespace tarno::desktop::platform
