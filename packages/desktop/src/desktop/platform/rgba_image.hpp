#pragma once

#include <cstdint>
#include <vector>

namespace tarno::desktop::platform {

// Pixels in the order red, green, blue, alpha; rows top to bottom, pixels
// left to right.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

}  // namespace tarno::desktop::platform
