/*
 * Tests the schedule overview of a passage, the revisions nested in it, and the inputs that create
 * and cancel a schedule. The table fixes which JSON is accepted and the exact error otherwise. The
 * tests after it compare the values that were read, then the text written for the inputs.
 */
#include "api/records/schedule.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace schedule_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_outcome;
using api_cases::ReadCase;
using api_cases::written;

constexpr auto kOverview = read_outcome<PassageScheduleOverviewView>;
constexpr auto kRevision = read_outcome<PassageScheduleRevisionView>;

// Holds the required members except `created_by`, so that its absence can be tested.
// `created_at_ms` is included, and adding it again is a duplicate; the case with `1.5` therefore
// spells out the whole object.
#define REVISION_HEAD \
  R"("id":"r","passage_id":"p","revision":1,"kind":"scheduled","contract_revision":2,"contract_hash":"c","schedule_hash":"s","created_at_ms":5)"
#define REVISION(rest) "{" REVISION_HEAD rest "}"

// The nested `{}` after a valid revision shows that an error in the list fails the whole overview.
// In array form six elements pass, because the seventh, `revisions`, may be left off, but two
// fail: the nullable ones in between have to be written as null.
API_READ_CASES(
    ScheduleRead, ReadCase{kOverview, R"({"passage_id":"p","state":"none"})", "ok"},
    ReadCase{kOverview, R"({"passage_id":"p"})", "missing field `state`"},
    ReadCase{kOverview, R"({"passage_id":"p","state":"s","revisions":null})",
             "invalid type: null, expected a sequence"},
    ReadCase{kOverview, R"({"passage_id":"p","state":"s","current_revision":4294967296})",
             "invalid value: integer `4294967296`, expected u32"},
    ReadCase{kOverview, R"({"passage_id":"p","state":"s","current_revision":-1})",
             "invalid value: integer `-1`, expected u32"},
    ReadCase{kOverview,
             R"({"passage_id":"p","state":"s","current_revision":null,"deadline_at_ms":-1})", "ok"},
    ReadCase{
        kOverview,
        R"({"passage_id":"p","state":"s","revisions":[)" REVISION(R"(,"created_by":null)") ",{}]}",
        "missing field `id`"},
    ReadCase{kOverview, R"({"x":{"y":[1]},"passage_id":"p","state":"s","z":[{}]})", "ok"},
    ReadCase{kOverview, R"(["p","none"])",
             "invalid length 2, expected struct PassageScheduleOverviewView with 7 elements"},
    ReadCase{kOverview, R"(["p","none",null,null,null,null])", "ok"},
    ReadCase{kRevision, REVISION(R"(,"created_by":null)"), "ok"},
    ReadCase{kRevision, REVISION(""), "missing field `created_by`"},
    ReadCase{kRevision, REVISION(R"(,"created_by":{},"timing":7,"supersedes":null)"), "ok"},
    ReadCase{kRevision, REVISION(R"(,"created_by":{},"created_at_ms":5)"),
             "duplicate field `created_at_ms`"},
    ReadCase{
        kRevision,
        R"({"created_at_ms":1.5,"id":"r","passage_id":"p","revision":1,"kind":"k","contract_revision":2,"contract_hash":"c","schedule_hash":"s","created_by":1})",
        "invalid type: floating point `1.5`, expected i64"});

TEST(Schedule, AbsentKeysAndTiming) {
  const auto overview = read<PassageScheduleOverviewView>(R"({"passage_id":"p","state":"none"})");
  // Four empty optionals and an empty list of revisions. The record is filled by position, so a
  // new or moved field changes what this line means.
  EXPECT_EQ(overview, (PassageScheduleOverviewView{"p", "none", {}, {}, {}, {}, {}}));
  EXPECT_EQ(read<PassageScheduleOverviewView>(R"(["p","none",null,null,null,null])"), overview);

  // Both members get null, with different results: the optional `timing` is empty, while the
  // required `created_by` holds a JSON null.
  const auto null_timing =
      read<PassageScheduleRevisionView>(REVISION(R"(,"created_by":null,"timing":null)"));
  EXPECT_FALSE(null_timing.timing.has_value());
  EXPECT_TRUE(null_timing.created_by.is_null());
  EXPECT_EQ(read<PassageScheduleRevisionView>(REVISION(R"(,"created_by":null)")), null_timing);
  // `timing` takes any JSON value, even a bare number, and gives it back unchanged through
  // `dump()`.
  const auto number_timing =
      read<PassageScheduleRevisionView>(REVISION(R"(,"created_by":1,"timing":7)"));
  ASSERT_TRUE(number_timing.timing.has_value());
  EXPECT_EQ(number_timing.timing->dump(), "7");
}

TEST(Schedule, InputsWriteEveryKeyInOrder) {
  EXPECT_EQ(
      written(CreatePassageScheduleInput{4294967295u, "c", "k:schedule"}),
      R"({"contract_revision":4294967295,"contract_hash":"c","idempotency_key":"k:schedule"})");
  EXPECT_EQ(written(CancelPassageScheduleInput{"h", "passage-schedule-cancel:1"}),
            R"({"expected_hash":"h","idempotency_key":"passage-schedule-cancel:1"})");
}

}  // namespace schedule_test

#undef REVISION_HEAD
#undef REVISION
