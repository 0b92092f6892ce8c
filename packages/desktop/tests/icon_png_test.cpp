/*
 * Writes the app icon as a PNG, reads it back with gdk-pixbuf and compares it with the drawn
 * pixels, then checks that a missing folder is reported as an error.
 */
#include "desktop/entry/icon_png.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "desktop/app_icon.hpp"
#include "temp_folder.hpp"

namespace tarno::desktop::entry {
namespace icon_png_test {

TEST(IconPng, HoldsTheDrawnPixels) {
  chat_runner::testing::TempFolder folder;
  const auto path = folder.path() / "tarno-chat.png";
  ASSERT_TRUE(write_app_icon_png(path));

  GError* error = nullptr;
  GdkPixbuf* read = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(read, nullptr) << error->message;
  const auto icon = draw_app_icon();
  // The size and alpha are settled first, because the comparison below reads 64 rows of 64 * 4
  // bytes.
  ASSERT_EQ(gdk_pixbuf_get_width(read), 64);
  ASSERT_EQ(gdk_pixbuf_get_height(read), 64);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(read));
  // Rows in the pixbuf may be padded, while the icon's follow each other every 256 bytes, so they
  // are compared row by row.
  const int stride = gdk_pixbuf_get_rowstride(read);
  const guchar* pixels = gdk_pixbuf_read_pixels(read);
  for (int row = 0; row < 64; ++row)
    EXPECT_EQ(std::memcmp(pixels + row * stride, icon.pixels.data() + row * 64 * 4, 64 * 4), 0)
        << "row " << row;
  g_object_unref(read);
}

TEST(IconPng, AFolderThatDoesNotExistIsAnError) {
  chat_runner::testing::TempFolder folder;
  // The parent folder is not created on the way.
  EXPECT_FALSE(write_app_icon_png(folder.path() / "missing" / "tarno-chat.png"));
}

}  // namespace icon_png_test
}  // namespace tarno::desktop::entry
