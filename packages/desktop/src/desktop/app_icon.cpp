/*
 * Paints the window icon pixel by pixel into an RGBA buffer: a shape test picks the background, a
 * second test overlays the glyph, and pixels outside the square keep their initial zero alpha.
 */
#include "desktop/app_icon.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarno::desktop {
namespace {

constexpr int size = 64;
constexpr std::array<std::uint8_t, 4> background = {0x45, 0xE0, 0xA6, 0xFF};
constexpr std::array<std::uint8_t, 4> glyph = {0x06, 0x23, 0x1A, 0xFF};

// Distances are folded to the nearest edge, so one corner test serves all four. Pixel (4,4) gives
// 64+64=128 and is inside; (3,4) gives 81+64=145 and is outside.
bool in_rounded_square(int x, int y) {
  const int dy = std::min(y, size - 1 - y);
  const int dx = std::min(x, size - 1 - x);
  return dy > 11 || dx > 11 || (12 - dx) * (12 - dx) + (12 - dy) * (12 - dy) < 145;
}

bool in_glyph(int x, int y) {
  const bool left_bar = x >= 19 && x <= 23 && y >= 16 && y <= 37;
  const bool right_bar = x >= 39 && x <= 43 && y >= 26 && y <= 47;
  return left_bar || right_bar;
}

}  // namespace

platform::RgbaImage draw_app_icon() {
  platform::RgbaImage image{size, size, std::vector<std::uint8_t>(size * size * 4, 0)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::array<std::uint8_t, 4>* colour = nullptr;
      if (in_rounded_square(x, y)) colour = &background;
      if (colour != nullptr && in_glyph(x, y)) colour = &glyph;
      if (colour == nullptr) continue;
      // Rows are stored top to bottom, four bytes a pixel.
      std::copy(colour->begin(), colour->end(), image.pixels.begin() + (y * size + x) * 4);
    }
  }
  return image;
}

}  // namespace tarno::desktop
