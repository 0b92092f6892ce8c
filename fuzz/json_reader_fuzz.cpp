// Feeds arbitrary bytes to the strict reader: it must fail cleanly or read a record that writes
// back to text it reads again as the same record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/read.hpp"
#include "json/write.hpp"
#include "sample_records.hpp"

namespace json = tarno::json;

template <class T>
static void round_trip(std::string_view text) {
  auto value = json::from_text<T>(text);
  if (!value) return;
  auto written = json::to_text(*value);
  if (!written) __builtin_trap();
  auto again = json::from_text<T>(*written);
  if (!again || !(*again == *value)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<sample::Sample>(text);
  round_trip<sample::Internal>(text);
  round_trip<sample::Adjacent>(text);
  round_trip<sample::External>(text);
  round_trip<json::Value>(text);
  return 0;
}
