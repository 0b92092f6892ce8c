/*
 * Maps the availability policy and its parts to JSON and checks that a policy is consistent before
 * it is hashed or evaluated. StationAvailabilityPolicy::validate stops at the first broken rule,
 * going from the scalar fields to the weekly windows and then the exceptions. policy_hash runs
 * validate itself, so an invalid policy gets no hash. The evaluation relies on what is checked
 * here, above all that the time zone resolves and that exceptions are in order and do not overlap.
 */
#include "core/availability/availability_policy.hpp"

#include <bitset>

#include "core/availability/time_zone.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {

namespace {

// These names serve a second purpose: wire_name returns them and evaluate uses them as reason
// codes for the modes without a schedule, so renaming one changes decisions as well as policy
// JSON.
constexpr auto kMode =
    json::enum_spec<AvailabilityMode>(
        "AvailabilityMode", json::EnumName<AvailabilityMode>{AvailabilityMode::AppOpen, "app_open"},
        json::EnumName<AvailabilityMode>{AvailabilityMode::StartAtLogin, "start_at_login"},
        json::EnumName<AvailabilityMode>{AvailabilityMode::Scheduled, "scheduled"},
        json::EnumName<AvailabilityMode>{AvailabilityMode::ManagedService, "managed_service"})
        .accepting_object_form();

using Day = AvailabilityWeekday;
constexpr auto kWeekday =
    json::enum_spec<Day>(
        "AvailabilityWeekday", json::EnumName<Day>{Day::Monday, "monday"},
        json::EnumName<Day>{Day::Tuesday, "tuesday"},
        json::EnumName<Day>{Day::Wednesday, "wednesday"},
        json::EnumName<Day>{Day::Thursday, "thursday"}, json::EnumName<Day>{Day::Friday, "friday"},
        json::EnumName<Day>{Day::Saturday, "saturday"}, json::EnumName<Day>{Day::Sunday, "sunday"})
        .accepting_object_form();

constexpr auto kWeeklyWindow =
    json::record<WeeklyWindow>("WeeklyWindow", json::field("start_day", &WeeklyWindow::start_day),
                               json::field("start_minute", &WeeklyWindow::start_minute),
                               json::field("duration_minutes", &WeeklyWindow::duration_minutes));

constexpr auto kException = json::record<AvailabilityException>(
    "AvailabilityException", json::field("starts_at_ms", &AvailabilityException::starts_at_ms),
    json::field("ends_at_ms", &AvailabilityException::ends_at_ms),
    json::field("available", &AvailabilityException::available),
    json::field("reason", &AvailabilityException::reason));

using Policy = StationAvailabilityPolicy;
// The policy hash is taken over the canonical JSON, so renaming a field here changes the hash of
// policies that are otherwise the same.
constexpr auto kAvailabilityPolicy = json::record<Policy>(
    "StationAvailabilityPolicy", json::field("schema_version", &Policy::schema_version),
    json::field("station_id", &Policy::station_id), json::field("revision", &Policy::revision),
    json::field("mode", &Policy::mode), json::field("timezone", &Policy::timezone),
    json::field("weekly_windows", &Policy::weekly_windows, json::defaulted),
    json::field("exceptions", &Policy::exceptions, json::defaulted),
    json::field("max_clock_skew_ms", &Policy::max_clock_skew_ms));

constexpr std::size_t kMaxTimezoneBytes = 128;
constexpr std::size_t kMaxPolicyReasonBytes = 256;
// In milliseconds, so an owner can allow at most five minutes of skew.
constexpr std::uint64_t kMaxClockSkewMs = 300000;
constexpr std::size_t kMaxWindows = 32;
constexpr std::size_t kMaxExceptions = 64;

}  // namespace

TARNO_JSON_ENUM(AvailabilityMode, kMode)
TARNO_JSON_ENUM(AvailabilityWeekday, kWeekday)
std::string_view wire_name(AvailabilityMode mode) {
  return kMode.name_of(mode);
}

TARNO_JSON_RECORD(WeeklyWindow, kWeeklyWindow)
TARNO_JSON_RECORD(AvailabilityException, kException)
TARNO_JSON_RECORD(StationAvailabilityPolicy, kAvailabilityPolicy)

std::expected<void, DomainError> AvailabilityException::validate() const {
  if (starts_at_ms < 1 || ends_at_ms <= starts_at_ms)
    return fail(DomainError::invalid_time_range("availability exception"));
  return validate_text("availability_exception_reason", reason, kMaxPolicyReasonBytes);
}

std::expected<void, DomainError> StationAvailabilityPolicy::validate() const {
  if (schema_version != 1)
    return fail(DomainError::unsupported_schema("StationAvailabilityPolicy", 1, schema_version));
  if (station_id.is_nil()) return fail(DomainError::nil_id("availability_station_id"));
  if (revision == 0) return fail(DomainError::nil_id("availability_revision"));
  if (auto text = validate_text("availability_timezone", timezone, kMaxTimezoneBytes); !text)
    return text;
  // An unreadable time-zone database ends here too, since locate gives nothing in that case just
  // as for an unknown name.
  if (!TimeZone::locate(timezone))
    return fail(DomainError::invalid_encoding("availability_timezone"));
  if (max_clock_skew_ms < 1 || max_clock_skew_ms > kMaxClockSkewMs)
    return fail(
        DomainError::resource_limit_exceeded("availability_clock_skew_ms", kMaxClockSkewMs));
  if (weekly_windows.size() > kMaxWindows)
    return fail(DomainError::field_too_long("availability_weekly_windows", kMaxWindows));
  // Windows and Scheduled mode go together both ways: the mode needs at least one window, and the
  // other modes must have none.
  if (mode == AvailabilityMode::Scheduled && weekly_windows.empty())
    return fail(DomainError::empty_field("availability weekly windows"));
  if (mode != AvailabilityMode::Scheduled && !weekly_windows.empty())
    return fail(
        DomainError::parent_mismatch("availability weekly windows", "scheduled availability mode"));

  // One bit per minute of the week finds overlaps between windows, whatever order they are listed
  // in.
  std::bitset<kMinutesPerWeek> marked;
  for (const auto& window : weekly_windows) {
    if (window.start_minute > kMinutesPerDay - 1)
      return fail(
          DomainError::resource_limit_exceeded("availability_start_minute", kMinutesPerDay - 1));
    // A window may fill the whole week but not more, since a longer one would come round to its
    // own first minutes and be reported as a duplicate.
    if (window.duration_minutes < 1 || window.duration_minutes > kMinutesPerWeek)
      return fail(
          DomainError::resource_limit_exceeded("availability_duration_minutes", kMinutesPerWeek));
    const auto start = window.minute_of_week();
    for (std::uint32_t i = 0; i < window.duration_minutes; ++i) {
      // The week is a ring. Sunday 23:00 for 120 minutes starts at 6 * 1440 + 1380 = 10020, marks
      // 10020 to 10079 and wraps to 0 to 59, so it clashes with a window that starts on Monday at
      // 00:30. The remainder also keeps the index inside the bitset.
      const auto minute = (start + i) % kMinutesPerWeek;
      if (marked.test(minute)) return fail(DomainError::duplicate("availability window minute"));
      marked.set(minute);
    }
  }

  if (exceptions.size() > kMaxExceptions)
    return fail(DomainError::field_too_long("availability_exceptions", kMaxExceptions));
  for (std::size_t i = 0; i < exceptions.size(); ++i) {
    if (auto valid = exceptions[i].validate(); !valid) return valid;
    // Comparing neighbours is enough, because each exception has already been shown to end after
    // it starts. The list must therefore come in time order; one that starts exactly where the
    // previous one ends is accepted.
    if (i > 0 && exceptions[i].starts_at_ms < exceptions[i - 1].ends_at_ms)
      return fail(DomainError::duplicate("overlapping availability exception"));
  }
  return {};
}

std::expected<ContentHash, DomainError> StationAvailabilityPolicy::policy_hash() const {
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  return ContentHash::of_canonical(*this);
}

}  // namespace tarno::core
