/*
 * Tests the signed action envelope from three sides: the exact bytes under the signature, what
 * reading JSON checks and leaves unchecked, and the order in which the checks before execution
 * report. The tests start from the valid envelope of the fixtures and change a copy or its text.
 * The hash covers the intent alone, while the signature also covers the grants, and several tests
 * rest on that difference. Expected bytes come from the hand-written canonical text, so a change
 * in serialization shows up here as a mismatch.
 */
#include "core/action/action_envelope.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "action_fixtures.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core::action_fixtures {
namespace {

// Pins the hash and the signing bytes to hand-written text, then checks the signature over them by
// two routes.
TEST(ActionEnvelope, FixedSeedSigningBytesAndHash) {
  const auto envelope = signed_envelope();
  const auto hash = ContentHash::digest(intent_canonical());
  EXPECT_EQ(envelope.action_hash, hash);
  EXPECT_EQ(hash.to_hex(), ContentHash::digest(intent_canonical()).to_hex());

  // The signed form differs from the envelope's own JSON: its members are sorted, it adds the
  // protocol number 2, and it leaves out cloud_signature, since a signature cannot cover itself.
  const std::string expected = R"({"action":{"approval_grants":[)" + grant_canonical(hash) +
                               R"(],"intent":)" + intent_canonical() + R"(},"action_hash":")" +
                               hash.to_hex() + R"(","protocol":2})";
  const auto bytes = envelope.signing_bytes().value();
  EXPECT_EQ(bytes, expected);
  // The payload built by hand must give the bytes that signing_bytes gives.
  EXPECT_EQ(canonical_json_bytes(ActionSigningPayload{2, envelope.action_hash, envelope.action}),
            expected);

  // The service's signature over exactly these bytes, under the session's cloud key.
  EXPECT_TRUE(
      ed25519_verify(cloud_signer().public_key(), envelope.cloud_signature.signature, expected));
  // The call above takes the bare public key and signature; this one takes the key's metadata and
  // the detached signature with its key id.
  EXPECT_TRUE(verify_detached_signature(cloud_key(), envelope.cloud_signature, bytes));
  EXPECT_TRUE(envelope.verify_integrity());
  EXPECT_TRUE(envelope.validate_for_execution(kNow));
}

// Writes the wire text around an intent given as text, and ignores e.action.intent. A test can
// thus pair an intent with a hash that was not made from it. `extra` follows the last member, so
// it has to begin with its own comma.
std::string envelope_text(const ActionEnvelope& e, std::string_view intent_text,
                          std::string_view extra = "") {
  return R"({"action":{"intent":)" + std::string(intent_text) + R"(,"approval_grants":)" +
         json::to_text(e.action.approval_grants).value() + R"(},"action_hash":")" +
         e.action_hash.to_hex() + R"(","cloud_signature":)" +
         json::to_text(e.cloud_signature).value() + std::string(extra) + "}";
}

// Reading validates the intent and compares its hash with the stored one. The signature is left
// for a separate call, which the end of the test makes.
TEST(ActionEnvelope, ReadingChecksTheIntentAndItsHashOnly) {
  const auto e = signed_envelope();
  const auto canonical = intent_canonical();
  // substr(1) drops the opening brace so that the new member can go in front. "read_only" is the
  // default and the canonical form leaves it out, so the hash of the intent stays the same.
  const auto explicit_read_only = "{\"effect_expectation\":\"read_only\"," + canonical.substr(1);
  auto hashed_with_member = e;
  // The hash of the text as sent, default member included. Reading recomputes the hash from the
  // canonical form, which lacks that member, so the two differ.
  hashed_with_member.action_hash = ContentHash::digest(explicit_read_only);
  auto other_intent = e;
  other_intent.action_hash = ContentHash::digest(std::string_view("{}"));
  auto forged = e;
  // A genuine signature by the right key over the wrong bytes, so what fails later is the match
  // with the content and not the form of the signature.
  forged.cloud_signature = cloud_signer().sign_detached(cloud_key_id(), "other bytes");
  const auto schema2 = [&] {
    auto text = canonical;
    // 18 is the length of the text being replaced: 16 for the quoted name, one for the colon, one
    // for the digit.
    text.replace(text.find(R"("schema_version":1)"), 18, R"("schema_version":2)");
    return text;
  }();
  const auto nil_step = [&] {
    auto text = canonical;
    text.replace(text.find(kStep), kStep.size(), "00000000-0000-0000-0000-000000000000");
    return text;
  }();
  const auto sig = json::to_text(e.cloud_signature).value();

  struct Case {
    std::string text;
    std::string error;  // empty when it reads
  };
  // The checks after the loop fetch rows 2 and 3 by index, so a row inserted before them would
  // change what those checks read. The schema2 and nil_step rows also carry a hash that no longer
  // fits their intent; their expected errors show that the intent's rules come before the hash
  // comparison.
  const std::vector<Case> cases = {
      {envelope_text(e, canonical), ""},
      {envelope_text(e, canonical, R"(,"relay":{"hop":1})"), ""},
      {envelope_text(e, explicit_read_only), ""},
      {envelope_text(forged, canonical), ""},  // the signature plays no part in reading
      {envelope_text(hashed_with_member, explicit_read_only),
       "action hash does not match its canonical content"},
      {envelope_text(other_intent, canonical), "action hash does not match its canonical content"},
      {envelope_text(e, schema2), "unsupported BoundedActionIntent schema version 2; expected 1"},
      {envelope_text(e, nil_step), "step_id must not be a nil UUID"},
      {R"({"action":{"intent":)" + canonical + R"(,"approval_grants":[]},"action_hash":")" +
           e.action_hash.to_hex() + R"("})",
       "missing field `cloud_signature`"},
      {R"({"action":{"intent":)" + canonical + R"(},"action_hash":")" + e.action_hash.to_hex() +
           R"(","cloud_signature":)" + sig + "}",
       "missing field `approval_grants`"},
      {"[[" + canonical + R"(,[]],")" + e.action_hash.to_hex() + "\"]",
       "invalid length 2, expected struct ActionEnvelopeWire with 3 elements"},
      {R"({"action":[)" + canonical + "]}",
       "invalid length 1, expected struct BoundedAction with 2 elements"},
      {"7", "invalid type: integer `7`, expected struct ActionEnvelopeWire"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<ActionEnvelope>(text);
    // The same text by way of a parsed value: it must read alike or fail with the same message.
    const auto from_value = json::from_value<ActionEnvelope>(json::parse(text).value());
    if (error.empty()) {
      // ASSERT stops the test here, since the next lines look inside the result.
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->action.intent, intent());
      EXPECT_EQ(read->action_hash, e.action_hash);
      EXPECT_TRUE(from_value);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
      ASSERT_FALSE(from_value);
      EXPECT_EQ(from_value.error().message, error);
    }
  }

  // The array form of the whole envelope reads like the object.
  const auto array = json::from_text<ActionEnvelope>(
      "[[" + canonical + "," + json::to_text(e.action.approval_grants).value() + "],\"" +
      e.action_hash.to_hex() + "\"," + sig + "]");
  ASSERT_TRUE(array) << array.error().text();
  // Compares whole envelopes, grants and signature included, where the loop above looked at the
  // intent and the hash.
  EXPECT_EQ(*array, e);

  // What reading skipped is not signed: the envelope read with an explicit "read_only" verifies.
  const auto read = json::from_text<ActionEnvelope>(cases[2].text).value();
  // signing_bytes serializes the envelope as read, so the explicit member is gone and the bytes
  // are again those that were signed.
  EXPECT_TRUE(
      verify_detached_signature(cloud_key(), read.cloud_signature, read.signing_bytes().value()));
  const auto forged_read = json::from_text<ActionEnvelope>(cases[3].text).value();
  EXPECT_EQ(verify_detached_signature(cloud_key(), forged_read.cloud_signature,
                                      forged_read.signing_bytes().value())
                .error(),
            DomainError::invalid_signature());
}

// Changing the grants leaves the action hash valid but breaks the signature, so verify_integrity
// alone does not notice a grant that was added or removed.
TEST(ActionEnvelope, GrantsLeaveTheHashButNotTheSignature) {
  const auto e = signed_envelope();
  const auto verifies = [](const ActionEnvelope& envelope) {
    return verify_detached_signature(cloud_key(), envelope.cloud_signature,
                                     envelope.signing_bytes().value());
  };
  ASSERT_TRUE(verifies(e));

  // Differs from the first grant in its gate_id and is bound to the same action.
  auto second = grant(e.action_hash);
  second.gate_id = GateId::from_str(kSkill).value();
  const std::vector<std::function<void(std::vector<GateGrant>&)>> edits = {
      [](auto& grants) { grants.clear(); },
      [&](auto& grants) { grants.push_back(second); },
      [&](auto& grants) { grants.insert(grants.begin(), second); },
  };
  for (const auto& edit : edits) {
    auto changed = e;
    edit(changed.action.approval_grants);
    EXPECT_TRUE(changed.verify_integrity());
    // Recomputes the hash from the intent, to show that the stored one still fits and was not
    // merely left unchecked.
    EXPECT_EQ(ContentHash::of_canonical(changed.action.intent).value(), e.action_hash);
    EXPECT_EQ(verifies(changed).error(), DomainError::invalid_signature());
  }

  // signing_bytes checks nothing: a wrong hash still gives bytes.
  auto wrong = e;
  // A default-constructed hash, which does not match the intent.
  wrong.action_hash = ContentHash();
  EXPECT_TRUE(wrong.signing_bytes());
  EXPECT_EQ(wrong.verify_integrity().error(), DomainError::hash_mismatch("action"));
}

// Fixes the order of the checks: the intent's rules, the stored hash, the clock skew, the expiry,
// then the grants. Callers see the first failure, so reordering the checks would change the
// reported error.
TEST(ActionEnvelope, ValidateForExecutionFailsEachCheckInOrder) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const auto hash = ContentHash::digest(intent_canonical());
  using Change = std::function<void(ActionEnvelope&, std::int64_t&)>;
  // Each row breaks one check and, where it can, a later one too, which must not be reported.
  struct Case {
    Change change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](auto&, auto&) {}, ""},
      // 1. the intent's rule, before anything about time.
      {[](auto& e, auto& now) {
         e.action.intent.passage_id = PassageId();
         now = kExpires + 1;
       },
       "passage_id must not be a nil UUID"},
      // 2. the stored hash.
      {[](auto& e, auto& now) {
         e.action_hash = ContentHash();
         now = kExpires + 1;
       },
       "action hash does not match its canonical content"},
      // 3. the clock skew, before an expired grant.
      {[](auto& e, auto& now) {
         // One millisecond beyond the tolerance: 1699999698999 plus 300000 is 1699999998999, just
         // short of the issue time 1699999999000.
         now = kIssued - 300'001;
         e.action.approval_grants[0].expires_at_ms = now - 1;
       },
       "action issue time 1699999999000 is too far ahead of local time 1699999698999"},
      // 4. the expiry, before a grant bound elsewhere.
      {[](auto& e, auto& now) {
         // The expiry itself still passes, as a later row shows, so the first failing time is one
         // millisecond after it.
         now = kExpires + 1;
         e.action.approval_grants[0].binding.action_hash = ContentHash();
       },
       "action expired at 1700000600000"},
      // 5. each grant in list order: the first that fails is reported.
      {[](auto& e, auto&) {
         // The list becomes a valid grant, one bound to another hash, and one expired. The second
         // is reported, so a passing grant does not end the search and the third is not reached.
         auto other = e.action.approval_grants[0];
         other.binding.action_hash = ContentHash();
         auto expired = e.action.approval_grants[0];
         expired.expires_at_ms = kNow - 1;
         // Moved back too, so that the approval still comes before the expiry and the lapsed time
         // is what is wrong with this grant.
         expired.approved_at_ms = kNow - 2;
         e.action.approval_grants.push_back(other);
         e.action.approval_grants.push_back(expired);
       },
       "gate does not match action field action_hash"},
      {[](auto& e, auto&) { e.action.approval_grants[0].gate_id = GateId(); },
       "gate_id must not be a nil UUID"},
      {[](auto& e, auto& now) { now = e.action.approval_grants[0].expires_at_ms + 1; },
       "action expired at 1700000600000"},
      {[](auto& e, auto& now) {
         // The fixture's action expires 50 minutes before its grant, so the row above can report
         // the action alone. Stretching the intent to the 24 hours that its rules allow lets the
         // grant run out first.
         e.action.intent.expires_at_ms = kIssued + 86'400'000;
         // The intent has changed, so its hash is taken anew and the grant is then bound to it.
         // Without both steps an earlier check would fail in place of the grant's expiry.
         e.action_hash = ContentHash::of_canonical(e.action.intent).value();
         e.action.approval_grants[0].binding.action_hash = e.action_hash;
         now = e.action.approval_grants[0].expires_at_ms + 1;
       },
       "gate expired at 1700003600000"},
      // Boundaries that pass.
      {[](auto&, auto& now) { now = kIssued - 300'000; }, ""},
      {[](auto&, auto& now) { now = kExpires; }, ""},
      {[](auto& e, auto& now) {
         e.action.intent.expires_at_ms = kIssued + 86'400'000;
         e.action_hash = ContentHash::of_canonical(e.action.intent).value();
         e.action.approval_grants[0].binding.action_hash = e.action_hash;
         // A grant still counts at the exact millisecond it expires, as the action does.
         now = e.action.approval_grants[0].expires_at_ms;
       },
       ""},
      {[](auto& e, auto&) { e.action.approval_grants.clear(); }, ""},
      // With now at the largest value the skew sum saturates: no issue time is too far ahead,
      // and the action has expired.
      {[&](auto& e, auto& now) {
         now = kMax;
         e.action.approval_grants.clear();
       },
       "action expired at 1700000600000"},
  };
  for (const auto& [change, error] : cases) {
    SCOPED_TRACE(error);
    auto e = signed_envelope();
    // Confirms that the fixture's stored hash is the digest of the hand-written text before the
    // row changes anything.
    ASSERT_EQ(e.action_hash, hash);
    std::int64_t now = kNow;
    change(e, now);
    const auto envelope_result = e.validate_for_execution(now);
    if (error.empty())
      EXPECT_TRUE(envelope_result) << envelope_result.error();
    else
      EXPECT_EQ(envelope_result.error().message(), error);

    // The action's own check is the same without the envelope's hash step.
    if (error != "action hash does not match its canonical content") {
      // A bare action has no stored hash to compare. In the skipped row it would go on and report
      // the expiry instead, because that row also sets the time past it.
      EXPECT_EQ(e.action.validate_for_execution(now), envelope_result);
    }
  }
}

// Adding the 300000 tolerance to a time near the top of the range must stop at the largest value
// and not wrap. The bare action is used so that its times can change without a new hash.
TEST(BoundedAction, ClockSkewSaturatesAtTheLargestTime) {
  auto action = signed_envelope().action;
  action.approval_grants.clear();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  action.intent.issued_at_ms = kMax - 1;
  action.intent.expires_at_ms = kMax;
  EXPECT_TRUE(action.validate_for_execution(kMax));
  // Here the sum reaches kMax exactly and covers the issue time kMax - 1. With now at kMax -
  // 300002 below, it reaches kMax - 2 and falls one short.
  EXPECT_TRUE(action.validate_for_execution(kMax - 300'000));
  EXPECT_EQ(action.validate_for_execution(kMax - 300'002).error(),
            DomainError::action_issued_in_future(kMax - 1, kMax - 300'002));
}

}  // namespace
}  // namespace tarno::core::action_fixtures
