// Evaluates arbitrary policies at arbitrary instants. The input is 25 bytes of arguments (now,
// expected duration and clock skew as little-endian 64-bit integers, then the Station's
// accepting flag) followed by the policy's JSON text. Evaluation must refuse cleanly or give a
// decision that keeps its promises: work it accepts fits before the end it reports, and the
// next start lies after now.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/availability/availability_decision.hpp"
#include "core/availability/availability_policy.hpp"
#include "json/read.hpp"

namespace core = tarno::core;
namespace json = tarno::json;

namespace {

std::int64_t take_i64(const std::uint8_t* data) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | data[i];
  std::int64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

constexpr std::size_t kArgumentBytes = 25;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kArgumentBytes) return 0;
  const std::int64_t now = take_i64(data);
  const std::int64_t duration = take_i64(data + 8);
  const std::int64_t skew = take_i64(data + 16);
  const bool accepting_station = (data[24] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + kArgumentBytes),
                              size - kArgumentBytes);
  const auto policy = json::from_text<core::StationAvailabilityPolicy>(text);
  if (!policy) return 0;
  const auto decision = policy->evaluate(now, duration, accepting_station, skew);
  if (!decision) return 0;

  if (decision->policy_revision != policy->revision || decision->reason_code.empty())
    __builtin_trap();
  if (decision->accepting_new_passages && !accepting_station) __builtin_trap();
  if (decision->next_window_starts_at_ms && *decision->next_window_starts_at_ms <= now)
    __builtin_trap();
  if (decision->accepting_new_passages && decision->current_window_ends_at_ms) {
    const auto end = *decision->current_window_ends_at_ms;
    if (duration < 0 || now > std::numeric_limits<std::int64_t>::max() - duration ||
        now + duration > end)
      __builtin_trap();
  }
  return 0;
}
