#pragma once

// The figures and band of a reliability card; labels come from the UI language's copy.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarno::api {

// "{}.{:02}%" of basis points: 9876 gives "98.76%", 5 gives "0.05%".
std::string format_rate_bps(std::uint16_t bps);

// "{}s" below a minute, "{}m {}s" below an hour, "{}h {}m" below a day, "{}d {}h" from a day
// on, each part rounded down.
std::string format_duration_ms(std::uint64_t ms);

enum class ReliabilityBand { Strong, Established, NeedsAttention, Insufficient };

// "strong", "established" and "needs_attention", matched exactly; any other word is Insufficient.
ReliabilityBand reliability_band(std::string_view band);

// The tone written into the card's class texts: "good", "bad" or "quiet".
std::string_view reliability_tone(ReliabilityBand band);

}  // namespace tarno::api
