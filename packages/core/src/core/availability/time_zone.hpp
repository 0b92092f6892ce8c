#pragma once

// The IANA time-zone database, kept behind a small interface so that the date library stays
// out of the domain headers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarno::core {

struct LocalDateTime {
  std::int32_t year = 1970;
  std::uint32_t month = 1;  // 1..12
  std::uint32_t day = 1;    // 1..31
  std::int64_t minute_of_day = 0;

  // Monday 0 .. Sunday 6.
  unsigned weekday() const;
};

class TimeZone {
 public:
  // The zone or link of exactly this name (case-sensitive), if the database has one.
  static std::optional<TimeZone> locate(std::string_view name);

  enum class Mapping { Unique, Nonexistent, Ambiguous };

  // The local date and time at an instant, in whole minutes; none outside the calendar range.
  std::optional<LocalDateTime> local_at(std::int64_t unix_ms) const;

  // Local midnight of `day_offset` days after the given date, plus `minutes` of wall-clock time
  // (calendar arithmetic, so minutes may roll into later days), mapped to an instant in ms.
  // Sets `mapping` to tell a daylight-saving gap or fold apart; none outside the calendar range.
  std::optional<std::int64_t> to_instant(const LocalDateTime& date, std::int64_t day_offset,
                                         std::int64_t minutes, Mapping& mapping) const;

 private:
  explicit TimeZone(const void* zone) : zone_(zone) {}
  const void* zone_;  // a date::time_zone of the process-wide database
};

}  // namespace tarno::core
