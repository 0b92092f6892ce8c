#pragma once

// The Station owner's availability policy: a mode, an IANA time zone, weekly windows, dated
// exceptions and the clock skew the evaluation tolerates.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

enum class AvailabilityMode : std::uint8_t { AppOpen, StartAtLogin, Scheduled, ManagedService };

// Ordered Monday first; the position is the day's place in the week.
enum class AvailabilityWeekday : std::uint8_t {
  Monday,
  Tuesday,
  Wednesday,
  Thursday,
  Friday,
  Saturday,
  Sunday
};

bool read_json(json::Reader& reader, AvailabilityMode& value);
void write_json(json::Writer& writer, AvailabilityMode value);
bool read_json(json::Reader& reader, AvailabilityWeekday& value);
void write_json(json::Writer& writer, AvailabilityWeekday value);
std::string_view wire_name(AvailabilityMode mode);

inline constexpr std::uint32_t kMinutesPerDay = 1440;
inline constexpr std::uint32_t kMinutesPerWeek = 10080;

struct WeeklyWindow {
  AvailabilityWeekday start_day = AvailabilityWeekday::Monday;
  std::uint16_t start_minute = 0;
  std::uint16_t duration_minutes = 0;

  // Position in the week, 0..10079 for a valid start minute.
  std::uint32_t minute_of_week() const {
    return static_cast<std::uint32_t>(start_day) * kMinutesPerDay + start_minute;
  }
  bool operator==(const WeeklyWindow&) const = default;
};
TARNO_JSON_DECLARE(WeeklyWindow);

struct AvailabilityException {
  std::int64_t starts_at_ms = 0;
  std::int64_t ends_at_ms = 0;
  bool available = false;
  std::string reason;

  std::expected<void, DomainError> validate() const;
  bool operator==(const AvailabilityException&) const = default;
};
TARNO_JSON_DECLARE(AvailabilityException);

struct AvailabilityDecision;

struct StationAvailabilityPolicy {
  std::uint16_t schema_version = 1;
  StationId station_id;
  std::uint64_t revision = 0;
  AvailabilityMode mode = AvailabilityMode::AppOpen;
  std::string timezone;
  std::vector<WeeklyWindow> weekly_windows;
  std::vector<AvailabilityException> exceptions;
  std::uint64_t max_clock_skew_ms = 0;

  std::expected<void, DomainError> validate() const;
  // The hash of the canonical JSON of a valid policy.
  std::expected<ContentHash, DomainError> policy_hash() const;
  // Does the Station accept work of `expected_duration_ms` at `now_ms`?
  std::expected<AvailabilityDecision, DomainError> evaluate(std::int64_t now_ms,
                                                            std::int64_t expected_duration_ms,
                                                            bool station_accepting,
                                                            std::int64_t clock_skew_ms) const;

  bool operator==(const StationAvailabilityPolicy&) const = default;
};
TARNO_JSON_DECLARE(StationAvailabilityPolicy);

}  // namespace tarno::core
