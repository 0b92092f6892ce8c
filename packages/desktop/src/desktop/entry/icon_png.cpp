/*
 * Draws the application icon in memory and saves it through GdkPixbuf, returning the library's
 * error text on failure.
 */
#include "desktop/entry/icon_png.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/app_icon.hpp"

namespace tarno::desktop::entry {

std::expected<void, std::string> write_app_icon_png(const std::filesystem::path& path) {
  const auto icon = draw_app_icon();
  // The pixbuf borrows the pixels, so `icon` must outlive it. At four bytes per pixel, a row of 64
  // pixels takes 256 bytes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                               icon.height, icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (saved) return {};
  std::string message = error != nullptr ? error->message : "cannot write the icon";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(message);
}

}  // namespace tarno::desktop::entry
