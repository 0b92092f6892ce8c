/*
 * Checks the drawn app icon by its size and by sampling pixels on both sides of its edges, so a
 * small shift of a corner or bar shows up.
 */
#include "desktop/app_icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tarno::desktop {
namespace app_icon_test {

// Rows lie one after another with four bytes a pixel: row 1, column 2 at width 64 starts at byte
// (64 + 2) * 4 = 264.
std::array<std::uint8_t, 4> pixel(const platform::RgbaImage& image, int row, int column) {
  const auto* p = &image.pixels[static_cast<std::size_t>((row * image.width + column) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<std::uint8_t, 4> transparent = {0, 0, 0, 0};
constexpr std::array<std::uint8_t, 4> background = {0x45, 0xE0, 0xA6, 0xFF};
constexpr std::array<std::uint8_t, 4> glyph = {0x06, 0x23, 0x1A, 0xFF};

TEST(AppIcon, IsA64By64RgbaImage) {
  const auto icon = draw_app_icon();
  EXPECT_EQ(icon.width, 64);
  EXPECT_EQ(icon.height, 64);
  // 64 * 64 pixels of 4 bytes each.
  EXPECT_EQ(icon.pixels.size(), 16384u);
}

TEST(AppIcon, RoundedCornersAndBars) {
  const auto icon = draw_app_icon();
  EXPECT_EQ(pixel(icon, 0, 11), transparent);
  // The top edge is symmetric: it is filled from column 12 to 63 - 12 = 51.
  EXPECT_EQ(pixel(icon, 0, 12), background);
  EXPECT_EQ(pixel(icon, 0, 51), background);
  EXPECT_EQ(pixel(icon, 0, 52), transparent);
  EXPECT_EQ(pixel(icon, 11, 0), transparent);
  EXPECT_EQ(pixel(icon, 11, 1), background);
  EXPECT_EQ(pixel(icon, 11, 62), background);
  EXPECT_EQ(pixel(icon, 63, 63), transparent);
  EXPECT_EQ(pixel(icon, 12, 0), background);
  // Opposite corners of two bars, then background just outside them.
  EXPECT_EQ(pixel(icon, 16, 19), glyph);
  EXPECT_EQ(pixel(icon, 37, 23), glyph);
  EXPECT_EQ(pixel(icon, 38, 19), background);
  EXPECT_EQ(pixel(icon, 26, 39), glyph);
  EXPECT_EQ(pixel(icon, 47, 43), glyph);
  EXPECT_EQ(pixel(icon, 25, 39), background);
  EXPECT_EQ(pixel(icon, 47, 44), background);
}

}  // namespace app_icon_test
}  // namespace tarno::desktop
