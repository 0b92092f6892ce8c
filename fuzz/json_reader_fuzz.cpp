// Feeds arbitrary bytes to the strict reader: it must fail cleanly or read a record that writes
// back to text it reads again as the same record. A text that reads must be read whole: once a
// byte that cannot continue it is appended (a NUL, a letter, a closing bracket) it must fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/read.hpp"
#include "json/write.hpp"
#include "sample_records.hpp"

namespace json = tarno::json;

template <class T>
static void refuses_any_appended_byte(std::string_view text) {
  for (const char extra : {'\0', 'x', '}', ']', '"'}) {
    std::string longer(text);
    longer.push_back(extra);
    if (json::from_text<T>(longer) ||
        json::from_text<T>(longer, json::DepthLimit::read_values))
      __builtin_trap();
  }
}

template <class T>
static void round_trip(std::string_view text) {
  auto value = json::from_text<T>(text);
  // Limiting only what is read accepts more, never less.
  auto lenient = json::from_text<T>(text, json::DepthLimit::read_values);
  if (value && !lenient) __builtin_trap();
  if (lenient) refuses_any_appended_byte<T>(text);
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
