/*
 * Tests the values that custody records are built from: the epoch, the checkpoint and the current
 * state. Epochs start at 1 when read from JSON and cannot step past the 64-bit maximum. A
 * checkpoint pairs each count with a chain head; that pairing is tested when it is hashed or put
 * into a state, not when it is read. CurrentCustodyState::make tests the two ids and the
 * checkpoint but takes the epoch as given.
 */
#include "core/custody/custody_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

constexpr auto kMaxEpoch = std::numeric_limits<std::uint64_t>::max();
// An arbitrary hash to stand as a chain head; the rules look at whether a head is present, not at
// what it contains.
const ContentHash kHead = ContentHash::digest(std::string_view("head"));

// Zero is refused by the JSON reader, not by the constructor: CustodyEpoch(0) can still be built
// in code, as the state test below does.
TEST(CustodyEpoch, ReadingRefusesZeroWithTheNilText) {
  EXPECT_EQ(json::from_text<CustodyEpoch>("0").error().message,
            "custody_epoch must not be a nil UUID");
  EXPECT_EQ(json::from_text<CustodyEpoch>("1").value(), CustodyEpoch(1));
  EXPECT_EQ(json::from_text<CustodyEpoch>("18446744073709551615").value(), CustodyEpoch(kMaxEpoch));
  // These are not unsigned integers at all, so they must fail for that reason and not with the
  // text kept for zero.
  for (const char* text : {"-1", "1.5", "\"2\""}) {
    const auto read = json::from_text<CustodyEpoch>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().message, "custody_epoch must not be a nil UUID") << text;
  }
  EXPECT_EQ(json::to_text(CustodyEpoch(42)).value(), "42");
}

TEST(CustodyEpoch, Next) {
  EXPECT_EQ(CustodyEpoch(1).next().value(), CustodyEpoch(2));
  // Stepping on from the maximum is an error instead of a wrap to 0, which would be no valid
  // epoch.
  EXPECT_EQ(CustodyEpoch(kMaxEpoch).next().error().message(),
            "custody_epoch exceeds the maximum length of 18446744073709551615 bytes");
}

// A count of zero goes with an absent head and a positive count with a present one, for actions
// and changes alike. Pairing is tested before the limit: 4097 without a head reports the head,
// 4097 with one reports the limit. The limit of 4096 applies to completed actions; a change count
// of 1000000 passes.
TEST(CustodyCheckpoint, Rules) {
  constexpr auto kChainHead =
      "custody checkpoint count belongs to a different checkpoint chain head";
  const std::optional<ContentHash> none;
  const struct {
    CustodyCheckpoint checkpoint;
    const char* error;  // null when valid
  } cases[] = {
      {{0, none, 0, none}, nullptr},
      {{1, none, 0, none}, kChainHead},
      {{0, kHead, 0, none}, kChainHead},
      {{0, none, 5, none}, kChainHead},
      {{0, none, 0, kHead}, kChainHead},
      {{4096, kHead, 0, none}, nullptr},
      {{4097, kHead, 0, none}, "custody_completed_actions exceeds the maximum value of 4096"},
      {{4097, none, 0, none}, kChainHead},
      {{0, none, 1'000'000, kHead}, nullptr},
  };
  for (const auto& [checkpoint, error] : cases) {
    SCOPED_TRACE(json::to_text(checkpoint).value());
    const auto hash = checkpoint.checkpoint_hash();
    if (!error) {
      // A valid checkpoint's hash is the plain content hash of its canonical form, with no domain
      // added.
      EXPECT_EQ(hash.value(), ContentHash::of_canonical(checkpoint).value());
    } else {
      EXPECT_EQ(hash.error().message(), error);
    }
  }
}

// Absent heads stay in the hashed text as null, so a default checkpoint has all four keys, in
// sorted order.
TEST(CustodyCheckpoint, CanonicalFormWritesAbsentHeadsAsNull) {
  EXPECT_EQ(canonical_json_bytes(CustodyCheckpoint{}).value(),
            R"({"action_result_chain_head":null,"change_count":0,"change_journal_head":null,)"
            R"("completed_action_count":0})");
}

// In object form an absent head may be left out and unknown keys are skipped, but both counts are
// required and a repeated key is an error. The array form needs all four places, with null for an
// absent head.
TEST(CustodyCheckpoint, Reading) {
  const std::string head = '"' + kHead.to_hex() + '"';
  // The first row reads two completed actions without a head, which checkpoint_hash() would
  // refuse: reading does not apply the pairing rule.
  const struct {
    std::string text;
    std::optional<CustodyCheckpoint> read;
    std::string error;
  } cases[] = {
      {R"({"change_count":0,"completed_action_count":2,"x":[1]})",
       CustodyCheckpoint{2, std::nullopt, 0, std::nullopt}, ""},
      {"[1," + head + ",0,null]", CustodyCheckpoint{1, kHead, 0, std::nullopt}, ""},
      {R"({"completed_action_count":0})", std::nullopt, "missing field `change_count`"},
      {R"({"change_count":0,"change_count":0,"completed_action_count":0})", std::nullopt,
       "duplicate field `change_count`"},
      {R"({"completed_action_count":0,"change_count":0,"change_journal_head":"zz"})", std::nullopt,
       "invalid hash encoding"},
      {"[1," + head + ",0]", std::nullopt,
       "invalid length 3, expected struct CustodyCheckpoint with 4 elements"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct CustodyCheckpoint"},
  };
  for (const auto& [text, read, error] : cases) {
    SCOPED_TRACE(text);
    const auto got = json::from_text<CustodyCheckpoint>(text);
    if (read) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *read);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, error);
    }
  }
}

TEST(CustodyCheckpoint, EqualityNeedsTheSameHeadsPresent) {
  const CustodyCheckpoint with_head{0, std::nullopt, 1, kHead};
  auto without_head = with_head;
  // Only the presence of the head differs now; the count of 1 stays the same on both sides.
  without_head.change_journal_head.reset();
  EXPECT_NE(with_head, without_head);
  EXPECT_EQ(with_head, (CustodyCheckpoint{0, std::nullopt, 1, kHead}));
}

TEST(CustodyState, Make) {
  const auto passage = PassageId::from_str("11111111-2222-4333-8444-555555555555").value();
  const auto station = StationId::from_str("a0000000-0000-4000-8000-00000000000a").value();
  // Every id is nil here, and the passage id is the one reported; the station id follows once the
  // passage is set.
  EXPECT_EQ(CurrentCustodyState::make({}, {}, CustodyEpoch(1), {}, {}).error().message(),
            "custody_state_passage_id must not be a nil UUID");
  EXPECT_EQ(CurrentCustodyState::make(passage, {}, CustodyEpoch(1), {}, {}).error().message(),
            "custody_state_station_id must not be a nil UUID");
  // Both ids are good, so the checkpoint is reached: one completed action with no head to go with
  // it.
  EXPECT_EQ(CurrentCustodyState::make(passage, {}, CustodyEpoch(1), station,
                                      {1, std::nullopt, 0, std::nullopt})
                .error()
                .message(),
            "custody checkpoint count belongs to a different checkpoint chain head");
  // Neither the epoch nor the hash is tested.
  const auto state = CurrentCustodyState::make(passage, {}, CustodyEpoch(0), station, {});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->epoch(), CustodyEpoch(0));
  EXPECT_EQ(state->station_id(), station);
}

}  // namespace
}  // namespace tarno::core
