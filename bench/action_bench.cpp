// Cost of receiving a signed action: reading a typical action payload (which checks the intent
// and its hash), the execution check, rebuilding the signed bytes and verifying the cloud
// signature, against a bare json::parse of the same text and a bare Ed25519 verification of the
// same signed bytes. Compare ReadVerifyAction (and ReadAndSignature) with RawParseAndVerify.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/action/action_envelope.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/crypto/verify_signature.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace {

using namespace tarno;
using namespace tarno::core;

constexpr std::int64_t kNow = 1'717'000'000'000;

Ed25519Signer cloud_signer() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x5a);
  return Ed25519Signer::from_seed(seed);
}

// A file edit in a Chamber: two capabilities, a Skill pin, one Gate grant.
BoundedAction typical_action() {
  BoundedActionIntent intent;
  intent.action_id = ActionId::new_v4();
  intent.passage_id = PassageId::new_v4();
  intent.step_id = StepId::new_v4();
  intent.station_id = StationId::new_v4();
  intent.chamber_id = ChamberId::new_v4();
  intent.tool = "filesystem.apply_patch";
  intent.required_capability = Capability::FilesystemWrite;
  intent.required_capabilities = {Capability::FilesystemRead, Capability::FilesystemWrite};
  intent.effect_expectation = EffectExpectation::MayMutate;
  intent.arguments =
      json::parse(
          R"({"path":"reports/2024/q3/summary.md","patch":"@@ -12,7 +12,7 @@\n-Revenue grew 4%\n+Revenue grew 5%\n","create_backup":true,"encoding":"utf-8","options":{"line_endings":"lf","max_hunks":32}})")
          .value();
  intent.idempotency_key = "passage-step-7-attempt-1";
  intent.issued_at_ms = kNow - 2'000;
  intent.expires_at_ms = kNow + 900'000;
  intent.resource_limits = {120'000, 1'048'576, 536'870'912, std::nullopt};
  intent.data_egress = DataEgressMode::Protected;
  intent.contract_hash = ContentHash::digest(std::string_view("contract"));
  intent.pinned_skills = {PinnedSkill{SkillId::new_v4(), SkillVersionId::new_v4(), "2.3.1",
                                      ContentHash::digest(std::string_view("skill"))}};

  GateGrant grant;
  grant.gate_id = GateId::new_v4();
  grant.binding = intent.gate_binding().value();
  grant.scope = {GateScope::Passage{intent.passage_id}};
  grant.approved_by = {ActorKind::User, Uuid::new_v4()};
  grant.approved_at_ms = kNow - 60'000;
  grant.expires_at_ms = kNow + 3'600'000;
  return BoundedAction{std::move(intent), {grant}};
}

struct Fixture {
  Ed25519Signer signer = cloud_signer();
  SigningKeyMetadata cloud_key{KeyId::from_text("tarno-cloud-1").value(),
                               SignatureAlgorithm::Ed25519, signer.public_key()};
  ActionEnvelope envelope = sign(typical_action());
  std::string signed_bytes = envelope.signing_bytes().value();
  // The payload of the "action" message as the service sends it.
  std::string frame = R"({"action":)" + json::to_text(envelope.action).value() +
                      R"(,"action_hash":")" + envelope.action_hash.to_hex() +
                      R"(","cloud_signature":)" + json::to_text(envelope.cloud_signature).value() +
                      "}";

  ActionEnvelope sign(BoundedAction action) const {
    ActionEnvelope out{std::move(action), {}, {}};
    out.action_hash = ContentHash::of_canonical(out.action.intent).value();
    out.cloud_signature = signer.sign_detached(cloud_key.key_id, out.signing_bytes().value());
    return out;
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// What the Station does with an "action" payload: read (intent rule and hash), the execution
// check at its clock, then the cloud signature over the rebuilt bytes.
void ReadVerifyAction(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto envelope = json::from_text<ActionEnvelope>(f.frame);
    if (!envelope) state.SkipWithError("frame did not read");
    auto runnable = envelope->validate_for_execution(kNow);
    if (!runnable) state.SkipWithError("action may not run");
    auto bytes = envelope->signing_bytes();
    auto verified = verify_detached_signature(f.cloud_key, envelope->cloud_signature, *bytes);
    if (!verified) state.SkipWithError("signature did not verify");
    benchmark::DoNotOptimize(verified);
  }
  state.counters["frame_bytes"] = static_cast<double>(f.frame.size());
  state.counters["signed_bytes"] = static_cast<double>(f.signed_bytes.size());
}

// Reading and the signature alone, without the execution check.
void ReadAndSignature(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto envelope = json::from_text<ActionEnvelope>(f.frame);
    if (!envelope) state.SkipWithError("frame did not read");
    auto bytes = envelope->signing_bytes();
    auto verified = verify_detached_signature(f.cloud_key, envelope->cloud_signature, *bytes);
    if (!verified) state.SkipWithError("signature did not verify");
    benchmark::DoNotOptimize(verified);
  }
}

// The floor: a generic parse of the same text and Ed25519 over the same signed bytes.
void RawParseAndVerify(benchmark::State& state) {
  const auto& f = fixture();
  const auto& signature = f.envelope.cloud_signature.signature;
  for (auto _ : state) {
    auto value = json::parse(f.frame);
    if (!value) state.SkipWithError("frame did not parse");
    bool ok = ed25519_verify(f.signer.public_key(), signature, f.signed_bytes);
    if (!ok) state.SkipWithError("bytes did not verify");
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(ok);
  }
}

void ReadOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto envelope = json::from_text<ActionEnvelope>(f.frame);
    benchmark::DoNotOptimize(envelope);
  }
}

void RawParseOnly(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto value = json::parse(f.frame);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK(ReadVerifyAction);
BENCHMARK(ReadAndSignature);
BENCHMARK(RawParseAndVerify);
BENCHMARK(ReadOnly);
BENCHMARK(RawParseOnly);

}  // namespace
