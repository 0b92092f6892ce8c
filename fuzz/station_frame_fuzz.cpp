// Feeds arbitrary bytes to the Station's down-frame reader: it must refuse cleanly or read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/station_link/frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto frame = tarno::core::read_down_frame(text);
  if (frame && frame->message.valueless_by_exception()) __builtin_trap();
  return 0;
}
