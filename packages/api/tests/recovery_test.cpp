/*
 * Tests the records for restoring files of a passage: how recoveries, their timeline events and
 * change journal entries are read, and how the create and cancel inputs are written. Recoveries
 * and events have fixed fields, so bad input fails the read with an exact error. A journal entry
 * only has to have an `entry` member, whose JSON is looked into later by the `change_entry_*`
 * functions, and these answer with fallbacks instead of errors. The tests also fix when a recovery
 * can be cancelled and which entries can be selected.
 */
#include "api/records/recovery.hpp"

#include <gtest/gtest.h>

#include "api/records/change_journal.hpp"
#include "api_read_cases.hpp"

namespace recovery_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;
using api_cases::written;

constexpr auto kRecovery = read_outcome<PassageRecoveryView>;
constexpr auto kRecoveries = read_list_outcome<PassageRecoveryView>;
constexpr auto kEvent = read_outcome<PassageRecoveryEventView>;
constexpr auto kEntry = read_outcome<ChangeJournalEntryView>;
constexpr auto kEntries = read_list_outcome<ChangeJournalEntryView>;

// Leaves out `target_count` and `issued_at_ms`, so that a case can supply a bad value for either.
// Adding one through `RECOVERY` would make a duplicate key, and the case would fail for the wrong
// reason.
#define RECOVERY_HEAD                                                                                  \
  R"("id":"r","passage_id":"p","requester_user_id":"u","station_owner_user_id":"o","station_id":"s",)" \
  R"("chamber_id":"c","operation":"restore_files","expected_journal_head":"j","command_hash":"ch",)"   \
  R"("review_hash":"rh","expires_at_ms":9,"status":"pending_delivery","local_owner_approval_required":true)"
#define RECOVERY(rest) "{" RECOVERY_HEAD R"(,"target_count":1,"issued_at_ms":1)" rest "}"
// The argument goes at the end and needs a leading comma, unlike the `EVENT` macro in
// passage_test.cpp, whose argument ends with one.
#define EVENT(rest) R"({"sequence":1,"event_type":"t","event_hash":"e","occurred_at_ms":1)" rest "}"

// Error texts show the number as it was parsed: `1e3` is a floating point number and is reported
// as `1000.0`, so an exponent is refused for an integer even when the value is whole. Errors
// inside a nested `timeline` event or a later list element come out unchanged, with no path to the
// place. `delivery` may be null, but `selected_entry_ids` may not. `entry` accepts null, an object
// or an array, and only its absence is an error.
API_READ_CASES(
    RecoveryRead, ReadCase{kRecovery, RECOVERY(""), "ok"},
    ReadCase{
        kRecovery,
        R"({"id":"r","passage_id":"p","requester_user_id":"u","station_owner_user_id":"o","station_id":"s","chamber_id":"c","target_count":1,"operation":"o","expected_journal_head":"j","command_hash":"ch","review_hash":"rh","issued_at_ms":1,"expires_at_ms":9,"status":"s"})",
        "missing field `local_owner_approval_required`"},
    ReadCase{kRecovery, RECOVERY(R"(,"delivery":null)"), "ok"},
    ReadCase{kRecovery, RECOVERY(R"(,"status":null)"), "duplicate field `status`"},
    ReadCase{kRecovery, "{" RECOVERY_HEAD R"(,"target_count":-1,"issued_at_ms":1})",
             "invalid value: integer `-1`, expected u32"},
    ReadCase{kRecovery, "{" RECOVERY_HEAD R"(,"target_count":4294967296,"issued_at_ms":1})",
             "invalid value: integer `4294967296`, expected u32"},
    ReadCase{kRecovery, "{" RECOVERY_HEAD R"(,"target_count":1,"issued_at_ms":1.5})",
             "invalid type: floating point `1.5`, expected i64"},
    ReadCase{kRecovery, "{" RECOVERY_HEAD R"(,"target_count":1,"issued_at_ms":1e3})",
             "invalid type: floating point `1000.0`, expected i64"},
    ReadCase{kRecovery, RECOVERY(R"(,"extra":{"a":[1,2]})"), "ok"},
    ReadCase{kRecovery, RECOVERY(R"(,"timeline":[)" EVENT(R"(,"connection_generation":-1)") "]"),
             "invalid value: integer `-1`, expected u64"},
    ReadCase{kRecoveries, "[" RECOVERY("") "," RECOVERY(R"(,"selected_entry_ids":null)") "]",
             "invalid type: null, expected a sequence"},
    ReadCase{kEvent, EVENT(""), "ok"},
    ReadCase{kEvent,
             EVENT(R"(,"artifact_hash":null,"connection_generation":null,"reason_code":null)"),
             "ok"},
    ReadCase{kEvent, R"([1,"t","e",null,null,null,1])", "ok"},
    ReadCase{kEntry, R"({"entry":null})", "ok"}, ReadCase{kEntry, R"({})", "missing field `entry`"},
    ReadCase{kEntries, R"([{"entry":{}},{"entry":[1]},{"x":1}])", "missing field `entry`"});

TEST(Recovery, DefaultsAndCancellation) {
  const auto recovery = read<PassageRecoveryView>(RECOVERY(""));
  EXPECT_TRUE(recovery.selected_entry_ids.empty());
  EXPECT_TRUE(recovery.timeline.empty());
  EXPECT_FALSE(recovery.delivery.has_value());
  EXPECT_EQ(read<PassageRecoveryView>(RECOVERY(R"(,"delivery":null)")), recovery);
  const auto event = read<PassageRecoveryEventView>(EVENT(""));
  EXPECT_FALSE(event.artifact_hash || event.connection_generation || event.reason_code);

  // The recovery read above has the status `pending_delivery` and an empty timeline, so status
  // alone is not enough to allow cancelling.
  EXPECT_FALSE(recovery_cancellable(recovery));  // no event yet
  auto one = recovery;
  one.timeline.push_back(event);
  EXPECT_TRUE(recovery_cancellable(one));
  // Copied while the status is still `pending_delivery`, so the second event is the only thing
  // that makes this one uncancellable. Changing `one.status` before this copy would hide that.
  auto two = one;
  two.timeline.push_back(event);
  EXPECT_FALSE(recovery_cancellable(two));
  // The timeline still has its single event here, so the refusal comes from the status.
  one.status = "delivered";
  EXPECT_FALSE(recovery_cancellable(one));
}

TEST(Recovery, ChangeJournalEntryReads) {
  // Gives every accessor a value unlike its fallback, so a wrong path shows up. The values sit at
  // different depths: the hash directly in `entry`, the sequence in `record`, the id in
  // `record.input`, the operation in `input.details`, and state and result hash in `recovery`.
  const auto full = read<ChangeJournalEntryView>(R"({"entry":{
      "entry_hash":"eh",
      "record":{"sequence":-3,"input":{"id":"i1","details":{"operation":"modify"}}},
      "recovery":{"state":"restore_failed","result_hash":"rh"}}})");
  EXPECT_EQ(change_entry_id(full), "i1");
  EXPECT_EQ(change_entry_sequence(full), -3);
  EXPECT_EQ(change_entry_operation(full), "modify");
  EXPECT_EQ(change_entry_hash(full), "eh");
  EXPECT_EQ(change_entry_result_hash(full), "rh");
  EXPECT_EQ(change_entry_recovery_state(full), "restore_failed");
  EXPECT_TRUE(change_entry_selectable(full));

  // Missing or mistyped members take their fallbacks, one by one.
  for (
      const char* text :
      {R"({"entry":null})", R"({"entry":[1]})",
       R"({"entry":{"entry_hash":1,"record":{"sequence":"1","input":{"id":2,"details":[]}},"recovery":{"state":null,"result_hash":5}}})"}) {
    // Reading succeeds for all three texts because `entry` is kept as plain JSON. In the last one
    // the members exist with the wrong type, and nothing is converted: the string `"1"` gives
    // sequence 0, not 1.
    const auto entry = read<ChangeJournalEntryView>(text);
    EXPECT_EQ(change_entry_id(entry), "") << text;
    EXPECT_EQ(change_entry_sequence(entry), 0) << text;
    EXPECT_EQ(change_entry_operation(entry), "change") << text;
    EXPECT_EQ(change_entry_hash(entry), "") << text;
    EXPECT_EQ(change_entry_result_hash(entry), std::nullopt) << text;
    EXPECT_EQ(change_entry_recovery_state(entry), "unavailable") << text;
    EXPECT_FALSE(change_entry_selectable(entry)) << text;
  }
}

TEST(Recovery, ChangeJournalSequenceAndSelectability) {
  // Only integers within the signed 64-bit range count. `9223372036854775807` is the largest, and
  // one more falls back to 0, as do `2.0` and `1e2`, which are floating point. A result of 0
  // therefore doesn't prove that the entry had a sequence of 0.
  const std::pair<const char*, std::int64_t> sequences[] = {
      {"2.0", 0},
      {"-3", -3},
      {"7", 7},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {"1e2", 0},
  };
  for (const auto& [number, expected] : sequences) {
    const auto entry = read<ChangeJournalEntryView>(
        std::string(R"({"entry":{"record":{"sequence":)") + number + "}}}");
    EXPECT_EQ(change_entry_sequence(entry), expected) << number;
  }
  // An entry can be selected if its restore was not requested yet or has failed, but not once it
  // is restored. The match is exact: `Restore_failed` with a capital is not selectable.
  const std::pair<const char*, bool> states[] = {
      {"not_requested", true}, {"restore_failed", true},  {"compensation_failed", true},
      {"restored", false},     {"Restore_failed", false}, {"unavailable", false},
  };
  for (const auto& [state, selectable] : states) {
    // The entry has neither id nor hash, so selectability is shown to depend on the recovery state
    // alone.
    const auto entry = read<ChangeJournalEntryView>(
        std::string(R"({"entry":{"recovery":{"state":")") + state + "\"}}}");
    EXPECT_EQ(change_entry_selectable(entry), selectable) << state;
  }
}

TEST(Recovery, InputsWriteEveryKeyInOrder) {
  EXPECT_EQ(written(CreatePassageRecoveryInput{{"a"}, "k", std::nullopt}),
            R"({"selected_entry_ids":["a"],"idempotency_key":"k","expires_in_ms":null})");
  // An empty list is written as `[]` and a negative duration as it stands; the writer does no
  // range checking of its own.
  EXPECT_EQ(
      written(CreatePassageRecoveryInput{{}, "passage-recovery:1", -5}),
      R"({"selected_entry_ids":[],"idempotency_key":"passage-recovery:1","expires_in_ms":-5})");
  EXPECT_EQ(written(CancelPassageRecoveryInput{"rh"}), R"({"expected_review_hash":"rh"})");
}

}  // namespace recovery_test

#undef RECOVERY_HEAD
#undef RECOVERY
#undef EVENT
