/*
 * Converts between instants and local wall-clock time with the date library. A TimeZone comes from
 * locate; local_at then gives the local date at an instant, and to_instant goes back from such a
 * date plus an offset in days and minutes. Exceptions thrown by the library's zone calls become
 * empty results here, so callers test optionals instead of catching.
 */
#include "core/availability/time_zone.hpp"

#include <date/tz.h>

#include <chrono>
#include <string>

namespace tarno::core {

namespace {

const date::time_zone* zone_of(const void* p) {
  return static_cast<const date::time_zone*>(p);
}

// The calendar range the arithmetic stays inside: the years the date library represents,
// with room for the few weeks of look-ahead the evaluation needs.
constexpr int kMinYear = -32000;
constexpr int kMaxYear = 32000;

bool in_range(date::year y) {
  return int(y) >= kMinYear && int(y) <= kMaxYear;
}

}  // namespace

// ISO numbers the days from Monday 1 to Sunday 7, so subtracting one matches the order of
// AvailabilityWeekday.
unsigned LocalDateTime::weekday() const {
  const date::weekday wd{date::sys_days{date::year{year} / date::month{month} / date::day{day}}};
  return wd.iso_encoding() - 1;
}

std::optional<TimeZone> TimeZone::locate(std::string_view name) {
  try {
    // Exact, case-sensitive lookup of zone and link names.
    return TimeZone(date::locate_zone(name));
  } catch (const std::exception&) {
    return std::nullopt;  // unknown, or no readable database
  }
}

std::optional<LocalDateTime> TimeZone::local_at(std::int64_t unix_ms) const {
  // Floor to the minute before any calendar work so huge values cannot overflow durations.
  const std::int64_t minutes = unix_ms >= 0 ? unix_ms / 60000 : -((-(unix_ms + 1)) / 60000) - 1;
  // Rounds down for negative values as well: minute -1 belongs to day -1, where plain division
  // would give day 0.
  const std::int64_t days = minutes >= 0 ? minutes / 1440 : -((-(minutes + 1)) / 1440) - 1;
  // Checked before the zone lookup and the conversion to a calendar date. The upper bound lies a
  // little past year 32000, so in_range below still has work to do.
  if (days < -11'000'000 || days > 11'000'000) return std::nullopt;  // ~±30000 years
  const date::sys_time<std::chrono::minutes> utc{std::chrono::minutes{minutes}};
  try {
    const auto info = zone_of(zone_)->get_info(date::sys_seconds{utc});
    const auto local = date::local_time<std::chrono::minutes>{utc.time_since_epoch()} +
                       std::chrono::duration_cast<std::chrono::minutes>(info.offset);
    // Flooring goes to the earlier midnight even before 1970, which keeps minute_of_day within 0
    // to 1439.
    const auto local_days = date::floor<date::days>(local);
    const date::year_month_day ymd{local_days};
    if (!ymd.ok() || !in_range(ymd.year())) return std::nullopt;
    return LocalDateTime{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                         (local - local_days).count()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> TimeZone::to_instant(const LocalDateTime& date, std::int64_t day_offset,
                                                 std::int64_t minutes, Mapping& mapping) const {
  const date::year_month_day ymd{date::year{date.year}, date::month{date.month},
                                 date::day{date.day}};
  const auto day = date::local_days{ymd} + date::days{day_offset};
  // The minutes are added on the local clock, not to an instant: 22:00 plus 480 minutes is 06:00
  // the next day, even if the clocks change that night.
  const auto local = date::local_seconds{day} + std::chrono::minutes{minutes};
  if (!in_range(date::year_month_day{date::floor<date::days>(local)}.year())) return std::nullopt;
  try {
    const auto info = zone_of(zone_)->get_info(local);
    switch (info.result) {
      case date::local_info::unique:
        mapping = Mapping::Unique;
        break;
      case date::local_info::nonexistent:
        mapping = Mapping::Nonexistent;
        return 0;
      case date::local_info::ambiguous:
        mapping = Mapping::Ambiguous;
        return 0;
    }
    // Local time is UTC plus the offset, so 09:00 at +2 hours gives 07:00 UTC.
    const auto utc = local.time_since_epoch() - info.first.offset;
    return std::chrono::duration_cast<std::chrono::milliseconds>(utc).count();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarno::core
