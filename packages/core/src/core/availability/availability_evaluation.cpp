/*
 * Decides whether the Station takes work of a given duration at a given moment, and says why
 * through a reason code. The steps run in a fixed order and the first one that settles the matter
 * answers: policy validity, input range, clock skew, the Station's own switch, dated exceptions,
 * then the mode. Scheduled mode goes on to evaluate_weekly, which lays the weekly windows out as
 * instants around now. An error means the question could not be evaluated, while a refusal is an
 * ordinary decision that carries the policy's revision and hash.
 */
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/availability/availability_decision.hpp"
#include "core/availability/time_zone.hpp"
#include "json/record.hpp"

namespace tarno::core {

namespace {

using Decision = AvailabilityDecision;
constexpr auto kAvailabilityDecision = json::record<Decision>(
    "AvailabilityDecision", json::field("policy_revision", &Decision::policy_revision),
    json::field("policy_hash", &Decision::policy_hash),
    json::field("accepting_new_passages", &Decision::accepting_new_passages),
    json::field("reason_code", &Decision::reason_code),
    json::field("current_window_ends_at_ms", &Decision::current_window_ends_at_ms),
    json::field("next_window_starts_at_ms", &Decision::next_window_starts_at_ms));

Decision decision(std::uint64_t revision, const ContentHash& hash, bool accepting,
                  std::string reason, std::optional<std::int64_t> current_end = std::nullopt,
                  std::optional<std::int64_t> next_start = std::nullopt) {
  return Decision{revision, hash, accepting, std::move(reason), current_end, next_start};
}

// Work fits when it is not negative and now + duration neither overflows nor passes the end.
bool fits(std::int64_t now_ms, std::int64_t duration_ms, std::int64_t end_ms) {
  if (duration_ms < 0) return false;
  // The duration is known to be non-negative here, so this subtraction cannot overflow, while
  // adding first could.
  if (now_ms > std::numeric_limits<std::int64_t>::max() - duration_ms) return false;
  return now_ms + duration_ms <= end_ms;
}

std::uint64_t magnitude(std::int64_t v) {
  // Unsigned, so the most negative value counts as the largest skew.
  return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

TARNO_JSON_RECORD(AvailabilityDecision, kAvailabilityDecision)

AvailabilityDecision AvailabilityDecision::closed(std::uint64_t policy_revision,
                                                  const ContentHash& policy_hash) {
  return decision(policy_revision, policy_hash, false, "station_not_accepting");
}

std::expected<AvailabilityDecision, DomainError> StationAvailabilityPolicy::evaluate(
    std::int64_t now_ms, std::int64_t expected_duration_ms, bool station_accepting,
    std::int64_t clock_skew_ms) const {
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  if (now_ms < 1 || expected_duration_ms == 0)
    return std::unexpected(DomainError::invalid_time_range("availability evaluation"));
  auto hash = policy_hash();
  if (!hash) return std::unexpected(std::move(hash.error()));

  // Skew counts in both directions and the limit itself still passes: with a limit of 2000, -2000
  // goes on and -2001 is refused.
  if (magnitude(clock_skew_ms) > max_clock_skew_ms)
    return decision(revision, *hash, false, "clock_skew_exceeded");
  if (!station_accepting) return AvailabilityDecision::closed(revision, *hash);

  // validate has ruled out overlaps, so at most one exception holds now, and it overrides both the
  // mode and the weekly windows. The end is exclusive: an exception from 1000 to 2000 covers 1999
  // but not 2000.
  for (const auto& exception : exceptions) {
    if (exception.starts_at_ms > now_ms || now_ms >= exception.ends_at_ms) continue;
    if (!exception.available)
      return decision(revision, *hash, false, "availability_exception_closed",
                      exception.ends_at_ms);
    const bool fit = fits(now_ms, expected_duration_ms, exception.ends_at_ms);
    return decision(revision, *hash, fit,
                    fit ? "availability_exception_open" : "expected_duration_exceeds_window",
                    exception.ends_at_ms);
  }

  // The other modes have no weekly windows and accept here, with their wire name, such as
  // "app_open", as the reason.
  if (mode != AvailabilityMode::Scheduled)
    return decision(revision, *hash, true, std::string(wire_name(mode)));
  return evaluate_weekly(*this, now_ms, expected_duration_ms, *hash);
}

std::expected<AvailabilityDecision, DomainError> evaluate_weekly(
    const StationAvailabilityPolicy& policy, std::int64_t now_ms, std::int64_t expected_duration_ms,
    const ContentHash& policy_hash) {
  const auto out_of_range = [] {
    return std::unexpected(DomainError::invalid_time_range("availability instant"));
  };
  const auto zone = TimeZone::locate(policy.timezone);
  if (!zone) return std::unexpected(DomainError::invalid_encoding("availability_timezone"));
  const auto local_now = zone->local_at(now_ms);
  if (!local_now) return out_of_range();

  // Occurrences of every window in the previous, current and two following local weeks.
  const std::int64_t monday_offset = -static_cast<std::int64_t>(local_now->weekday());
  std::vector<std::pair<std::int64_t, std::int64_t>> occurrences;
  bool boundary_dropped = false;
  // The previous week is needed because a window may run for up to seven days: one from Sunday
  // 22:00 for 480 minutes is still open on Monday at 02:00. The later weeks provide candidates for
  // the next start.
  for (std::int64_t week = -1; week <= 2; ++week) {
    for (const auto& window : policy.weekly_windows) {
      // Days count from today's local date: on a Wednesday monday_offset is -2, so a Friday window
      // gives 2 for this week and -5 for the week before.
      const std::int64_t day =
          monday_offset + 7 * week + static_cast<std::int64_t>(window.start_day);
      TimeZone::Mapping start_mapping{}, end_mapping{};
      const auto start = zone->to_instant(*local_now, day, window.start_minute, start_mapping);
      const auto end = zone->to_instant(*local_now, day,
                                        std::int64_t{window.start_minute} + window.duration_minutes,
                                        end_mapping);
      if (!start || !end) return out_of_range();
      // For a gap or fold to_instant returns 0 as a filler, so the mapping must be checked before
      // either instant is used.
      if (start_mapping != TimeZone::Mapping::Unique || end_mapping != TimeZone::Mapping::Unique ||
          *end <= *start) {
        boundary_dropped = true;
        continue;
      }
      occurrences.emplace_back(*start, *end);
    }
  }
  // Pairs sort by start first, so the first start found after now is the earliest one.
  std::sort(occurrences.begin(), occurrences.end());

  std::optional<std::int64_t> next_start;
  for (const auto& [start, end] : occurrences) {
    if (start > now_ms) {
      next_start = start;
      break;
    }
  }
  const auto revision = policy.revision;
  for (const auto& [start, end] : occurrences) {
    if (start <= now_ms && now_ms < end) {
      const bool fit = fits(now_ms, expected_duration_ms, end);
      return decision(revision, policy_hash, fit,
                      fit ? "inside_scheduled_window" : "expected_duration_exceeds_window", end,
                      next_start);
    }
  }
  // No window is open now; the reason tells whether an occurrence in the four weeks had to be left
  // out.
  return decision(
      revision, policy_hash, false,
      boundary_dropped ? "invalid_or_ambiguous_schedule_boundary" : "outside_scheduled_window",
      std::nullopt, next_start);
}

}  // namespace tarno::core
