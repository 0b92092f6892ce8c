/*
 * Checks which station availability policies validate, how they read, write and hash, and what
 * evaluate decides for a given instant. The validation rows alter one working policy and expect
 * the first error in a fixed order of checks. The evaluation rows pair a policy, a time, an
 * expected duration, an accepting flag and a clock skew with a full decision. Their instants are
 * built in UTC by utc_ms while windows are in Berlin local minutes, so the expected values carry
 * the offset by hand. Bad arguments are tested apart, because they give an error and not a
 * decision.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/availability/availability_decision.hpp"
#include "core/availability/availability_policy.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

using Day = AvailabilityWeekday;

// Milliseconds since the epoch of a UTC civil time (days-from-civil).
std::int64_t utc_ms(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  // Years are counted from March, so a leap day falls at the end of a year and January and
  // February belong to the year before. For 2026-01-12 this gives y = 2025, era 5, yoe 25, doy 317
  // and doe 9448, hence day 20465.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, which keeps yoe within
  // 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  // Hour and minute are signed and not range-checked, so hour -1 lands on 23:00 of the previous
  // day. The Berlin helper below relies on this for times just after midnight.
  return ((days * 24 + hour) * 60 + minute) * 60000;
}
constexpr std::int64_t kMinute = 60000;

// Gives a policy that passes validation for the modes that take no windows. Scheduled mode needs
// at least one window, so an empty list there fails validation.
StationAvailabilityPolicy policy(AvailabilityMode mode, std::vector<WeeklyWindow> windows = {}) {
  StationAvailabilityPolicy p;
  p.station_id = StationId::from_str("5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8").value();
  // The evaluation cases compare the decision's policy_revision with this 7, so the two must
  // change together.
  p.revision = 7;
  p.mode = mode;
  p.timezone = "Europe/Berlin";
  p.weekly_windows = std::move(windows);
  // The skew cases are built around this limit: -5000 is accepted and 5001 is refused.
  p.max_clock_skew_ms = 5000;
  return p;
}

StationAvailabilityPolicy scheduled(std::vector<WeeklyWindow> windows) {
  return policy(AvailabilityMode::Scheduled, std::move(windows));
}

TEST(AvailabilityPolicy, ValidationOrderAndTexts) {
  using Mutation = std::function<void(StationAvailabilityPolicy&)>;
  // Valid on its own. The row that repeats it 65 times would also overlap, so its expected text
  // shows that the count is checked before the overlaps.
  const AvailabilityException ok_exception{utc_ms(2026, 1, 1), utc_ms(2026, 1, 2), true, "holiday"};
  // An empty expected text means the policy must validate. Rows with two faults pin the order of
  // checks, so moving a check in validate can change the reported text even when the same policies
  // are refused.
  const std::vector<std::pair<Mutation, std::string>> cases = {
      {[](auto& p) { p.schema_version = 0; },
       "unsupported StationAvailabilityPolicy schema version 0; expected 1"},
      {[](auto& p) {
         // Both the station id and the revision are bad here; the station id has to be reported.
         p.station_id = StationId();
         p.revision = 0;
       },
       "availability_station_id must not be a nil UUID"},
      {[](auto& p) { p.revision = 0; }, "availability_revision must not be a nil UUID"},
      {[](auto& p) { p.timezone = "   "; }, "availability_timezone must not be empty"},
      {[](auto& p) { p.timezone = " UTC"; }, "invalid availability_timezone encoding"},
      {[](auto& p) { p.timezone = "utc"; }, "invalid availability_timezone encoding"},
      {[](auto& p) { p.timezone = "UTC"; }, ""},
      {[](auto& p) { p.timezone = "US/Pacific"; }, ""},  // a link name
      {[](auto& p) { p.timezone = "Europe/Nowhere"; }, "invalid availability_timezone encoding"},
      {[](auto& p) { p.timezone = std::string(129, 'a'); },
       "availability_timezone exceeds the maximum length of 128 bytes"},
      {[](auto& p) { p.timezone = std::string(128, 'a'); },
       "invalid availability_timezone encoding"},
      {[](auto& p) { p.max_clock_skew_ms = 0; },
       "availability_clock_skew_ms exceeds the maximum value of 300000"},
      {[](auto& p) { p.max_clock_skew_ms = 300001; },
       "availability_clock_skew_ms exceeds the maximum value of 300000"},
      {[](auto& p) {
         // These windows also collide with each other and do not belong to this mode, yet the
         // count limit of 32 is reported first.
         p.mode = AvailabilityMode::AppOpen;
         p.weekly_windows.assign(33, {Day::Monday, 0, 1});
       },
       "availability_weekly_windows exceeds the maximum length of 32 bytes"},
      {[](auto& p) { p.weekly_windows.clear(); }, "availability weekly windows must not be empty"},
      {[](auto& p) { p.mode = AvailabilityMode::ManagedService; },
       "availability weekly windows belongs to a different scheduled availability mode"},
      {[](auto& p) {
         // Start minutes run from 0 to 1439, so 1440 is the first one refused and does not roll
         // over to Tuesday.
         p.weekly_windows = {{Day::Monday, 1440, 1}};
       },
       "availability_start_minute exceeds the maximum value of 1439"},
      {[](auto& p) {
         // Durations run from 1 to 10080, the minutes in a week (7 * 1440). Zero is refused with
         // the same text as a value that is too large.
         p.weekly_windows = {{Day::Monday, 0, 0}};
       },
       "availability_duration_minutes exceeds the maximum value of 10080"},
      {[](auto& p) {
         p.weekly_windows = {{Day::Monday, 0, 10081}};
       },
       "availability_duration_minutes exceeds the maximum value of 10080"},
      {[](auto& p) {
         // The first window covers minutes 0 to 60, so it shares minute 60 with the second. With a
         // length of 60 they would only touch, which is allowed.
         p.weekly_windows = {{Day::Monday, 0, 61}, {Day::Monday, 60, 10}};
       },
       "duplicate availability window minute"},
      // An overlap is reported before a later window's own range error.
      {[](auto& p) {
         p.weekly_windows = {{Day::Monday, 0, 61}, {Day::Monday, 60, 10}, {Day::Monday, 1500, 1}};
       },
       "duplicate availability window minute"},
      // Sunday 23:00 for two hours runs into Monday.
      {[](auto& p) {
         p.weekly_windows = {{Day::Sunday, 1380, 120}, {Day::Monday, 30, 10}};
       },
       "duplicate availability window minute"},
      {[](auto& p) {
         // The Sunday window covers Monday minutes 0 to 59, so a start at minute 60 is free.
         p.weekly_windows = {{Day::Sunday, 1380, 120}, {Day::Monday, 60, 10}};
       },
       ""},
      {[](auto& p) {
         p.weekly_windows = {{Day::Monday, 0, 60}, {Day::Monday, 60, 60}};
       },
       ""},
      {[](auto& p) {
         // A window of a full week takes each minute once: it wraps round to its own start without
         // colliding with itself.
         p.weekly_windows = {{Day::Wednesday, 0, 10080}};
       },
       ""},
      {[&](auto& p) { p.exceptions.assign(65, ok_exception); },
       "availability_exceptions exceeds the maximum length of 64 bytes"},
      {[](auto& p) {
         // The start of an exception has to be positive, so 0 is refused even though the end is
         // later.
         p.exceptions = {{0, 10, true, "x"}};
       },
       "availability exception must expire after it is issued"},
      {[](auto& p) {
         p.exceptions = {{5, 5, true, "x"}};
       },
       "availability exception must expire after it is issued"},
      {[](auto& p) {
         p.exceptions = {{5, 10, true, " \t"}};
       },
       "availability_exception_reason must not be empty"},
      {[](auto& p) {
         p.exceptions = {{5, 10, true, std::string(257, 'r')}};
       },
       "availability_exception_reason exceeds the maximum length of 256 bytes"},
      {[](auto& p) {
         // Checks two limits at once: a reason of exactly 256 bytes, and a second exception that
         // starts at the instant the first one ends.
         p.exceptions = {{5, 10, true, std::string(256, 'r')}, {10, 20, false, "y"}};
       },
       ""},
      {[](auto& p) {
         p.exceptions = {{5, 10, true, "x"}, {9, 20, false, "y"}};
       },
       "duplicate overlapping availability exception"},
      {[](auto& p) {
         // The two ranges share no instant, but the second starts before the first has ended. The
         // list therefore has to be in time order, and an unsorted one is reported as overlapping.
         p.exceptions = {{30, 40, true, "x"}, {5, 10, false, "y"}};
       },
       "duplicate overlapping availability exception"},
      // The time range of an exception is checked before its overlap with the previous one.
      {[](auto& p) {
         p.exceptions = {{5, 10, true, "x"}, {9, 9, false, "y"}};
       },
       "availability exception must expire after it is issued"},
  };
  for (const auto& [mutate, expected] : cases) {
    // Built afresh for each row, so no mutation carries over into the next. Rows that leave the
    // windows alone depend on this one being valid.
    auto p = scheduled({{Day::Monday, 540, 60}});
    mutate(p);
    const auto result = p.validate();
    EXPECT_EQ(result ? std::string() : result.error().message(), expected);
    // Hashing has to refuse an invalid policy with the very error validate gives, so no hash
    // exists for a policy that cannot be used.
    if (!result) {
      EXPECT_EQ(p.policy_hash().error(), result.error());
    }
  }
}

TEST(AvailabilityPolicy, JsonFormAndHash) {
  // The input differs from the written form in three ways: the id is in upper case, exceptions are
  // left out and there is an unknown member. Reading has to accept all three.
  const std::string text =
      R"({"schema_version":1,"station_id":"5A1E4B2C-7D3F-4E8A-B1C2-D3E4F5A6B7C8","revision":7,"mode":"scheduled",)"
      R"("timezone":"Europe/Berlin","weekly_windows":[{"start_day":"monday","start_minute":540,"duration_minutes":60}],)"
      R"("max_clock_skew_ms":5000,"extra":[1]})";
  auto read = json::from_text<StationAvailabilityPolicy>(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, scheduled({{Day::Monday, 540, 60}}));
  EXPECT_EQ(
      json::to_text(*read).value(),
      R"({"schema_version":1,"station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","revision":7,"mode":"scheduled",)"
      R"("timezone":"Europe/Berlin","weekly_windows":[{"start_day":"monday","start_minute":540,"duration_minutes":60}],)"
      R"("exceptions":[],"max_clock_skew_ms":5000})");
  // The hash covers the canonical form, with sorted keys and the empty exceptions list included,
  // and not the member order that to_text writes. Any change to that form changes the hash.
  EXPECT_EQ(
      read->policy_hash().value(),
      ContentHash::digest(
          R"({"exceptions":[],"max_clock_skew_ms":5000,"mode":"scheduled","revision":7,"schema_version":1,)"
          R"("station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","timezone":"Europe/Berlin",)"
          R"("weekly_windows":[{"duration_minutes":60,"start_day":"monday","start_minute":540}]})"));

  // Sorting applies to object keys only. Windows keep their list order, so the same two windows
  // swapped give another hash.
  auto swapped = scheduled({{Day::Tuesday, 0, 10}, {Day::Monday, 0, 10}});
  auto in_order = scheduled({{Day::Monday, 0, 10}, {Day::Tuesday, 0, 10}});
  EXPECT_NE(swapped.policy_hash().value(), in_order.policy_hash().value());

  // These fail while the JSON is being read, so the texts are the reader's own. A null list is
  // refused although a missing one is allowed, and mode names are case-sensitive.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"schema_version":1,"station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","revision":7,"mode":"app_open","timezone":"UTC"})",
       "missing field `max_clock_skew_ms`"},
      {R"({"schema_version":1,"station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","revision":7,"mode":"app_open","timezone":"UTC","weekly_windows":null,"max_clock_skew_ms":1})",
       "invalid type: null, expected a sequence"},
      {R"({"schema_version":1,"station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","revision":7,"mode":"SCHEDULED","timezone":"UTC","max_clock_skew_ms":1})",
       "unknown variant `SCHEDULED`, expected one of `app_open`, `start_at_login`, `scheduled`, "
       "`managed_service`"},
      {R"({"schema_version":1,"station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","revision":-7,"mode":"app_open","timezone":"UTC","max_clock_skew_ms":1})",
       "invalid value: integer `-7`, expected u64"},
  };
  for (const auto& [bad, message] : failures) {
    auto result = json::from_text<StationAvailabilityPolicy>(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().message, message);
  }
}

// One call of evaluate with the decision it has to give. The last two fields are left empty where
// the decision must carry no such instant.
struct EvalCase {
  const char* name;
  StationAvailabilityPolicy policy;
  std::int64_t now;
  // In milliseconds, like the instants. A negative value is still a legal argument; in the window
  // modes it gives a refusal and not an error.
  std::int64_t duration;
  bool accepting_station;
  // Signed, because the limit applies in both directions.
  std::int64_t skew;
  bool accepts;
  const char* reason;
  std::optional<std::int64_t> current_end;
  std::optional<std::int64_t> next_start;
};

// Berlin is UTC+1 in winter, UTC+2 in summer. 2026-01-12 is a Monday.
std::vector<EvalCase> evaluation_cases() {
  // Takes Berlin hours and subtracts the winter offset. For 00:30 the hour becomes -1, which is
  // Sunday 23:30 UTC.
  const auto mon = [](int h, int m = 0) { return utc_ms(2026, 1, 12, h - 1, m); };  // Berlin winter
  auto with_exception = [](StationAvailabilityPolicy p, AvailabilityException e) {
    p.exceptions = {e};
    return p;
  };
  const auto app_open = policy(AvailabilityMode::AppOpen);
  // 09:00 to 10:00 and 10:00 to 11:00, touching but separate. Work that starts at 09:30 and needs
  // an hour is refused, since it has to end within the window it starts in.
  const auto two_windows = scheduled({{Day::Monday, 540, 60}, {Day::Monday, 600, 60}});
  // Exceptions include their start and exclude their end, so at this very instant the policy's
  // mode decides again.
  const auto exc_end = mon(12);
  // 2026-03-29: clocks go from 02:00 to 03:00; 2026-10-25: from 03:00 back to 02:00.
  const auto gap_day = [](int utc_h, int m = 0) { return utc_ms(2026, 3, 29, utc_h, m); };
  // The rows fix an order of precedence: clock skew, then a station that is not accepting, then an
  // exception, then the mode. Extreme values guard the arithmetic: the lowest skew has no positive
  // counterpart, and adding the largest duration to now would overflow. A window boundary at a
  // local time that is skipped or occurs twice drops that occurrence. Its reason is then reported
  // instead of the plain outside one, unless another window is open. Sunday 02:30 on 2026-03-29 is
  // dropped, so the next start is Friday 10:00 Berlin, 08:00 UTC.
  return {
      {"app_open", app_open, mon(9), 1, true, 0, true, "app_open", {}, {}},
      {"start_at_login",
       policy(AvailabilityMode::StartAtLogin),
       mon(9),
       1,
       true,
       0,
       true,
       "start_at_login",
       {},
       {}},
      {"managed_service_negative_duration",
       policy(AvailabilityMode::ManagedService),
       1,
       -1,
       true,
       0,
       true,
       "managed_service",
       {},
       {}},
      {"skew_at_limit", app_open, mon(9), 1, true, -5000, true, "app_open", {}, {}},
      {"skew_over", app_open, mon(9), 1, true, 5001, false, "clock_skew_exceeded", {}, {}},
      {"skew_most_negative",
       app_open,
       mon(9),
       1,
       false,
       std::numeric_limits<std::int64_t>::min(),
       false,
       "clock_skew_exceeded",
       {},
       {}},
      {"paused_inside_open_exception",
       with_exception(app_open, {mon(8), exc_end, true, "x"}),
       mon(9),
       1,
       false,
       0,
       false,
       "station_not_accepting",
       {},
       {}},
      {"closed_exception",
       with_exception(app_open, {mon(8), exc_end, false, "x"}),
       mon(9),
       1,
       true,
       0,
       false,
       "availability_exception_closed",
       exc_end,
       {}},
      {"exception_includes_its_start",
       with_exception(app_open, {mon(8), exc_end, false, "x"}),
       mon(8),
       1,
       true,
       0,
       false,
       "availability_exception_closed",
       exc_end,
       {}},
      {"exception_excludes_its_end",
       with_exception(app_open, {mon(8), exc_end, false, "x"}),
       exc_end,
       1,
       true,
       0,
       true,
       "app_open",
       {},
       {}},
      {"open_exception_exact_fit",
       with_exception(scheduled({{Day::Friday, 0, 10}}), {mon(8), exc_end, true, "x"}),
       mon(11),
       60 * kMinute,
       true,
       0,
       true,
       "availability_exception_open",
       exc_end,
       {}},
      {"open_exception_one_ms_over",
       with_exception(scheduled({{Day::Friday, 0, 10}}), {mon(8), exc_end, true, "x"}),
       mon(11),
       60 * kMinute + 1,
       true,
       0,
       false,
       "expected_duration_exceeds_window",
       exc_end,
       {}},
      {"open_exception_overflow",
       with_exception(app_open, {mon(8), exc_end, true, "x"}),
       mon(11),
       std::numeric_limits<std::int64_t>::max(),
       true,
       0,
       false,
       "expected_duration_exceeds_window",
       exc_end,
       {}},
      {"inside_window", two_windows, mon(9, 30), 30 * kMinute, true, 0, true,
       "inside_scheduled_window", mon(10), mon(10)},
      {"adjacent_windows_not_joined", two_windows, mon(9, 30), 60 * kMinute, true, 0, false,
       "expected_duration_exceeds_window", mon(10), mon(10)},
      {"negative_duration_in_window", two_windows, mon(9, 30), -1, true, 0, false,
       "expected_duration_exceeds_window", mon(10), mon(10)},
      // At a window's start: inside it, and the next start is the following one, not now.
      {"window_includes_its_start", two_windows, mon(9), 1, true, 0, true,
       "inside_scheduled_window", mon(10), mon(10)},
      {"next_start_is_strictly_after_now", scheduled({{Day::Monday, 540, 60}}), mon(9), 1, true, 0,
       true, "inside_scheduled_window", mon(10), mon(9) + 7 * 1440 * kMinute},
      {"window_excludes_its_end",
       two_windows,
       mon(11),
       1,
       true,
       0,
       false,
       "outside_scheduled_window",
       {},
       mon(9) + 7 * 1440 * kMinute},
      {"sunday_window_wraps_into_monday", scheduled({{Day::Sunday, 1380, 120}}), mon(0, 30), 1,
       true, 0, true, "inside_scheduled_window", mon(1), mon(23) + 6 * 1440 * kMinute},
      {"gap_start_dropped",
       scheduled({{Day::Sunday, 150, 30}, {Day::Friday, 600, 60}}),
       gap_day(10),
       1,
       true,
       0,
       false,
       "invalid_or_ambiguous_schedule_boundary",
       {},
       utc_ms(2026, 4, 3, 8)},
      // Wednesday 2026-03-11: the gap on Sunday 2026-03-29 falls in the week after next only.
      {"gap_two_weeks_ahead_dropped",
       scheduled({{Day::Sunday, 150, 30}}),
       utc_ms(2026, 3, 11, 10),
       1,
       true,
       0,
       false,
       "invalid_or_ambiguous_schedule_boundary",
       {},
       utc_ms(2026, 3, 15, 1, 30)},
      {"gap_end_shortens_window", scheduled({{Day::Sunday, 60, 120}}), gap_day(0, 30), 30 * kMinute,
       true, 0, true, "inside_scheduled_window", gap_day(1),
       gap_day(0) + 7 * 1440 * kMinute - 60 * kMinute},
      {"gap_end_shortens_window_over", scheduled({{Day::Sunday, 60, 120}}), gap_day(0, 30),
       31 * kMinute, true, 0, false, "expected_duration_exceeds_window", gap_day(1),
       gap_day(0) + 7 * 1440 * kMinute - 60 * kMinute},
      {"gap_end_dropped",
       scheduled({{Day::Sunday, 60, 90}}),
       gap_day(10),
       1,
       true,
       0,
       false,
       "invalid_or_ambiguous_schedule_boundary",
       {},
       utc_ms(2026, 4, 4, 23)},
      {"fold_dropped",
       scheduled({{Day::Sunday, 150, 10}}),
       utc_ms(2026, 10, 25, 10),
       1,
       true,
       0,
       false,
       "invalid_or_ambiguous_schedule_boundary",
       {},
       utc_ms(2026, 11, 1, 1, 30)},
      {"valid_window_wins_over_dropped",
       scheduled({{Day::Sunday, 150, 10}, {Day::Sunday, 600, 60}}), utc_ms(2026, 10, 25, 9, 30), 1,
       true, 0, true, "inside_scheduled_window", utc_ms(2026, 10, 25, 10),
       utc_ms(2026, 11, 1, 1, 30)},
  };
}

TEST(AvailabilityEvaluation, Cases) {
  for (const auto& c : evaluation_cases()) {
    SCOPED_TRACE(c.name);
    auto d = c.policy.evaluate(c.now, c.duration, c.accepting_station, c.skew);
    // A refusal is an ordinary decision with accepts set to false, so even the refusing rows need
    // a value here.
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->reason_code, c.reason);
    EXPECT_EQ(d->accepting_new_passages, c.accepts);
    // The end is also given when the duration does not fit, so a caller can see how long the
    // window or exception still lasts.
    EXPECT_EQ(d->current_window_ends_at_ms, c.current_end);
    // Filled from the weekly windows only. Decisions made by an exception leave it empty, even for
    // a scheduled policy.
    EXPECT_EQ(d->next_window_starts_at_ms, c.next_start);
    EXPECT_EQ(d->policy_revision, 7u);
    EXPECT_EQ(d->policy_hash, c.policy.policy_hash().value());
  }
}

TEST(AvailabilityEvaluation, RefusesBadArguments) {
  const auto p = policy(AvailabilityMode::AppOpen);
  EXPECT_EQ(p.evaluate(0, 1, true, 0).error().message(),
            "availability evaluation must expire after it is issued");
  // Zero is an error, while the case table passes -1 and gets a decision. The two inputs take
  // different paths.
  EXPECT_EQ(p.evaluate(1, 0, true, 0).error().message(),
            "availability evaluation must expire after it is issued");
  EXPECT_TRUE(p.evaluate(1, 1, true, 0).has_value());
  auto invalid = p;
  invalid.revision = 0;
  // Both arguments are bad as well, so this shows that the policy is validated before they are
  // looked at.
  EXPECT_EQ(invalid.evaluate(0, 0, true, 0).error().message(),
            "availability_revision must not be a nil UUID");
  const auto s = scheduled({{Day::Monday, 0, 60}});
  // The largest instant passes the check for positive values but cannot be placed in the weekly
  // schedule, and it gets a text of its own.
  EXPECT_EQ(s.evaluate(std::numeric_limits<std::int64_t>::max(), 1, true, 0).error().message(),
            "availability instant must expire after it is issued");
}

TEST(AvailabilityEvaluation, DecisionJsonWritesEveryInstant) {
  const auto d =
      policy(AvailabilityMode::AppOpen).evaluate(utc_ms(2026, 1, 12), 1, true, 0).value();
  // Instants that are not set are written as null and not left out, so the member list stays the
  // same for every decision.
  EXPECT_EQ(
      json::to_text(d).value(),
      R"({"policy_revision":7,"policy_hash":")" + d.policy_hash.to_hex() +
          R"(","accepting_new_passages":true,"reason_code":"app_open","current_window_ends_at_ms":null,"next_window_starts_at_ms":null})");
  EXPECT_EQ(json::from_text<AvailabilityDecision>(json::to_text(d).value()).value(), d);
}

}  // namespace
}  // namespace tarno::core
