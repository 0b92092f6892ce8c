/*
 * Checks the rules of a recovery command from its bare body to its signed and approved form. The
 * table tests edit the valid fixture body and compare the whole DomainError, so a row with two
 * faults also fixes which rule is reported first. The later tests follow a command through signing
 * bytes, JSON text and verify_station_approval, and break it at different points to see which step
 * refuses it.
 */
#include "core/recovery/recovery_command.hpp"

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

struct Case {
  std::string name;
  std::function<void(RecoveryCommandBody&)> change;
  std::optional<DomainError> error;
};

// Builds a new command_body() for each row, so one row's change cannot reach the next. A row with
// no `error` must still pass validate() after its change.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = command_body();
    c.change(body);
    const auto result = body.validate();
    if (c.error)
      EXPECT_EQ(result.error(), *c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

// `count` restore targets with strictly decreasing sequences and distinct ids.
std::vector<RecoveryChangeBinding> targets(std::size_t count) {
  std::vector<RecoveryChangeBinding> out;
  // Index 0 gives id 1 at sequence 100 and index 64 gives id 65 at sequence 36, so 65 targets
  // break the count limit and no other rule. A count above 100 would reach sequence 0, which is
  // refused for its own reason.
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(binding(static_cast<std::uint8_t>(i + 1), static_cast<std::int64_t>(100 - i)));
  return out;
}

TEST(RecoveryCommand, BodyAndBindingRules) {
  const auto time = DomainError::invalid_time_range("recovery command");
  // Limits are tried from both sides: a key of 1 + 254 + 1 = 256 characters passes and 257 fails,
  // 64 targets pass and 65 fail. The white space key ends in the UTF-8 bytes of a no-break space,
  // so that character counts as blank too. Fixture target 0 is a restore and target 1 a
  // compensation, which is why the material rows use different indexes.
  expect_cases({
      {"valid", [](RecoveryCommandBody&) {}, std::nullopt},
      {"schema 2", [](RecoveryCommandBody& b) { b.schema_version = 2; },
       DomainError::unsupported_schema("recovery protocol", 1, 2)},
      {"nil command", [](RecoveryCommandBody& b) { b.command_id = {}; },
       DomainError::nil_id("recovery_command_id")},
      {"nil station", [](RecoveryCommandBody& b) { b.station_id = {}; },
       DomainError::nil_id("recovery_station_id")},
      {"nil passage", [](RecoveryCommandBody& b) { b.passage_id = {}; },
       DomainError::nil_id("recovery_passage_id")},
      {"station owner with nil id",
       [](RecoveryCommandBody& b) {
         // Kind and id are both wrong here, and the nil id is reported. The next row keeps the id
         // and so reaches the approver rule.
         b.authorized_owner = {ActorKind::Station, {}};
       },
       DomainError::nil_id("actor_id")},
      {"station owner",
       [](RecoveryCommandBody& b) { b.authorized_owner.kind = ActorKind::Station; },
       DomainError::wrong_approver()},
      {"key 256 with spaces",
       [](RecoveryCommandBody& b) { b.idempotency_key = " " + std::string(254, 'k') + " "; },
       std::nullopt},
      {"key 257", [](RecoveryCommandBody& b) { b.idempotency_key = std::string(257, 'k'); },
       DomainError::field_too_long("recovery_idempotency_key", 256)},
      {"key white space", [](RecoveryCommandBody& b) { b.idempotency_key = "\t \xC2\xA0"; },
       DomainError::empty_field("recovery_idempotency_key")},
      {"no targets", [](RecoveryCommandBody& b) { b.targets.clear(); },
       DomainError::empty_field("recovery targets")},
      {"64 targets", [](RecoveryCommandBody& b) { b.targets = targets(64); }, std::nullopt},
      {"65 targets", [](RecoveryCommandBody& b) { b.targets = targets(65); },
       DomainError::field_too_long("recovery_targets", 64)},
      {"lifetime 900000",
       [](RecoveryCommandBody& b) {
         // 900001 - 1 = 900000 ms is the longest lifetime accepted; the row after this one is a
         // single millisecond longer.
         b.issued_at_ms = 1;
         b.expires_at_ms = 900001;
       },
       std::nullopt},
      {"lifetime 900001",
       [](RecoveryCommandBody& b) {
         b.issued_at_ms = 1;
         b.expires_at_ms = 900002;
       },
       time},
      {"issued 0", [](RecoveryCommandBody& b) { b.issued_at_ms = 0; }, time},
      {"equal times", [](RecoveryCommandBody& b) { b.expires_at_ms = b.issued_at_ms; }, time},
      {"largest expiry", [](RecoveryCommandBody& b) { b.expires_at_ms = INT64_MAX; }, time},
      // a target's own rules
      {"nil entry", [](RecoveryCommandBody& b) { b.targets[0].journal_entry_id = {}; },
       DomainError::nil_id("recovery_journal_entry_id")},
      {"nil chamber", [](RecoveryCommandBody& b) { b.targets[0].chamber_id = {}; },
       DomainError::nil_id("recovery_chamber_id")},
      {"nil step", [](RecoveryCommandBody& b) { b.targets[0].step_id = {}; },
       DomainError::nil_id("recovery_step_id")},
      {"nil action", [](RecoveryCommandBody& b) { b.targets[0].action_id = {}; },
       DomainError::nil_id("recovery_action_id")},
      {"sequence 0", [](RecoveryCommandBody& b) { b.targets = {binding(1, 0)}; },
       DomainError::invalid_journal_sequence(0, false)},
      {"negative sequence", [](RecoveryCommandBody& b) { b.targets = {binding(1, -4)}; },
       DomainError::invalid_journal_sequence(-4, false)},
      {"restore without material",
       [](RecoveryCommandBody& b) { b.targets[0].material_hash.reset(); },
       DomainError::empty_field("recovery material hash")},
      {"compensate with material",
       [](RecoveryCommandBody& b) { b.targets[1].material_hash = hash_of("m"); },
       DomainError::parent_mismatch("recovery material hash", "restore operation")},
      {"unavailable",
       [](RecoveryCommandBody& b) { b.targets[0].operation = RecoveryOperation::Unavailable; },
       DomainError::parent_mismatch("recovery target", "recoverable journal plan")},
      {"unavailable without material",
       [](RecoveryCommandBody& b) { b.targets[1].operation = RecoveryOperation::Unavailable; },
       DomainError::parent_mismatch("recovery target", "recoverable journal plan")},
  });
}

// Sequences must fall strictly from one target to the next. Rows with two faults settle the
// precedence: a target's own rule, then the order, then a repeated entry.
TEST(RecoveryCommand, TargetOrderingTable) {
  const auto order =
      DomainError::parent_mismatch("recovery targets", "strict reverse journal sequence");
  const auto duplicate = DomainError::duplicate("recovery target binding");
  const auto pair = [](RecoveryChangeBinding first, RecoveryChangeBinding second) {
    // Captures by copy, because the returned function runs after the parameters are gone.
    return [=](RecoveryCommandBody& b) { b.targets = {first, second}; };
  };
  // Sequence 6 after 5 breaks the order as well, so the nil chamber error shows that a target's
  // own rules win.
  auto nil_chamber_later = binding(2, 6);
  nil_chamber_later.chamber_id = {};
  expect_cases({
      {"5 then 3", pair(binding(1, 5), binding(2, 3)), std::nullopt},
      {"5 then 5", pair(binding(1, 5), binding(2, 5)), order},
      {"5 then 5, same entry", pair(binding(1, 5), binding(1, 5)), order},
      {"3 then 5", pair(binding(1, 3), binding(2, 5)), order},
      {"5 then 3, same entry", pair(binding(1, 5), binding(1, 3)), duplicate},
      {"own rule before order", pair(binding(1, 5), nil_chamber_later),
       DomainError::nil_id("recovery_chamber_id")},
      {"entry seen two targets back",
       [](RecoveryCommandBody& b) {
         // 9, 8, 7 falls strictly and the two uses of entry 1 are not neighbours, so comparing
         // each target only with the one before it would miss the repeat.
         b.targets = {binding(1, 9), binding(2, 8), binding(1, 7)};
       },
       duplicate},
  });
}

// The window includes the issue time and excludes the expiry: kIssuedAt + 599999 passes and
// kIssuedAt + 600000 does not. A clock up to 300000 ms behind the issue time is tolerated. A clock
// of zero or less is reported as an invalid range, not as a command from the future.
TEST(RecoveryCommand, ExpiryBoundaryTable) {
  const auto body = command_body();  // issued kIssuedAt, expires kIssuedAt + 600000
  // Needs a name of its own because the authorization refers back to the signed command it was
  // made from.
  const auto signed_cmd = signed_command(body);
  const auto authorized = signed_cmd.verify_station_approval(device_metadata(), owner()).value();
  const struct {
    std::string name;
    std::int64_t now;
    std::optional<DomainError> error;
  } cases[] = {
      {"at issue", kIssuedAt, std::nullopt},
      {"one before expiry", body.expires_at_ms - 1, std::nullopt},
      {"at expiry", body.expires_at_ms, DomainError::recovery_command_expired(body.expires_at_ms)},
      {"after expiry", body.expires_at_ms + 1,
       DomainError::recovery_command_expired(body.expires_at_ms)},
      {"issued exactly 300000 ahead", kIssuedAt - 300000, std::nullopt},
      {"issued 300001 ahead", kIssuedAt - 300001,
       DomainError::recovery_command_issued_in_future(kIssuedAt, kIssuedAt - 300001)},
      {"now 0", 0, DomainError::invalid_time_range("recovery verification")},
      {"now negative", -5, DomainError::invalid_time_range("recovery verification")},
      {"now largest", INT64_MAX, DomainError::recovery_command_expired(body.expires_at_ms)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& result : {body.ensure_current(c.now), authorized.ensure_current(c.now)}) {
      if (c.error)
        EXPECT_EQ(result.error(), *c.error);
      else
        EXPECT_TRUE(result) << result.error();
    }
  }

  // The body's rules come before the clock.
  auto invalid = body;
  invalid.targets.clear();
  // A clock of 0 is refused by itself, so two rules are broken here and the body's is the one
  // reported.
  EXPECT_EQ(invalid.ensure_current(0).error(), DomainError::empty_field("recovery targets"));

  // The largest issue time with a clock near the end of time: the sum saturates.
  auto late = body;
  // The lifetime is 10 ms and the clock stands one millisecond before expiry. Adding the 300000 ms
  // allowance to INT64_MAX - 1 would pass the largest value by 299999.
  late.issued_at_ms = INT64_MAX - 10;
  late.expires_at_ms = INT64_MAX;
  EXPECT_TRUE(late.ensure_current(INT64_MAX - 1));
}

// The signature covers a canonical JSON object with the command, its hash and a domain tag, member
// names sorted. The hash is taken over the body's canonical bytes alone, not over this wrapper. A
// change to the tag, the order or the spacing gives other bytes, and signatures made over the old
// ones stop verifying.
TEST(RecoveryCommand, SigningBytes) {
  const auto body = command_body();
  const auto canonical = canonical_json_bytes(body).value();
  EXPECT_EQ(SignedRecoveryCommand::signing_bytes_for(body).value(),
            R"({"command":)" + canonical + R"(,"command_hash":")" +
                ContentHash::digest(canonical).to_hex() +
                R"(","domain":"tarno.recovery.command.v1"})");
  auto invalid = body;
  invalid.schema_version = 2;
  EXPECT_FALSE(SignedRecoveryCommand::signing_bytes_for(invalid));
  EXPECT_EQ(SignedRecoveryCommand::make(invalid, DetachedSignature{}).error(),
            DomainError::unsupported_schema("recovery protocol", 1, 2));
}

TEST(RecoveryCommand, SignedRoundTripAndTamperedByte) {
  const auto signed_cmd = signed_command();
  const auto text = json::to_text(signed_cmd).value();
  const auto back = json::from_text<SignedRecoveryCommand>(text).value();
  EXPECT_EQ(back, signed_cmd);
  const auto authorized = back.verify_station_approval(device_metadata(), owner());
  ASSERT_TRUE(authorized) << authorized.error();
  // Compares addresses, not values: the authorization hands back the very object it was made from,
  // so that object must outlive it.
  EXPECT_EQ(&authorized->signed_command(), &back);
  EXPECT_EQ(authorized->command_hash(), signed_cmd.command_hash);

  // One byte of the idempotency key changed in the text.
  std::string tampered = text;
  // `recover-1` has nine characters, so offset 8 is the last one and the key becomes `recover-2`.
  // The body stays valid, which leaves the stored hash as the thing that disagrees.
  tampered[tampered.find("recover-1") + 8] = '2';
  EXPECT_EQ(json::from_text<SignedRecoveryCommand>(tampered).error().message,
            "recovery command hash does not match its canonical content");

  // The same change made with the hash recomputed: only the signature can tell.
  auto edited = signed_cmd;
  edited.command.idempotency_key = "recover-2";
  // Body and hash agree again, but the owner's signature was made over bytes that hold the old key
  // and the old hash.
  edited.command_hash = ContentHash::of_canonical(edited.command).value();
  EXPECT_EQ(edited.verify_station_approval(device_metadata(), owner()).error(),
            DomainError::invalid_signature());
}

// Several rows stack faults to fix the order of checks: the body's rules come before the command
// hash, and the hash before the approver and the key. A nil approver id is reported ahead of an
// approver who is not the owner.
TEST(RecoveryCommand, StationApprovalChecks) {
  const auto signed_cmd = signed_command();
  auto changed = signed_cmd;
  changed.command.idempotency_key = "other";
  auto invalid = signed_cmd;
  // This makes the hash stale too, yet the table expects the nil id.
  invalid.command.passage_id = {};
  auto other_key = device_metadata();
  other_key.key_id = KeyId::from_text("station-device-2").value();
  auto other_public = device_metadata();
  // The key id still matches, so the check gets as far as the signature, which seed byte 3 made
  // and seed byte 4 cannot verify.
  other_public.public_key = device_key(4).public_key();
  // The right id under another actor kind: both parts have to match the owner.
  const auto org_with_owner_id = ActorRef{ActorKind::Organization, owner().id};

  const struct {
    std::string name;
    const SignedRecoveryCommand* command;
    SigningKeyMetadata key;
    ActorRef approver;
    DomainError error;
  } cases[] = {
      {"invalid body", &invalid, device_metadata(), ActorRef{ActorKind::User, {}},
       DomainError::nil_id("recovery_passage_id")},
      {"changed after signing, before approver", &changed, other_key, ActorRef{ActorKind::User, {}},
       DomainError::hash_mismatch("recovery command")},
      {"nil approver", &signed_cmd, device_metadata(), ActorRef{ActorKind::Organization, {}},
       DomainError::nil_id("actor_id")},
      {"organization with the owner's id", &signed_cmd, device_metadata(), org_with_owner_id,
       DomainError::wrong_approver()},
      {"another user", &signed_cmd, device_metadata(), ActorRef{ActorKind::User, id_of<Uuid>(5, 2)},
       DomainError::wrong_approver()},
      {"another key id", &signed_cmd, other_key, owner(), DomainError::signature_key_mismatch()},
      {"another key", &signed_cmd, other_public, owner(), DomainError::invalid_signature()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.command->verify_station_approval(c.key, c.approver).error(), c.error);
  }
}

TEST(RecoveryCommand, BindingJson) {
  auto compensate = binding(1, 4);
  compensate.operation = RecoveryOperation::Compensate;
  compensate.material_hash.reset();
  const auto text = json::to_text(compensate).value();
  EXPECT_TRUE(text.ends_with(R"("operation":"compensate","material_hash":null})")) << text;
  EXPECT_EQ(json::from_text<RecoveryChangeBinding>(text).value(), compensate);

  std::string missing = text;
  // The erased text is 21 characters with its leading comma. A missing member reads the same as
  // null.
  missing.erase(missing.find(R"(,"material_hash":null)"), 21);
  EXPECT_EQ(json::from_text<RecoveryChangeBinding>(missing).value(), compensate);
  // Keeps the text up to the opening quote of the value and ends it with a capital C, since
  // operation names are case-sensitive.
  EXPECT_FALSE(json::from_text<RecoveryChangeBinding>(text.substr(0, text.find("compensate")) +
                                                      R"(Compensate","material_hash":null})"));
}

TEST(RecoveryCommand, HashIgnoresMemberOrderAndUnknownMembers) {
  const auto body = command_body();
  // The slice taken below starts after the opening brace and stops at the comma before
  // expires_at_ms, so it depends on the writer putting that member last.
  const auto text = json::to_text(body).value();
  // The same members, last first, with one the record does not define.
  const std::string reordered = R"({"expires_at_ms":)" + std::to_string(body.expires_at_ms) +
                                R"(,"zz":true,)" +
                                text.substr(1, text.find(R"(,"expires_at_ms")") - 1) + "}";
  const auto back = json::from_text<RecoveryCommandBody>(reordered).value();
  EXPECT_EQ(back, body);
  // The hash comes from the record as read, in canonical form, so neither the order of the text
  // nor `zz` can reach it.
  EXPECT_EQ(ContentHash::of_canonical(back).value(), ContentHash::of_canonical(body).value());
}

}  // namespace
}  // namespace tarno::core::recovery_fixtures
