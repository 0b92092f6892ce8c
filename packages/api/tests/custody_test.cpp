/*
 * Checks how custody records are read from JSON text and how the handoff inputs are written out as
 * JSON. Three macros paste string literals into whole documents, so a case changes only the part
 * it is about. The case table pairs each document with the outcome it must give, either "ok" or
 * the exact error text. The tests after it read documents into values, compare single fields and
 * whole records, and check written inputs byte for byte.
 */
#include "api/records/custody.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace custody_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;
using api_cases::written;

constexpr auto kHandoff = read_outcome<PassageHandoffView>;
constexpr auto kHandoffs = read_list_outcome<PassageHandoffView>;
constexpr auto kPreview = read_outcome<PassageCustodyPreviewView>;

// Both arguments must be string literals, since the preprocessor output relies on adjacent
// literals joining. `epoch` lands unquoted, so "-1" becomes a JSON number. `rest` goes just before
// the closing brace and must bring its own leading comma, as in `,"timeline":null`.
#define HANDOFF(epoch, rest)                                                                                     \
  R"({"id":"h","passage_id":"p","accepted_contract_hash":"a","from_epoch":)" epoch                               \
  R"(,"to_epoch":2,)"                                                                                            \
  R"("source_station_id":"s","target_station_id":"t","target_chamber_id":"c","checkpoint_hash":"k",)"            \
  R"("issued_at_ms":1,"expires_at_ms":2,"reason_code":"owner_request","offer_hash":"o","status":"offered")" rest \
  "}"
// Leaves out `remaining_step_ids`, so the plain form also shows that this key may be absent.
#define PREVIEW(epoch)                                                       \
  R"({"passage_id":"p","accepted_contract_hash":"a","custody_epoch":)" epoch \
  R"(,"source_station_id":"s","source_chamber_id":"c","checkpoint_hash":"k"})"
// The sequence is pasted as text, so a case can hold a number too large for the field, such as
// 4294967296.
#define EVENT(sequence) \
  R"({"sequence":)" sequence R"(,"event_type":"offered","event_hash":"e","occurred_at_ms":3})"

// An absent `timeline` is fine but a null one is refused, while the commit hash and both
// signatures accept null. The sequence limit is tested on both sides: 4294967295 is the largest
// u32 and reads, one more fails. `status` is already in the macro, so adding it again makes the
// duplicate. The preview array may stop after six of its seven elements because the last, the step
// list, has a default; with five, a required one is gone.
API_READ_CASES(
    CustodyRead, ReadCase{kHandoff, HANDOFF("1", ""), "ok"},
    ReadCase{kHandoff, HANDOFF("1", R"(,"timeline":null)"),
             "invalid type: null, expected a sequence"},
    ReadCase{kHandoff,
             HANDOFF("1", R"(,"commit_hash":null,"source_signature":null,"target_signature":null)"),
             "ok"},
    ReadCase{kHandoff, HANDOFF("-1", ""), "invalid value: integer `-1`, expected u64"},
    ReadCase{kHandoff, HANDOFF("1", R"(,"timeline":[)" EVENT("4294967296") "]"),
             "invalid value: integer `4294967296`, expected u32"},
    ReadCase{kHandoff, HANDOFF("1", R"(,"timeline":[)" EVENT("4294967295") "]"), "ok"},
    ReadCase{kHandoff,
             HANDOFF("1", R"(,"timeline":[{"sequence":1,"event_type":"x","occurred_at_ms":3}])"),
             "missing field `event_hash`"},
    ReadCase{
        kHandoff,
        HANDOFF(
            "1",
            R"(,"timeline":[{"sequence":1,"event_type":"x","event_hash":"e","occurred_at_ms":1.5}])"),
        "invalid type: floating point `1.5`, expected i64"},
    ReadCase{kHandoff, HANDOFF("1", R"(,"status":"offered")"), "duplicate field `status`"},
    ReadCase{
        kHandoff,
        HANDOFF(
            "1",
            R"(,"x":[{"y":{}}],"source_signature":{"verified":true,"signed_content_hash":"c","z":[1]})"),
        "ok"},
    ReadCase{
        kHandoffs,
        "[" HANDOFF("1", "") "," HANDOFF("1",
                                         R"(,"source_signature":{"signed_content_hash":"c"})") "]",
        "missing field `verified`"},
    ReadCase{kPreview, PREVIEW("0"), "ok"},
    ReadCase{kPreview, PREVIEW("-1"), "invalid value: integer `-1`, expected u64"},
    ReadCase{kPreview, R"(["p","a",0,"s","c","k"])", "ok"},
    ReadCase{kPreview, R"(["p","a",0,"s","c"])",
             "invalid length 5, expected struct PassageCustodyPreviewView with 7 elements"});

TEST(Custody, AbsentKeys) {
  const auto handoff = read<PassageHandoffView>(HANDOFF("1", ""));
  EXPECT_TRUE(handoff.allowed_remaining_step_ids.empty());
  EXPECT_TRUE(handoff.timeline.empty());
  EXPECT_FALSE(handoff.commit_hash || handoff.source_signature || handoff.target_signature ||
               handoff.source_delivery);
  // Null and absent must give equal records, so later code need not tell them apart.
  EXPECT_EQ(read<PassageHandoffView>(HANDOFF(
                "1", R"(,"commit_hash":null,"source_signature":null,"target_signature":null)")),
            handoff);
  const auto signed_ = read<PassageHandoffView>(HANDOFF(
      "1", R"(,"target_signature":{"verified":false,"signed_content_hash":"c"},"timeline":[)" EVENT(
               "1") "]"));
  EXPECT_EQ(signed_.target_signature, (CustodySignatureProjectionView{false, "c"}));
  // EVENT writes no key for the fourth field, so it must read as nullopt while the time after it
  // still arrives as 3.
  EXPECT_EQ(signed_.timeline,
            (std::vector<PassageHandoffEventView>{{1, "offered", "e", std::nullopt, 3}}));
  EXPECT_NE(signed_, handoff);
  EXPECT_TRUE(read<PassageCustodyPreviewView>(PREVIEW("0")).remaining_step_ids.empty());
}

TEST(Custody, InputsWriteEveryKeyInOrder) {
  InitiatePassageHandoffInput input{
      "st", "ch", {"s1", "s2"}, "passage-custody:9", "owner_request", std::nullopt};
  // An unset expiry is written as null and not dropped, and keys follow the order shown here.
  EXPECT_EQ(
      written(input),
      R"({"target_station_id":"st","target_chamber_id":"ch","expected_remaining_step_ids":["s1","s2"],"idempotency_key":"passage-custody:9","reason_code":"owner_request","expires_in_ms":null})");
  // An emptied list must still be written as `[]`, so the key stays in the body.
  input.expected_remaining_step_ids.clear();
  input.expires_in_ms = 600000;
  EXPECT_EQ(
      written(input),
      R"({"target_station_id":"st","target_chamber_id":"ch","expected_remaining_step_ids":[],"idempotency_key":"passage-custody:9","reason_code":"owner_request","expires_in_ms":600000})");
  EXPECT_EQ(written(CancelPassageHandoffInput{"o"}), R"({"expected_offer_hash":"o"})");
}

}  // namespace custody_test

#undef HANDOFF
#undef PREVIEW
#undef EVENT
