// Feeds arbitrary bytes to the Station's down-frame reader: it must refuse cleanly or read. A
// frame that reads must be read whole: with a NUL byte or a letter appended it must be refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/station_link/frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto frame = tarno::core::read_down_frame(text);
  if (!frame) return 0;
  if (frame->message.valueless_by_exception()) __builtin_trap();
  for (const char extra : {'\0', 'x', '}'}) {
    std::string longer(text);
    longer.push_back(extra);
    if (tarno::core::read_down_frame(longer)) __builtin_trap();
  }
  return 0;
}
