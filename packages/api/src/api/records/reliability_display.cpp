/*
 * Turns the raw numbers and band word of a reliability report into short display text and a tone.
 * The two formatters use integer arithmetic only, so they round down and never up. A band goes
 * through two steps: the word becomes an enum value, then the enum value becomes a tone, and an
 * unknown word ends as "quiet".
 */
#include "api/records/reliability_display.hpp"

#include <fmt/format.h>

namespace tarno::api {

std::string format_rate_bps(std::uint16_t bps) {
  // The two-digit padding keeps the fraction correct: 9805 gives 98 and 5, printed as "98.05%" and
  // not "98.5%". Nothing is clamped, so 12000 prints "120.00%".
  return fmt::format("{}.{:02}%", bps / 100, bps % 100);
}

std::string format_duration_ms(std::uint64_t ms) {
  // These constants count seconds, not milliseconds, because `ms` is divided by 1000 before any
  // comparison.
  constexpr std::uint64_t kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;
  const std::uint64_t s = ms / 1000;
  if (s < kMinute) return fmt::format("{}s", s);
  if (s < kHour) return fmt::format("{}m {}s", s / kMinute, s % kMinute);
  // `%` and `/` bind equally and run left to right: 7384 s leaves 184 s after the whole hours,
  // which is 3 minutes, so the text is "2h 3m".
  if (s < kDay) return fmt::format("{}h {}m", s / kHour, s % kHour / kMinute);
  return fmt::format("{}d {}h", s / kDay, s % kDay / kHour);
}

ReliabilityBand reliability_band(std::string_view band) {
  if (band == "strong") return ReliabilityBand::Strong;
  if (band == "established") return ReliabilityBand::Established;
  if (band == "needs_attention") return ReliabilityBand::NeedsAttention;
  return ReliabilityBand::Insufficient;
}

std::string_view reliability_tone(ReliabilityBand band) {
  switch (band) {
    case ReliabilityBand::Strong:
    case ReliabilityBand::Established:
      return "good";
    case ReliabilityBand::NeedsAttention:
      return "bad";
    // Leaves the switch for the shared "quiet" below. With no default label, a compiler can warn
    // when a new enumerator is not handled here.
    case ReliabilityBand::Insufficient:
      break;
  }
  return "quiet";
}

}  // namespace tarno::api
