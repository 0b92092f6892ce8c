/*
 * Exercises the check that a Station runtime makes on a signed action before it may run. A small
 * read-only intent is altered, signed and handed to `validate_action`, and the outcome is folded
 * into one string that is compared with the exact expected message. Where the change is made
 * decides what is tested: before signing, the signature still holds and a later rule must refuse;
 * after signing, the envelope itself no longer fits. The runtime must have a configuration
 * snapshot applied first, and the time is passed in, so no result depends on the real clock.
 */
#include <gtest/gtest.h>

#include <functional>

#include "runtime_state_fixture.hpp"

namespace tarno::chat_runner::station_state {
namespace {

using core::Capability;
// Validation takes the current time as an argument. Pinning it to the fixtures' own time keeps the
// signed expiry and the window tests exact to the millisecond.
constexpr std::int64_t kValidationNow = testing::af::kNow;
namespace af = testing::af;

// The fixtures' intent as a read of a file in the Chamber, "protected" egress.
core::BoundedActionIntent read_intent() {
  auto intent = af::intent();
  intent.tool = "fs.read";
  intent.data_egress = core::DataEgressMode::Protected;
  intent.pinned_skills.clear();
  return intent;
}

// Wraps the intent without approval grants and signs it as it stands. Call it after the last
// change to the intent, or the signature will not cover that change.
core::ActionEnvelope sign(core::BoundedActionIntent intent) {
  return af::sign(core::BoundedAction{std::move(intent), {}});
}

// Gives success and failure the same type, so one comparison covers both and a failing test prints
// the message that was really returned.
std::string verdict(const std::expected<const LocalChamberRuntime*, RunnerError>& result) {
  return result ? std::string("ok") : result.error().message;
}

class ActionValidationTest : public ::testing::Test {
 protected:
  // Without the snapshot even a well-formed action is refused with "cloud Chamber policy has not
  // been applied", as the `fresh` runtime below shows, so it has to be applied before a test
  // validates anything.
  void SetUp() override {
    runtime = fixture.create(fixture.config()).value();
    ASSERT_TRUE(runtime->apply_config_snapshot(testing::snapshot()));
  }
  std::string validate(const core::ActionEnvelope& envelope,
                       std::int64_t now = kValidationNow) const {
    return verdict(runtime->validate_action(envelope, af::cloud_key(), now));
  }
  // Changes the intent before it is signed. The signature therefore matches the changed content,
  // and a refusal comes from the rule under test and not from the signature check.
  std::string validate(const std::function<void(core::BoundedActionIntent&)>& change) const {
    auto intent = read_intent();
    change(intent);
    return validate(sign(std::move(intent)));
  }

  // Declared before `runtime` so that it is destroyed after it: members go in reverse order, and
  // the runtime was created from this fixture.
  testing::RuntimeFixture fixture;
  std::unique_ptr<StationRuntimeV2> runtime;
};

// The number in a case name is the place of its check in the validation order, and cases sharing a
// number probe the same check from different sides. Expected texts are compared whole, so an
// action stopped by a different check fails the test even though it was refused.
TEST_F(ActionValidationTest, EachCheckFailingAloneInOrder) {
  using I = core::BoundedActionIntent;
  // An exception that closes the Station from one second before the validation time to one second
  // after it. The end is exclusive, which the last expectation of this test relies on.
  const auto closed_window = [] {
    auto policy = default_availability(testing::station_id(), 1);
    policy.exceptions = {{kValidationNow - 1'000, kValidationNow + 1'000, false, "maintenance"}};
    return policy;
  };
  struct Case {
    std::string name;
    std::function<void(I&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"passes", [](I&) {}, "ok"},
      {"1 expired", [](I& i) { i.expires_at_ms = kValidationNow - 1; },
       core::DomainError::action_expired(kValidationNow - 1).message()},
      {"4 other Station", [](I& i) { i.station_id = core::StationId::new_v4(); },
       "action targets a different Station"},
      {"5 unknown Chamber", [](I& i) { i.chamber_id = core::ChamberId::new_v4(); },
       "action targets an unknown local Chamber"},
      {"17 unknown tool", [](I& i) { i.tool = "fs.delete"; }, "action names an unknown local tool"},
      {"18 capability",
       [](I& i) {
         // The single capability and the set change together, so they still agree with each other
         // and only the tool's descriptor disagrees.
         i.required_capability = Capability::FilesystemWrite;
         i.required_capabilities = {Capability::FilesystemWrite};
       },
       "action capability does not match the local tool descriptor"},
      {"19 effect", [](I& i) { i.effect_expectation = core::EffectExpectation::MayMutate; },
       "action effect expectation does not match the local tool descriptor"},
      {"20 cross-cutting",
       [](I& i) { i.required_capabilities.insert(Capability::FilesystemWrite); },
       "action contains an unsupported cross-cutting capability"},
      {"20 extra egress and secrets are accepted",
       [](I& i) {
         // Check 20 refuses an added FilesystemWrite but lets these two through, although a file
         // read needs neither.
         i.required_capabilities.insert(Capability::NetworkEgress);
         i.required_capabilities.insert(Capability::SecretsUse);
       },
       "ok"},
      {"21 host shell",
       [](I& i) {
         // Tool, capability and effect are switched together to get past checks 18 and 19. What is
         // left to refuse is the missing NetworkEgress, and the next case differs only in adding
         // it.
         i.tool = "shell.exec";
         i.required_capability = Capability::ProcessExecHost;
         i.required_capabilities = {Capability::ProcessExecHost};
         i.effect_expectation = core::EffectExpectation::MayMutate;
       },
       "network-capable action omits network egress authority"},
      {"21 host shell with egress",
       [](I& i) {
         i.tool = "shell.exec";
         i.required_capability = Capability::ProcessExecHost;
         i.required_capabilities = {Capability::ProcessExecHost, Capability::NetworkEgress};
         i.effect_expectation = core::EffectExpectation::MayMutate;
       },
       "ok"},
      {"22 token in a nested value",
       [](I& i) { i.arguments = json::parse(R"({"a":[1,{"b":"x[[TARNO:email:00]]"}]})").value(); },
       "tokenized local data action omits secret-use authority"},
      {"22 token with secrets",
       [](I& i) {
         // The same kind of token text as in the case above, now with SecretsUse among the
         // capabilities, which is what turns the refusal into "ok".
         i.arguments = json::parse(R"({"a":"[[TARNO:"})").value();
         i.required_capabilities.insert(Capability::SecretsUse);
       },
       "ok"},
      {"22 token in a member name",
       [](I& i) { i.arguments = json::parse(R"({"[[TARNO:x":"[[TARNO"})").value(); }, "ok"},
      {"23 memory", [](I& i) { i.resource_limits.memory_bytes = 1024; },
       "selected local provider cannot enforce signed memory or CPU ceilings"},
      {"23 cpu", [](I& i) { i.resource_limits.cpu_time_ms = 1; },
       "selected local provider cannot enforce signed memory or CPU ceilings"},
      {"24 local egress", [](I& i) { i.data_egress = core::DataEgressMode::Standard; },
       "action data egress is broader than local Chamber policy"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate(c.change), c.expected) << c.name;

  // 3: a key other than the one the handshake accepted, before any Station state.
  std::array<std::uint8_t, 32> seed{};
  // A fixed seed gives a valid key pair that is the same on each run, so the key is well formed
  // and simply not the one that signed the action.
  seed.fill(7);
  auto other_key = af::cloud_key();
  other_key.public_key = core::Ed25519Signer::from_seed(seed).public_key();
  // The other Station would fail at 4: the signature is checked first.
  auto foreign = read_intent();
  foreign.station_id = core::StationId::new_v4();
  EXPECT_EQ(verdict(runtime->validate_action(sign(foreign), other_key, kValidationNow)),
            core::DomainError::invalid_signature().message());

  // 6, 7, 9, 14, 15, 16: the service's configuration and the availability window.
  const auto envelope = sign(read_intent());
  // A second runtime that never receives a snapshot. The envelope is one that the fixture's
  // runtime accepts, so the refusal can only come from the missing policy.
  auto fresh = fixture.create(fixture.config()).value();
  EXPECT_EQ(verdict(fresh->validate_action(envelope, af::cloud_key(), kValidationNow)),
            "cloud Chamber policy has not been applied");
  // Builds the usual cloud Chamber with one property changed. The parameter is `auto`, so a lambda
  // can be passed directly.
  auto record = [](auto change) {
    auto chamber = testing::cloud_chamber();
    change(chamber);
    return chamber;
  };
  // In these cases the action stays the same and the cloud's record of the Chamber changes. The
  // last one replaces the ID, so the snapshot no longer lists the targeted Chamber: the runtime
  // still knows it locally, hence "cloud-revoked" and not "unknown local Chamber".
  const std::pair<core::Chamber, std::string> records[] = {
      {record([](core::Chamber& c) { c.state = core::ChamberState::Paused; }),
       "action targets a Chamber that is not active"},
      {record([](core::Chamber& c) { c.capabilities.erase(Capability::FilesystemRead); }),
       "action exceeds the cloud-visible Chamber capabilities"},
      {record([](core::Chamber& c) { c.data_egress = core::DataEgressMode::LocalFirst; }),
       "action exceeds the cloud-visible Chamber egress policy"},
      {record([](core::Chamber& c) { c.id = core::ChamberId::new_v4(); }),
       "action targets a cloud-revoked Chamber"},
  };
  // Every record goes to the same runtime under a higher revision than the one before, here 2 to
  // 5, so each snapshot follows the one applied in SetUp and replaces its predecessor.
  std::uint64_t revision = 2;
  for (const auto& [chamber, expected] : records) {
    ASSERT_TRUE(runtime->apply_config_snapshot(testing::snapshot(revision++, {chamber})));
    EXPECT_EQ(validate(envelope), expected);
  }
  // The availability window belongs to the local configuration given at creation and not to the
  // cloud snapshot, so this case needs a runtime of its own.
  auto closed = fixture.config();
  closed.availability = closed_window();
  auto outside = fixture.create(closed).value();
  ASSERT_TRUE(outside->apply_config_snapshot(testing::snapshot()));
  EXPECT_EQ(verdict(outside->validate_action(envelope, af::cloud_key(), kValidationNow)),
            "action is outside the owner-reviewed local availability window");
  // The closed window ends at exactly this millisecond and no longer covers it, so the same
  // envelope is accepted again.
  EXPECT_EQ(verdict(outside->validate_action(envelope, af::cloud_key(), kValidationNow + 1'000)),
            "ok");
}

// One envelope is validated at two times. The last valid millisecond is the expiry itself, and the
// error one millisecond later names the signed expiry, not the time of validation.
TEST_F(ActionValidationTest, TheExpiryBoundary) {
  const auto envelope = sign(read_intent());
  const auto expires = envelope.action.intent.expires_at_ms;
  EXPECT_EQ(validate(envelope, expires), "ok");  // expiring now still runs
  EXPECT_EQ(validate(envelope, expires + 1), core::DomainError::action_expired(expires).message());
}

TEST_F(ActionValidationTest, AnyChangeToASignedMemberIsRefused) {
  // The grant carries the hash of the canonical intent, so it is computed from an intent with the
  // same content as the one signed below.
  const auto grant_hash = core::ContentHash::of_canonical(read_intent()).value();
  auto granted = read_intent();
  auto with_grant = af::sign(core::BoundedAction{granted, {af::grant(grant_hash)}});
  // The untouched envelope has to pass first. Otherwise the "not ok" expectations below could hold
  // for a reason that has nothing to do with the changes.
  ASSERT_EQ(validate(with_grant), "ok");
  using E = core::ActionEnvelope;
  // These edits are made after signing and the envelope is not signed again. They reach the
  // intent, the stored hash, the grants and the signature bytes, so leaving one of these out of
  // the signed or verified content would show up here.
  const std::pair<std::string, std::function<void(E&)>> changes[] = {
      {"tool", [](E& e) { e.action.intent.tool = "fs.list"; }},
      {"arguments",
       [](E& e) { e.action.intent.arguments = json::parse(R"({"path":"x"})").value(); }},
      {"idempotency key", [](E& e) { e.action.intent.idempotency_key = "idem-2"; }},
      {"timeout", [](E& e) { e.action.intent.resource_limits.timeout_ms += 1; }},
      {"egress", [](E& e) { e.action.intent.data_egress = core::DataEgressMode::LocalFirst; }},
      {"action hash", [](E& e) { e.action_hash = core::ContentHash::digest("x"); }},
      {"grant approver",
       [](E& e) { e.action.approval_grants[0].approved_by.id = core::Uuid::new_v4(); }},
      {"grant expiry", [](E& e) { e.action.approval_grants[0].expires_at_ms += 1; }},
      {"grant removed", [](E& e) { e.action.approval_grants.clear(); }},
      {"signature",
       [](E& e) {
         // `bytes` is a copy, so the signature has to be rebuilt from it. Flipping a single bit
         // keeps the length right and leaves only the value wrong.
         auto bytes = e.cloud_signature.signature.bytes();
         bytes[3] ^= 1;
         e.cloud_signature.signature = core::Ed25519Signature(bytes);
       }},
  };
  // Each change starts from a new copy of the valid envelope, so no earlier change can cause a
  // later refusal. Only "not ok" is required, because which check notices first may differ between
  // members.
  for (const auto& [name, change] : changes) {
    auto changed = with_grant;
    change(changed);
    EXPECT_NE(validate(changed), "ok") << name;
  }
}

// The marker counts only with its colon, so "[[TARNO" is not found. It may stand in the middle of
// a text and at any depth, as in the object nested in two arrays, while the same marker in a
// member name is ignored.
TEST(LocalTokenSearch, TextsAnywhereButMemberNames) {
  const std::pair<std::string, bool> table[] = {
      {R"("[[TARNO:")", true},
      {R"("[[TARNO")", false},
      {R"(["a",["b",{"c":"..[[TARNO:x"}]])", true},
      {R"({"[[TARNO:a":1})", false},
      {R"([1,true,null,2.5])", false},
  };
  for (const auto& [text, found] : table)
    EXPECT_EQ(json_contains_local_token(json::parse(text).value()), found) << text;
}

}  // namespace
}  // namespace tarno::chat_runner::station_state
