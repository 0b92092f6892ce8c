/*
 * Turns ids, hashes and millisecond instants into short text, and wraps that text in small HTML
 * nodes.
 */
#include "ui/chat/passage_text.hpp"

#include <fmt/format.h>

#include <chrono>

#include "api/records/skill_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

std::string short_form(std::string_view text) {
  return std::string(api::short_hash(text));
}

Node short_code(std::string_view text) {
  return h("code").attr("title", std::string(text)).child(short_form(text));
}

std::string instant_text(std::int64_t unix_ms) {
  using namespace std::chrono;
  constexpr std::int64_t ms_per_day = 86'400'000;
  std::int64_t days = unix_ms / ms_per_day;
  std::int64_t rest = unix_ms % ms_per_day;
  // Division truncates toward zero, so instants before 1970 need rounding down to the day below:
  // -1 gives day 0 and rest -1, which become day -1 and rest 86,399,999, shown as
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += ms_per_day;
    --days;
  }
  // Days beyond any four-digit year are rejected before they reach the calendar.
  constexpr std::int64_t day_limit = 3'000'000;
  if (days < -day_limit || days > day_limit) return std::to_string(unix_ms);
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int y = static_cast<int>(date.year());
  // The day limit reaches roughly 8,200 years either side of 1970, so years such as 10100 or -50
  // still get here and would break the four-digit form.
  if (y < 0 || y > 9999) return std::to_string(unix_ms);
  const std::int64_t secs = rest / 1000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), secs / 3600, secs / 60 % 60, secs % 60);
}

Node instant_time(std::int64_t unix_ms) {
  auto text = instant_text(unix_ms);
  return h("time").attr("datetime", text).child(text);
}

}  // namespace tarno::ui::chat
