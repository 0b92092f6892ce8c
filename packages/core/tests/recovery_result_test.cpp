/*
 * Checks the rules of the result a Station reports for a recovery command, and how a signed result
 * is tied to the command it answers. Bodies come from result_body_for, are changed, and are then
 * either validated bare or signed and verified. Reading from JSON checks the body and its hash.
 * verify_for_command also checks the link to an authorized command, the key id and the signature,
 * and the expected errors show which of these layers refuses a change.
 */
#include "core/recovery/recovery_result.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "recovery_fixtures.hpp"

namespace tarno::core::recovery_fixtures {
namespace {

// Hash and signature are made from the body as passed in. A change made before this call therefore
// stays consistent, and only the comparison with the command can object to it.
SignedRecoveryResult sign(const RecoveryResultBody& body) {
  const auto bytes = SignedRecoveryResult::signing_bytes_for(body).value();
  return SignedRecoveryResult::make(body, device_key().sign_detached(device_key_id(), bytes))
      .value();
}

// Ids rise from 1 while sequences fall from 100. The 65th outcome has sequence 36, so that list
// breaks the length limit and nothing else.
std::vector<RecoveryEntryOutcome> outcomes(std::size_t count) {
  std::vector<RecoveryEntryOutcome> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(
        outcome_for(binding(static_cast<std::uint8_t>(i + 1), static_cast<std::int64_t>(100 - i))));
  return out;
}

TEST(RecoveryResult, ValidationTable) {
  const auto order =
      DomainError::parent_mismatch("recovery outcomes", "strict reverse journal sequence");
  const auto evidence = DomainError::hash_mismatch("recovery outcome evidence");
  const auto status_op =
      DomainError::parent_mismatch("recovery outcome status", "recovery target operation");
  const auto encoding = DomainError::invalid_encoding("recovery reason code");
  const auto time = DomainError::invalid_time_range("recovery result");
  const auto two = [](RecoveryChangeBinding a, RecoveryChangeBinding b) {
    // Copies both bindings, because the returned function runs after the parameters are gone.
    return [=](RecoveryResultBody& r) { r.outcomes = {outcome_for(a), outcome_for(b)}; };
  };
  // Sequence 12 after 5 breaks the falling order too. The expected error is the nil action, so an
  // outcome's own rules come first.
  auto nil_action_later = binding(2, 12);
  nil_action_later.action_id = {};
  // Outcome 0 is a restore and outcome 1 a compensation, both with evidence, which explains the
  // indexes in the rows. Restored needs evidence and Conflict must have none. A reason code of
  // blanks counts as empty, while a capital, a hyphen or a leading blank is an encoding error, so
  // the code is not trimmed before its characters are judged.
  const struct {
    std::string name;
    std::function<void(RecoveryResultBody&)> change;
    std::optional<DomainError> error;
  } cases[] = {
      {"valid", [](RecoveryResultBody&) {}, std::nullopt},
      {"schema 2", [](RecoveryResultBody& r) { r.schema_version = 2; },
       DomainError::unsupported_schema("recovery protocol", 1, 2)},
      {"nil command", [](RecoveryResultBody& r) { r.command_id = {}; },
       DomainError::nil_id("recovery_result_command_id")},
      {"nil station", [](RecoveryResultBody& r) { r.station_id = {}; },
       DomainError::nil_id("recovery_result_station_id")},
      {"nil passage", [](RecoveryResultBody& r) { r.passage_id = {}; },
       DomainError::nil_id("recovery_result_passage_id")},
      {"completed at start", [](RecoveryResultBody& r) { r.completed_at_ms = r.started_at_ms; },
       std::nullopt},
      {"completed before start",
       [](RecoveryResultBody& r) { r.completed_at_ms = r.started_at_ms - 1; }, time},
      {"started 0",
       [](RecoveryResultBody& r) {
         // The times are in order, 0 then 5, so it is the zero start that is refused.
         r.started_at_ms = 0;
         r.completed_at_ms = 5;
       },
       time},
      {"no outcomes", [](RecoveryResultBody& r) { r.outcomes.clear(); },
       DomainError::empty_field("recovery outcomes")},
      {"64 outcomes", [](RecoveryResultBody& r) { r.outcomes = outcomes(64); }, std::nullopt},
      {"65 outcomes", [](RecoveryResultBody& r) { r.outcomes = outcomes(65); },
       DomainError::field_too_long("recovery_outcomes", 64)},
      {"equal sequences", two(binding(1, 5), binding(2, 5)), order},
      {"rising sequences", two(binding(1, 5), binding(2, 6)), order},
      {"same entry", two(binding(1, 5), binding(1, 4)), DomainError::duplicate("recovery outcome")},
      {"own error before order", two(binding(1, 5), nil_action_later),
       DomainError::nil_id("recovery_action_id")},
      {"reason 128",
       [](RecoveryResultBody& r) { r.outcomes[0].reason_code = std::string(128, 'r'); },
       std::nullopt},
      {"reason 129",
       [](RecoveryResultBody& r) { r.outcomes[0].reason_code = std::string(129, 'r'); },
       DomainError::field_too_long("recovery_reason_code", 128)},
      {"reason blank", [](RecoveryResultBody& r) { r.outcomes[0].reason_code = "  "; },
       DomainError::empty_field("recovery_reason_code")},
      {"reason capital", [](RecoveryResultBody& r) { r.outcomes[0].reason_code = "Restored"; },
       encoding},
      {"reason hyphen", [](RecoveryResultBody& r) { r.outcomes[0].reason_code = "re-stored"; },
       encoding},
      {"reason leading blank",
       [](RecoveryResultBody& r) { r.outcomes[0].reason_code = " restored"; }, encoding},
      {"restored for compensate",
       [](RecoveryResultBody& r) { r.outcomes[1].status = RecoveryEntryStatus::Restored; },
       status_op},
      {"compensated for restore",
       [](RecoveryResultBody& r) { r.outcomes[0].status = RecoveryEntryStatus::Compensated; },
       status_op},
      {"restored without evidence",
       [](RecoveryResultBody& r) { r.outcomes[0].evidence_hash.reset(); }, evidence},
      {"conflict with evidence",
       [](RecoveryResultBody& r) { r.outcomes[0].status = RecoveryEntryStatus::Conflict; },
       evidence},
      {"failed without evidence, any operation",
       [](RecoveryResultBody& r) {
         // Changes the restore and the compensation alike: Failed fits either operation and needs
         // no evidence.
         for (auto& o : r.outcomes) {
           o.status = RecoveryEntryStatus::Failed;
           o.evidence_hash.reset();
         }
       },
       std::nullopt},
  };
  const auto command = signed_command();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, while the signed command is shared because no row changes it.
    auto body = result_body_for(command);
    c.change(body);
    const auto result = body.validate();
    if (c.error)
      EXPECT_EQ(result.error(), *c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

TEST(RecoveryResult, SignedRoundTripAndTamperedByte) {
  const auto command = signed_command();
  // Refers to `command`, which must stay alive while this is in use.
  const auto authorized = command.verify_station_approval(device_metadata(), owner()).value();
  const auto body = result_body_for(command);
  const auto signed_result = sign(body);

  const auto canonical = canonical_json_bytes(body).value();
  // Sorted member names put `domain` first here, unlike in the command's signing bytes, where
  // `command` leads. The hash covers the canonical body, not the wrapper.
  EXPECT_EQ(SignedRecoveryResult::signing_bytes_for(body).value(),
            R"({"domain":"tarno.recovery.result.v1","result":)" + canonical +
                R"(,"result_hash":")" + ContentHash::digest(canonical).to_hex() + R"("})");

  const auto text = json::to_text(signed_result).value();
  const auto back = json::from_text<SignedRecoveryResult>(text).value();
  EXPECT_EQ(back, signed_result);
  EXPECT_TRUE(back.verify_integrity());
  EXPECT_TRUE(back.verify_for_command(authorized, device_metadata()));

  // A byte of the body changed into another valid body: the reader refuses it.
  std::string tampered = text;
  // The name with its quotes and colon takes 16 characters and the number 13, so offset 28 is the
  // last digit. The start moves from ...010 to ...011, still before the completion at ...020, so
  // the body stays valid and only the hash disagrees.
  tampered[tampered.find(R"("started_at_ms":1700000000010)") + 28] = '1';
  EXPECT_EQ(json::from_text<SignedRecoveryResult>(tampered).error().message,
            "recovery result hash does not match its canonical content");
  // A change that makes the body invalid reports the body's rule.
  std::string invalid = text;
  // Both strings are 24 characters long. The hash is wrong now as well, but the reader reports the
  // capital letter, so it validates the body before it compares hashes.
  invalid.replace(invalid.find(R"("reason_code":"restored")"), 24, R"("reason_code":"Restored")");
  EXPECT_EQ(json::from_text<SignedRecoveryResult>(invalid).error().message,
            "invalid recovery reason code encoding");

  // A byte of the signature changed: read, then refused by the signature check.
  auto forged = signed_result;
  auto sig_bytes = forged.station_signature.signature.bytes();
  // One flipped bit keeps the signature's length, so it is still readable as a signature.
  sig_bytes[0] ^= 1;
  forged.station_signature.signature = Ed25519Signature(sig_bytes);
  // Reading takes no key and so cannot judge the signature; that is left to verify_for_command.
  const auto forged_back = json::from_text<SignedRecoveryResult>(json::to_text(forged).value());
  ASSERT_TRUE(forged_back) << forged_back.error().text();
  EXPECT_EQ(forged_back->verify_for_command(authorized, device_metadata()).error(),
            DomainError::invalid_signature());
}

TEST(RecoveryResult, VerifyForCommand) {
  const auto command = signed_command();
  const auto authorized = command.verify_station_approval(device_metadata(), owner()).value();
  auto other_key = device_metadata();
  other_key.key_id = KeyId::from_text("station-device-9").value();
  // Applies the change before signing, so the body, hash and signature agree with each other and
  // the error must come from the comparison with the command. The changed body has to stay valid,
  // or it would be refused earlier.
  const auto against = [&](const std::function<void(RecoveryResultBody&)>& change) {
    auto body = result_body_for(command);
    change(body);
    return sign(body).verify_for_command(authorized, device_metadata());
  };
  const auto result_mismatch =
      DomainError::parent_mismatch("recovery result", "authorized recovery command");
  const auto target_mismatch =
      DomainError::parent_mismatch("recovery outcome", "authorized recovery target");

  EXPECT_EQ(against([](RecoveryResultBody& b) { b.command_id = id_of<Uuid>(6, 2); }).error(),
            result_mismatch);
  EXPECT_EQ(against([](RecoveryResultBody& b) { b.command_hash = hash_of("x"); }).error(),
            result_mismatch);
  EXPECT_EQ(against([](RecoveryResultBody& b) { b.station_id = id_of<StationId>(7, 2); }).error(),
            result_mismatch);
  EXPECT_EQ(against([](RecoveryResultBody& b) { b.passage_id = id_of<PassageId>(8, 2); }).error(),
            result_mismatch);
  // One outcome for two targets is reported against the whole result. A changed target inside an
  // outcome, as in the next two checks, is reported against the outcome.
  EXPECT_EQ(against([](RecoveryResultBody& b) { b.outcomes.pop_back(); }).error(), result_mismatch);
  EXPECT_EQ(against([](RecoveryResultBody& b) {
              b.outcomes[0].target.material_hash = hash_of("other");
            }).error(),
            target_mismatch);
  // The authorized target has sequence 7. The value 8 is still below the first outcome's 9, so the
  // order rule holds and the mismatch is what remains.
  EXPECT_EQ(
      against([](RecoveryResultBody& b) { b.outcomes[1].target.journal_sequence = 8; }).error(),
      target_mismatch);

  // Times after the command's expiry are not this check's business.
  EXPECT_TRUE(against([](RecoveryResultBody& b) {
    // The command expires 600000 ms after kIssuedAt, and this start lies 10000000 ms after it.
    b.started_at_ms = kIssuedAt + 10'000'000;
    b.completed_at_ms = b.started_at_ms;
  }));

  const auto good = sign(result_body_for(command));
  EXPECT_EQ(good.verify_for_command(authorized, other_key).error(),
            DomainError::signature_key_mismatch());
  auto stale = good;
  // Replaced after signing, so the signature no longer fits either; the hash is reported first.
  stale.result_hash = hash_of("stale");
  EXPECT_EQ(stale.verify_for_command(authorized, device_metadata()).error(),
            DomainError::hash_mismatch("recovery result"));
}

TEST(RecoveryResult, JsonAndEquality) {
  auto outcome = outcome_for(binding(1, 3));
  outcome.status = RecoveryEntryStatus::Conflict;
  // A conflict may not carry evidence, so the fixture's hash is removed to keep the outcome valid.
  outcome.evidence_hash.reset();
  const auto text = json::to_text(outcome).value();
  EXPECT_NE(text.find(R"("status":"conflict","evidence_hash":null,"reason_code")"),
            std::string::npos)
      << text;
  std::string missing = text;
  // The erased text is 21 characters with its trailing comma. A missing evidence hash reads the
  // same as null.
  missing.erase(missing.find(R"("evidence_hash":null,)"), 21);
  EXPECT_EQ(json::from_text<RecoveryEntryOutcome>(missing).value(), outcome);
  std::string capital = text;
  // Same length, one letter changed: status names are case-sensitive.
  capital.replace(capital.find("conflict"), 8, "Conflict");
  EXPECT_FALSE(json::from_text<RecoveryEntryOutcome>(capital));

  const auto a = sign(result_body_for(signed_command()));
  auto b = a;
  // The signature bytes stay the same, so equality has to include the key id.
  b.station_signature.key_id = KeyId::from_text("station-device-2").value();
  EXPECT_NE(a, b);
  auto c = a;
  // result_hash is not recomputed, so the difference lies in the body alone and equality cannot
  // rest on the hash.
  c.result.outcomes[0].evidence_hash.reset();
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace tarno::core::recovery_fixtures
