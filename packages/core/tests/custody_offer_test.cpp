/*
 * Pins down the handoff offer from its body rules up to its signed form. Most tests take the valid
 * fixture body, change a field or two and compare the full error text, so the rule and its rank
 * among the others are both fixed. Reading from JSON applies the same body rules and also
 * recomputes the hash over the canonical content. The signature is left for verify_for_state,
 * which needs the service key, the current custody state and a clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "custody_fixtures.hpp"

namespace tarno::core::custody_fixtures {
namespace {

// One row of the body table. The change is applied in place to a fresh valid body, so an error can
// come from nothing but the fields the row touches.
struct BodyCase {
  const char* name;
  std::function<void(HandoffOfferBody&)> change;
  std::string error;  // empty when valid
};

// validate() reports the first broken rule, and the rows that break two rules at once fix which
// one that is. Swapping two checks in validate() would therefore fail here even if every rule were
// still present.
TEST(CustodyOffer, BodyRulesInOrder) {
  // The fixture goes from epoch 1 to epoch 2. The target epoch must be exactly the successor, so
  // both 1 and 3 are refused against an expected 2, and a source epoch at the 64-bit maximum has
  // no successor at all.
  const std::vector<BodyCase> cases = {
      {"valid", [](auto&) {}, ""},
      {"schema before ids",
       [](auto& b) {
         // Both the schema and the handoff id are wrong here; the expected text names the schema,
         // which proves that it is tested first.
         b.schema_version = 2;
         b.handoff_id = Uuid();
       },
       "unsupported custody handoff offer schema version 2; expected 1"},
      {"handoff id first",
       [](auto& b) {
         // Two nil ids, of which the handoff id must be the one reported.
         b.handoff_id = Uuid();
         b.passage_id = PassageId();
       },
       "custody_handoff_id must not be a nil UUID"},
      {"passage", [](auto& b) { b.passage_id = PassageId(); },
       "custody_passage_id must not be a nil UUID"},
      {"source", [](auto& b) { b.source_station_id = StationId(); },
       "custody_source_station_id must not be a nil UUID"},
      {"target", [](auto& b) { b.target_station_id = StationId(); },
       "custody_target_station_id must not be a nil UUID"},
      {"chamber", [](auto& b) { b.target_chamber_id = ChamberId(); },
       "custody_target_chamber_id must not be a nil UUID"},
      {"target is source", [](auto& b) { b.target_station_id = b.source_station_id; },
       "custody target Station belongs to a different different source Station"},
      {"largest from epoch",
       [](auto& b) { b.from_epoch = CustodyEpoch(std::numeric_limits<std::uint64_t>::max()); },
       "custody_epoch exceeds the maximum length of 18446744073709551615 bytes"},
      {"to epoch equal", [](auto& b) { b.to_epoch = CustodyEpoch(1); },
       "custody epoch 1 does not match expected epoch 2"},
      {"to epoch skips", [](auto& b) { b.to_epoch = CustodyEpoch(3); },
       "custody epoch 3 does not match expected epoch 2"},
      {"checkpoint", [](auto& b) { b.completed.change_journal_head.reset(); },
       "custody checkpoint count belongs to a different checkpoint chain head"},
      {"checkpoint limit", [](auto& b) { b.completed.completed_action_count = 4097; },
       "custody_completed_actions exceeds the maximum value of 4096"},
      {"no steps", [](auto& b) { b.allowed_remaining_step_ids.clear(); },
       "custody remaining steps must not be empty"},
      {"512 steps",
       [](auto& b) {
         // The fixture's two steps have to go first, or the loop below would end at 514 instead of
         // exactly 512.
         b.allowed_remaining_step_ids.clear();
         // The first byte starts at 1 because 0 together with j = 0 would make a nil step id,
         // which is refused for a different reason.
         for (std::uint8_t i = 1; i <= 2; ++i)
           for (int j = 0; j < 256; ++j)
             b.allowed_remaining_step_ids.insert(
                 StepId(UuidBytes{i, static_cast<std::uint8_t>(j)}));
       },
       ""},
      {"513 steps",
       [](auto& b) {
         // 511 new ids join the two of the fixture: 513, one over the limit. The counter is split
         // over two bytes to keep the ids distinct; j = 300 gives 7, 1, 44.
         for (int j = 0; j < 511; ++j)
           b.allowed_remaining_step_ids.insert(StepId(UuidBytes{
               7, static_cast<std::uint8_t>(j / 256), static_cast<std::uint8_t>(j % 256)}));
       },
       "custody_remaining_steps exceeds the maximum length of 512 bytes"},
      {"nil step", [](auto& b) { b.allowed_remaining_step_ids.insert(StepId()); },
       "custody_remaining_step_id must not be a nil UUID"},
      {"reason", [](auto& b) { b.reason_code = "Owner"; }, "invalid custody reason code encoding"},
      {"lifetime 900000", [](auto& b) { b.expires_at_ms = b.issued_at_ms + 900'000; }, ""},
      {"lifetime 900001", [](auto& b) { b.expires_at_ms = b.issued_at_ms + 900'001; },
       "custody handoff offer must expire after it is issued"},
      {"expires at issue", [](auto& b) { b.expires_at_ms = b.issued_at_ms; },
       "custody handoff offer must expire after it is issued"},
      {"issued at 0",
       [](auto& b) {
         // A lifetime of 10 ms would be fine, so it is the issue time of 0 that is refused.
         b.issued_at_ms = 0;
         b.expires_at_ms = 10;
       },
       "custody handoff offer must expire after it is issued"},
      {"no overflow",
       [](auto& b) {
         // The lifetime is the int64 maximum less 1, which still fits its type. It must be refused
         // as longer than 900000 ms and not slip through by wrapping.
         b.issued_at_ms = 1;
         b.expires_at_ms = std::numeric_limits<std::int64_t>::max();
       },
       "custody handoff offer must expire after it is issued"},
  };
  for (const auto& [name, change, error] : cases) {
    SCOPED_TRACE(name);
    // Built anew for each row, so that changes do not pile up.
    auto body = offer_body();
    change(body);
    const auto valid = body.validate();
    if (error.empty()) {
      // The streamed part runs only when the expectation fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(valid) << valid.error().message();
    } else {
      // An assertion rather than an expectation, because reading error() from a successful result
      // is undefined. It ends the whole test, not just this row.
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().message(), error);
    }
  }
}

// Accepted codes are 1 to 128 bytes of lowercase letters, digits and underscores. Blankness is
// tested before length: 129 spaces count as empty, while 129 letters are too long. Surrounding
// blanks are not trimmed, so " owner" fails on its encoding.
TEST(CustodyOffer, ReasonCode) {
  constexpr auto kEmpty = "custody_offer_reason must not be empty";
  constexpr auto kEncoding = "invalid custody reason code encoding";
  const struct {
    std::string code;
    std::string error;
  } cases[] = {
      {"owner_request", ""},
      {"a1_z9", ""},
      {std::string(128, 'a'), ""},
      {"", kEmpty},
      {"  ", kEmpty},
      {std::string(129, ' '), kEmpty},
      {std::string(129, 'a'), "custody_offer_reason exceeds the maximum length of 128 bytes"},
      {" owner", kEncoding},
      {"Owner", kEncoding},
      {"owner-request", kEncoding},
      {"caf\xc3\xa9", kEncoding},
  };
  for (const auto& [code, error] : cases) {
    SCOPED_TRACE(code);
    const auto valid = validate_reason_code(code);
    if (error.empty()) {
      EXPECT_TRUE(valid);
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().message(), error);
    }
  }
}

TEST(CustodyOffer, StepsAreASetByValue) {
  // Works on the JSON text because the set in memory can hold neither a repeat nor a wrong order.
  auto text = json::to_text(offer_body()).value();
  // Written in ascending order without repeats.
  const auto steps = "\"allowed_remaining_step_ids\":[\"" + kStepLow.to_string() + "\",\"" +
                     kStepHigh.to_string() + "\"]";
  // Also guards the replacement below, since std::string::replace throws when given npos as its
  // position.
  ASSERT_NE(text.find(steps), std::string::npos) << text;
  // Read in any order, a repeat collapsing.
  const auto shuffled = "\"allowed_remaining_step_ids\":[\"" + kStepHigh.to_string() + "\",\"" +
                        kStepLow.to_string() + "\",\"" + kStepHigh.to_string() + "\"]";
  text.replace(text.find(steps), steps.size(), shuffled);
  EXPECT_EQ(json::from_text<HandoffOfferBody>(text).value(), offer_body());
}

TEST(CustodyOffer, ReadingRunsTheBodyRulesAndTheHash) {
  // Reference record for the rows below, each of which departs from it in one respect.
  const auto good = sign_offer(offer_body());
  const auto good_text = json::to_text(good).value();
  EXPECT_TRUE(good_text.starts_with(R"({"offer":{"schema_version":1,"handoff_id":)")) << good_text;
  EXPECT_EQ(json::from_text<SignedHandoffOffer>(good_text).value(), good);

  // Changes the first match only. The pattern must be present, otherwise replace throws
  // std::out_of_range.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // An issuer that hashed its steps out of order.
  std::string unsorted_body = json::to_text(offer_body()).value();
  unsorted_body =
      replace(unsorted_body, "[\"" + kStepLow.to_string() + "\",\"" + kStepHigh.to_string() + "\"]",
              "[\"" + kStepHigh.to_string() + "\",\"" + kStepLow.to_string() + "\"]");
  // Canonical form sorts object keys but leaves arrays as they are, so this hash covers the steps
  // in descending order. A reader hashes its sorted set instead and arrives at a different value.
  const auto unsorted_hash =
      ContentHash::digest(canonical_json_bytes(json::parse(unsorted_body).value()).value());
  auto schema_two = offer_body();
  // Signed as it stands, so its hash agrees and only the schema rule can refuse it.
  schema_two.schema_version = 2;

  // "policy_change" is itself a well-formed reason code, which leaves the hash as the one thing
  // that can object. The zero epoch and the missing field fail while the fields are being read.
  // The last row uses the array form, where a record is given by position and must have all three
  // elements.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {replace(good_text, "\"owner_request\"", "\"policy_change\""),
       "custody handoff offer hash does not match its canonical content"},
      {replace(good_text, good.offer_hash.to_hex(), unsorted_hash.to_hex()),
       "custody handoff offer hash does not match its canonical content"},
      {json::to_text(sign_offer(schema_two)).value(),
       "unsupported custody handoff offer schema version 2; expected 1"},
      {replace(good_text, "\"from_epoch\":1", "\"from_epoch\":0"),
       "custody_epoch must not be a nil UUID"},
      {replace(good_text, ",\"reason_code\":\"owner_request\"", ""), "missing field `reason_code`"},
      {"[" + json::to_text(good.offer).value() + "]",
       "invalid length 1, expected struct SignedHandoffOfferWire with 3 elements"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<SignedHandoffOffer>(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
  // The signature is not looked at while reading.
  auto forged = good;
  // The key id lies outside the hashed offer, so the record still reads; verify_for_state is what
  // compares it with the trusted key.
  forged.tarno_signature.key_id = KeyId::from_text("someone-else").value();
  EXPECT_TRUE(json::from_text<SignedHandoffOffer>(json::to_text(forged).value()));
}

// Both ends are inclusive: the verifier's clock may lag the issue time by 30000 ms, and the offer
// still holds at the very millisecond it expires.
TEST(CustodyOffer, VerifiesAtBothEndsOfItsWindow) {
  const auto offer = sign_offer(offer_body());
  // Derived from the offer itself, so custody and epoch agree and time is the only variable.
  const auto state = state_for(offer.offer);
  for (const std::int64_t now : {kIssued - 30'000, kIssued, kExpires}) {
    const auto verified = offer.verify_for_state(service_key(), state, now);
    ASSERT_TRUE(verified) << now << ": " << verified.error().message();
    // The verified offer refers to the original instead of holding a copy, so the signed offer
    // must outlive it.
    EXPECT_EQ(&verified->signed_offer(), &offer);
  }
}

}  // namespace
}  // namespace tarno::core::custody_fixtures
