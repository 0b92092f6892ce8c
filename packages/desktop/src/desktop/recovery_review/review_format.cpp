/*
 * Pure functions that turn review numbers and names into dialog text; translated wording comes
 * from the copy passed in, while units and separators are fixed here.
 */
#include "desktop/recovery_review/review_format.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/recovery_review/review_clock.hpp"

namespace tarno::desktop::recovery_review {

std::string time_left_text(std::int64_t deadline_ms, std::int64_t clock_ms) {
  const std::int64_t left = std::max<std::int64_t>(saturating_sub(deadline_ms, clock_ms), 0);
  // Adding 999 before the integer division rounds up: 1,500 ms left becomes 2,499 and shows 00:02,
  // while 0 becomes 999 and shows 00:00.
  const std::int64_t remaining = saturating_add(left, 999);
  const std::int64_t seconds = remaining / 1000 % 60;
  const std::int64_t minutes = remaining / 1000 % 3600 / 60;
  // The test uses the rounded value: 3,599,001 ms left becomes 3,600,000 and shows 01:00:00.
  // Minutes wrap at an hour, so the short form would show 00:00 for it.
  if (remaining > 3'599'999)
    return fmt::format("{:02}:{:02}:{:02}", remaining / 3'600'000, minutes, seconds);
  return fmt::format("{:02}:{:02}", minutes, seconds);
}

std::string target_count_text(std::uint64_t count, const station_copy::RecoveryCopy& copy) {
  if (count == 1) return fmt::format("1 {}", copy.target_one);
  return fmt::format("{} {}", count, copy.target_many);
}

// The match is exact and case-sensitive, so "Restore" gives the unavailable text.
std::string_view operation_text(std::string_view operation,
                                const station_copy::RecoveryCopy& copy) {
  if (operation == "restore") return copy.operation_restore;
  if (operation == "compensate") return copy.operation_compensate;
  return copy.operation_unavailable;
}

std::string artifact_text(const chat_runner::policy::LocalReleaseArtifactView& artifact) {
  if (artifact.media_type.empty())
    return fmt::format("{} · {} B", artifact.label, artifact.size_bytes);
  return fmt::format("{} · {} · {} B", artifact.label, artifact.media_type, artifact.size_bytes);
}

std::string categories_text(const std::vector<std::pair<std::string, std::uint64_t>>& categories) {
  std::string out;
  for (const auto& [name, count] : categories) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", name, count);
  }
  return out;
}

std::string queue_counter_text(std::size_t pending) {
  return fmt::format("1 / {}", pending);
}

}  // namespace tarno::desktop::recovery_review
