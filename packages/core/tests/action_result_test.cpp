/*
 * Checks how a result body becomes a signed record, how that record reads back from JSON, and how
 * it is matched to the intent or signed envelope it answers. The helpers form a chain: a fixture
 * body is altered, its signing bytes are signed with the device key, and make joins body, hash and
 * signature. One test spells the canonical bytes by hand, so member order and nulls are pinned
 * without relying on the encoder. Several refusal cases carry two faults at once, because the
 * first failed check decides which error is returned.
 */
#include "core/action_result/action_result.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "action_fixtures.hpp"
#include "action_result_fixtures.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core::action_result_fixtures {
namespace {

using Intent = BoundedActionIntent;

// A body with nothing to hand-encode beyond plain members: no change records.
ActionResultBody quiet_body() {
  // The effect and the change list are altered together so that they agree. With the list empty,
  // the canonical text has no changes member at all.
  auto b = body();
  b.effect = {EffectReport::NoChange{"read_only"}};
  b.changes.clear();
  return b;
}

// Members at each level stand in name order, as canonical JSON requires. An absent media_type or
// exit_code is written as null, while the empty change list and the two absent last members of
// local_data are left out. A change to the values in body() has to be repeated here, or the byte
// comparison fails.
std::string quiet_body_canonical() {
  // Appends one digit to 35 fixed characters, so id('1') is the text of the fixture's id number 1.
  const auto id = [](char n) { return std::string("00000000-0000-0000-0000-00000000000") + n; };
  return R"({"action_hash":")" + hash_of("intent").to_hex() + R"(","action_id":")" + id('1') +
         R"(","artifacts":[{"content_hash":")" + hash_of("report").to_hex() +
         R"(","media_type":null,"name":"report.txt","size_bytes":12}],"chamber_id":")" + id('5') +
         R"(","effect":{"reason_code":"read_only","status":"no_change"},)"
         R"("execution":{"attempt":1,"completed_at_ms":1700000000250,"exit_code":null,)"
         R"("provider":"filesystem","started_at_ms":1700000000000},)"
         R"("local_data":{"mode":"standard","owner_release_required":false,)"
         R"("transformed_categories":{}},"outcome":{"status":"completed"},"output":{"lines":2},)"
         R"("passage_id":")" +
         id('2') + R"(","station_id":")" + id('4') + R"(","step_id":")" + id('3') + R"("})";
}

// Uses the same key id that sign puts into its signatures, so verification gets as far as checking
// the signature itself.
SigningKeyMetadata device_metadata() {
  return {device_key_id(), SignatureAlgorithm::Ed25519, device_key().public_key()};
}

// Works only for bodies the rules accept: for others value() throws and the test ends. The bytes
// are taken before the body is moved into make.
ActionResult sign(ActionResultBody body) {
  const auto bytes = ActionResult::signing_bytes_for(body).value();
  return ActionResult::make(std::move(body), device_key().sign_detached(device_key_id(), bytes))
      .value();
}

TEST(ActionResult, SignedBytesAreTheCanonicalPayload) {
  const auto body_bytes = quiet_body_canonical();
  // The hash covers the body's bytes alone. The signature then covers protocol, body and this hash
  // together.
  const auto hash = ContentHash::digest(body_bytes);
  const std::string expected =
      R"({"protocol":2,"result":)" + body_bytes + R"(,"result_hash":")" + hash.to_hex() + R"("})";

  const auto bytes = ActionResult::signing_bytes_for(quiet_body()).value();
  EXPECT_EQ(bytes, expected);
  // Encoding the payload struct directly must give the same bytes as signing_bytes_for, so the two
  // routes cannot drift apart.
  EXPECT_EQ(canonical_json_bytes(ResultSigningPayload{2, hash, quiet_body()}).value(), expected);

  // make gives the hash inside the signed bytes, and the signature verifies over them.
  const auto result = sign(quiet_body());
  EXPECT_EQ(result.result_hash, hash);
  EXPECT_EQ(result.station_signature.key_id, device_key_id());
  EXPECT_TRUE(verify_detached_signature(device_metadata(), result.station_signature, expected));
  EXPECT_TRUE(result.verify_integrity());

  // The wire form: result, result_hash, station_signature.
  const auto text = json::to_text(result).value();
  // The wire text keeps its own member order: action_id comes first here, while the canonical text
  // starts with action_hash. The hash is therefore not a hash of this text and has to be computed
  // from the canonical form.
  EXPECT_TRUE(text.starts_with(R"({"result":{"action_id":"00000000-0000-0000-0000-000000000001",)"))
      << text;
  EXPECT_NE(text.find(R"(},"result_hash":")" + hash.to_hex() + R"(","station_signature":{)"),
            std::string::npos)
      << text;
  EXPECT_EQ(json::from_text<ActionResult>(text).value(), result);

  // An unreported effect and an empty change list spelled out give the same bytes.
  auto unreported = quiet_body();
  unreported.effect = {};
  const auto plain = json::to_text(unreported).value();
  // Cutting the closing brace and appending both members works because the writer leaves out an
  // unreported effect and an empty list. Otherwise the text would name them twice.
  const auto spelled =
      json::from_text<ActionResultBody>(plain.substr(0, plain.size() - 1) +
                                        R"(,"changes":[],"effect":{"status":"unreported"}})")
          .value();
  // Compares signing bytes rather than bodies, since the bytes are what a signature depends on.
  EXPECT_EQ(
      ActionResult::signing_bytes_for(spelled).value(),
      ActionResult::signing_bytes_for(json::from_text<ActionResultBody>(plain).value()).value());
}

TEST(ActionResult, InvalidBodyMakesNoRecord) {
  auto b = quiet_body();
  // Attempts start at 1. A 0 is reported with the same error kind as a nil id.
  b.execution.attempt = 0;
  const auto signature = device_key().sign_detached(device_key_id(), "anything");
  // Both entry points apply the body's rules, so an invalid body yields neither bytes to sign nor
  // a record.
  EXPECT_EQ(ActionResult::signing_bytes_for(b).error(), DomainError::nil_id("execution_attempt"));
  EXPECT_EQ(ActionResult::make(b, signature).error(), DomainError::nil_id("execution_attempt"));
  // A signature over other bytes is taken as given.
  EXPECT_TRUE(ActionResult::make(quiet_body(), signature));

  // make computes the right hash, but the member can still be overwritten afterwards.
  // verify_integrity compares it with the body again and reports the difference.
  auto stale = sign(quiet_body());
  stale.result_hash = hash_of("another body");
  EXPECT_EQ(stale.verify_integrity().error(), DomainError::hash_mismatch("action result"));
}

// A record that reads has an acceptable body and a matching hash, but nothing is known about its
// signature. Code that relies on the signer must verify the signature separately.
TEST(ActionResult, ReadingChecksBodyAndHashNotTheSignature) {
  const auto result = sign(quiet_body());
  const auto body_text = json::to_text(result.result).value();
  const auto signature = json::to_text(result.station_signature).value();
  // Well formed and made with the right key, but over "x" instead of the record, so only a
  // signature check could tell.
  const auto forged = json::to_text(device_key().sign_detached(device_key_id(), "x")).value();
  auto bad_body = result.result;
  // A single space counts as empty. The case below pairs this body with its own correct hash, so
  // the body rule is the only thing that can fail.
  bad_body.execution.provider = " ";
  // Puts the signature first, unlike the writer, so these cases also show that member order does
  // not matter when reading.
  const auto record = [](const std::string& body, const ContentHash& hash, const std::string& sig) {
    return R"({"station_signature":)" + sig + R"(,"result":)" + body + R"(,"result_hash":")" +
           hash.to_hex() + R"("})";
  };
  const struct {
    std::string text;
    std::string error;  // empty when it reads
  } cases[] = {
      {record(body_text, result.result_hash, signature), ""},
      {record(body_text, result.result_hash, forged), ""},
      {record(body_text, ContentHash::of_canonical(body()).value(), signature),
       "action result hash does not match its canonical content"},
      {record(json::to_text(bad_body).value(), ContentHash::of_canonical(bad_body).value(),
              signature),
       "execution_provider must not be empty"},
      {"[" + body_text + R"(,")" + result.result_hash.to_hex() + R"("])",
       "invalid length 2, expected struct ActionResultWire with 3 elements"},
      {"true", "invalid type: boolean `true`, expected struct ActionResultWire"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const auto read = json::from_text<ActionResult>(text);
    if (error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->result, result.result);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
    }
  }
}

// body() reports a change, which an intent marked ReadOnly would refuse, so the valid row of the
// table needs MayMutate.
Intent mutating_intent() {
  auto intent = action_fixtures::intent();
  intent.effect_expectation = EffectExpectation::MayMutate;
  return intent;
}

// body() answering `intent`: its ids and its hash.
ActionResultBody answer(const Intent& intent) {
  auto b = body();
  b.action_id = intent.action_id;
  b.passage_id = intent.passage_id;
  b.step_id = intent.step_id;
  b.station_id = intent.station_id;
  b.chamber_id = intent.chamber_id;
  // Covers the whole intent, so finish altering the intent before calling this. Any later change
  // makes the hash differ.
  b.action_hash = ContentHash::of_canonical(intent).value();
  return b;
}

// Each row starts from a matching pair of intent and body and applies its two changes. Rows with
// several faults fix the order of the checks: body rules, result hash, intent rules, ids and
// intent hash, release contract, and the effect report last.
TEST(ActionResult, ValidateForIntentTable) {
  const auto effect_refused = DomainError::parent_mismatch(
      "action effect report", "signed effect expectation and terminal outcome");
  const auto mismatch = [](std::string_view member) {
    return DomainError::parent_mismatch("action result", member);
  };
  using O = ActionOutcome;
  using E = EffectReport;
  // The effect report, whether it has a change record, and the outcome.
  const auto effect = [](E e, bool changes, O outcome = {O::Completed{}}) {
    // Captures by copy, because the returned function stays in the table after these parameters
    // are gone.
    return [=](ActionResultBody& b) {
      b.effect = e;
      // body() already holds one change record, so true simply keeps it.
      if (!changes) b.changes.clear();
      b.outcome = outcome;
    };
  };
  const auto read_only = [](Intent& i) { i.effect_expectation = EffectExpectation::ReadOnly; };
  const O unknown{O::EffectUnknown{"Lost track."}};
  const O failed{O::Failed{"tool_error", "It failed."}};
  // The auto& parameter lets one lambda serve as both an intent change and a body change.
  const auto nothing = [](auto&) {};

  struct Case {
    std::string name;
    std::function<void(Intent&)> intent_change;
    std::function<void(ActionResultBody&)> body_change;
    // When true, the result carries the hash of "stale" in place of the body's real hash.
    bool stale_hash;
    std::optional<DomainError> error;
  };
  const std::vector<Case> cases = {
      {"valid", nothing, nothing, false, std::nullopt},
      // the body's rule, then its hash, then the intent's rule
      {"invalid body before an invalid intent", [](Intent& i) { i.tool = ""; },
       [](ActionResultBody& b) { b.execution.attempt = 0; }, false,
       DomainError::nil_id("execution_attempt")},
      {"stale hash before an invalid intent", [](Intent& i) { i.tool = ""; }, nothing, true,
       DomainError::hash_mismatch("action result")},
      {"invalid intent", [](Intent& i) { i.tool = ""; }, nothing, false,
       DomainError::empty_field("tool")},
      // identifiers and the intent hash, in order
      {"other action", nothing, [](ActionResultBody& b) { b.action_id = id_of<ActionId>(50); },
       false, mismatch("action_id")},
      {"other passage and step", nothing,
       [](ActionResultBody& b) {
         // Two ids are wrong here, and the expected error names passage_id, so the passage is
         // compared before the step.
         b.passage_id = id_of<PassageId>(50);
         b.step_id = id_of<StepId>(50);
       },
       false, mismatch("passage_id")},
      {"other step", nothing, [](ActionResultBody& b) { b.step_id = id_of<StepId>(50); }, false,
       mismatch("step_id")},
      {"other station", nothing, [](ActionResultBody& b) { b.station_id = id_of<StationId>(50); },
       false, mismatch("station_id")},
      {"other chamber", nothing, [](ActionResultBody& b) { b.chamber_id = id_of<ChamberId>(50); },
       false, mismatch("chamber_id")},
      {"other intent hash", nothing, [](ActionResultBody& b) { b.action_hash = hash_of("other"); },
       false, mismatch("action_hash")},
      {"intent changed after the body was built", [](Intent& i) { i.idempotency_key = "idem-2"; },
       [](ActionResultBody& b) {
         // The body answers the intent as it was before its key became "idem-2". The ids still
         // match, so only the intent hash shows the difference.
         b.action_hash = ContentHash::of_canonical(mutating_intent()).value();
       },
       false, mismatch("action_hash")},
      // the release's contract
      {"pending release under the intent's contract", nothing,
       [](ActionResultBody& b) {
         // release_of runs after answer has filled in the intent's ids, so the release names the
         // same action, passage and station as the body.
         b.local_data = {DataEgressMode::LocalFirst, {}, true, release_of(b), std::nullopt};
       },
       false, std::nullopt},
      {"pending release under another contract, before a bad effect", nothing,
       [](ActionResultBody& b) {
         b.local_data = {DataEgressMode::LocalFirst, {}, true, release_of(b), std::nullopt};
         b.local_data.release->contract_hash = hash_of("other contract");
         // An unreported effect would be refused as well. Getting the contract error instead shows
         // that the release is checked first.
         b.effect = {};
       },
       false,
       DomainError::parent_mismatch("local release descriptor", "signed action contract hash")},
      // the effect report against the signed expectation and the outcome
      {"unreported", nothing, effect(E{E::Unreported{}}, true), false, effect_refused},
      {"unreported, no changes, effect unknown", nothing,
       effect(E{E::Unreported{}}, false, unknown), false, effect_refused},
      {"no change", read_only, effect(E{E::NoChange{"r"}}, false), false, std::nullopt},
      {"no change, effect unknown", nothing, effect(E{E::NoChange{"r"}}, false, unknown), false,
       effect_refused},
      {"changed, may mutate", nothing, effect(E{E::Changed{}}, true), false, std::nullopt},
      {"changed, may mutate, failed", nothing, effect(E{E::Changed{}}, true, failed), false,
       std::nullopt},
      {"changed, read only", read_only, effect(E{E::Changed{}}, true), false, effect_refused},
      {"changed, may mutate, effect unknown", nothing, effect(E{E::Changed{}}, true, unknown),
       false, effect_refused},
      {"unknown, effect unknown", read_only, effect(E{E::Unknown{"r"}}, false, unknown), false,
       std::nullopt},
      {"unknown with changes, effect unknown", nothing, effect(E{E::Unknown{"r"}}, true, unknown),
       false, std::nullopt},
      {"unknown, failed", nothing, effect(E{E::Unknown{"r"}}, true, failed), false, effect_refused},
      {"unknown, completed", nothing, effect(E{E::Unknown{"r"}}, false), false, effect_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of these steps matters. The intent is changed before answer copies its ids and
    // hash, so an intent change alone causes no mismatch. The body is changed last, so its
    // differences remain.
    auto intent = mutating_intent();
    c.intent_change(intent);
    auto b = answer(intent);
    c.body_change(b);
    // Taken after the body change, so an altered body still carries its correct hash unless the
    // row asks for a stale one. It also has to come before the move in the next statement.
    const auto hash = ContentHash::of_canonical(b).value();
    // Filled in directly, because make would refuse the invalid bodies and would leave no way to
    // set a wrong hash. The signature stays empty, which validate_for_intent accepts.
    ActionResult result{std::move(b), c.stale_hash ? hash_of("stale") : hash, {}};
    const auto valid = result.validate_for_intent(intent);
    // Comparing with std::unexpected also works when validation passes: the check then fails,
    // without reading an error that is not there.
    if (c.error)
      EXPECT_EQ(valid, std::unexpected(*c.error));
    else
      EXPECT_TRUE(valid) << valid.error();
  }
}

TEST(ActionResult, ValidateForAction) {
  // The fixture's envelope is read only: the answer reports no change.
  const auto envelope = action_fixtures::signed_envelope();
  auto b = answer(envelope.action.intent);
  b.effect = {EffectReport::NoChange{"read_only"}};
  b.changes.clear();
  const auto result = sign(b);
  EXPECT_TRUE(result.validate_for_action(envelope));

  // The envelope's own hash is checked before the result is looked at.
  auto wrong_hash = envelope;
  wrong_hash.action_hash = hash_of("other intent");
  auto stale = result;
  stale.result_hash = hash_of("stale");
  // Both hashes are wrong here and the error names the action. With the good envelope, the same
  // stale result is reported by its own hash.
  EXPECT_EQ(stale.validate_for_action(wrong_hash).error(), DomainError::hash_mismatch("action"));
  EXPECT_EQ(stale.validate_for_action(envelope).error(),
            DomainError::hash_mismatch("action result"));

  auto invalid_intent = envelope;
  // The envelope keeps its earlier action_hash, yet the error is the empty key, so the intent's
  // rules are reported ahead of any hash difference.
  invalid_intent.action.intent.idempotency_key = "";
  EXPECT_EQ(result.validate_for_action(invalid_intent).error(),
            DomainError::empty_field("idempotency_key"));

  // A repeated action with another intent does not reuse the stored result.
  auto other = action_fixtures::intent();
  // This envelope is signed anew and passes its own checks. The intent hash differs too, but ids
  // are compared first, so the error names step_id.
  other.step_id = id_of<StepId>(77);
  EXPECT_EQ(result.validate_for_action(action_fixtures::sign(BoundedAction{other, {}})).error(),
            DomainError::parent_mismatch("action result", "step_id"));
}

}  // namespace
}  // namespace tarno::core::action_result_fixtures
