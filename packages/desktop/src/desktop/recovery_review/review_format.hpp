#pragma once

// The texts the review dialogs compute from a review: time left, counts, artifacts.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat_runner/policy/approval_sink.hpp"
#include "desktop/recovery_review/station_copy.hpp"

namespace tarno::desktop::recovery_review {

// Rounded up to whole seconds: "mm:ss", or "hh:mm:ss" from one hour on; "00:00" at or past the
// deadline.
std::string time_left_text(std::int64_t deadline_ms, std::int64_t clock_ms);

// "1 local target", "0 local targets", "2 local targets".
std::string target_count_text(std::uint64_t count, const station_copy::RecoveryCopy& copy);

// The text of an operation name ("restore", "compensate", anything else is unavailable).
std::string_view operation_text(std::string_view operation, const station_copy::RecoveryCopy& copy);

// "label · 512 B", or "label · type · 512 B" with a media type.
std::string artifact_text(const chat_runner::policy::LocalReleaseArtifactView& artifact);

// "a 2, b 1"; empty without categories.
std::string categories_text(const std::vector<std::pair<std::string, std::uint64_t>>& categories);

// "1 / 3": the first review shown of N waiting.
std::string queue_counter_text(std::size_t pending);

}  // namespace tarno::desktop::recovery_review
