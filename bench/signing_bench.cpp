// Cost of the signed-record convention over raw Ed25519: signing a result-sized record
// (canonical JSON, SHA-256, payload, Ed25519) against SHA-256 and Ed25519 of the same bytes,
// and verifying it (payload rebuilt, key id, point check, Ed25519) against bare verification.
// Compare SignRecord with SignRawBytes and VerifyRecord with VerifyRaw.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/crypto/ed25519.hpp"
#include "core/crypto/signed_record.hpp"
#include "core/domain/identifiers.hpp"
#include "json/record.hpp"

namespace bench_records {

using namespace tarno;
using core::ContentHash;

// Binds a nested record to its JSON names, then signs and verifies one sample of it under Google
// Benchmark. kSignedResult ties the body, its hash and its signature together for the signing and
// verifying calls. typical_body fills the sample, and Fixture derives from it the key, the encoded
// bytes, the payload and a finished record. The benchmarks share that one const instance, so the
// record and raw variants work with the same bytes and key and can be compared within a run.
struct Change {
  std::string path;
  ContentHash before;
  ContentHash after;
  std::uint64_t size_bytes = 0;
};
TARNO_JSON_DECLARE(Change);
// The names are paired with the member pointers by hand, so a member added to the struct stays
// unknown to this description until it gets a field here too.
constexpr auto kChange = json::record<Change>(
    "Change", json::field("path", &Change::path), json::field("before", &Change::before),
    json::field("after", &Change::after), json::field("size_bytes", &Change::size_bytes));
TARNO_JSON_RECORD(Change, kChange)

struct Artifact {
  std::string name;
  std::string media_type;
  ContentHash hash;
  std::uint64_t size_bytes = 0;
};
TARNO_JSON_DECLARE(Artifact);
constexpr auto kArtifact = json::record<Artifact>("Artifact", json::field("name", &Artifact::name),
                                                  json::field("media_type", &Artifact::media_type),
                                                  json::field("hash", &Artifact::hash),
                                                  json::field("size_bytes", &Artifact::size_bytes));
TARNO_JSON_RECORD(Artifact, kArtifact)

// Shaped like an action result body: identifiers, an outcome, a summary, change records,
// artifacts and execution metadata.
struct ResultBody {
  core::ActionId action_id;
  core::PassageId passage_id;
  core::StepId step_id;
  core::StationId station_id;
  core::ChamberId chamber_id;
  ContentHash action_hash;
  std::string outcome;
  std::string summary;
  // With the sample from typical_body, the body carries 20 hashes: two in each of 8 changes, one
  // in each of 3 artifacts, and action_hash.
  std::vector<Change> changes;
  std::vector<Artifact> artifacts;
  std::uint32_t attempt = 0;
  std::int64_t started_at_ms = 0;
  std::int64_t finished_at_ms = 0;
  std::int32_t exit_code = 0;
};
TARNO_JSON_DECLARE(ResultBody);
constexpr auto kResultBody = json::record<ResultBody>(
    "ResultBody", json::field("action_id", &ResultBody::action_id),
    json::field("passage_id", &ResultBody::passage_id),
    json::field("step_id", &ResultBody::step_id),
    json::field("station_id", &ResultBody::station_id),
    json::field("chamber_id", &ResultBody::chamber_id),
    json::field("action_hash", &ResultBody::action_hash),
    json::field("outcome", &ResultBody::outcome), json::field("summary", &ResultBody::summary),
    json::field("changes", &ResultBody::changes), json::field("artifacts", &ResultBody::artifacts),
    json::field("attempt", &ResultBody::attempt),
    json::field("started_at_ms", &ResultBody::started_at_ms),
    json::field("finished_at_ms", &ResultBody::finished_at_ms),
    json::field("exit_code", &ResultBody::exit_code));
TARNO_JSON_RECORD(ResultBody, kResultBody)

struct SignedResult {
  ResultBody result;
  ContentHash result_hash;
  core::DetachedSignature station_signature;
};
TARNO_JSON_DECLARE(SignedResult);
// The same spec goes to signing_bytes_for, sign_record and verify_record_signature, so a changed
// label or separator reaches signing and verification together. Designated initializers have to
// keep the order in which the spec declares its members.
constexpr core::SignedRecordSpec<SignedResult, ResultBody> kSignedResult{
    .name = "SignedResultWire",
    .hash_label = "action result",
    .separator = core::SigningSeparator::protocol(),
    .body = {"result", &SignedResult::result},
    .hash = {"result_hash", &SignedResult::result_hash},
    .signature = {"station_signature", &SignedResult::station_signature}};
TARNO_SIGNED_RECORD(SignedResult, kSignedResult)

}  // namespace bench_records

namespace {

using namespace tarno::core;
using bench_records::kSignedResult;
using bench_records::ResultBody;

// The ids are newly generated, so the encoded bytes, hash and signature differ from one process to
// the next, while the texts and the number of entries stay fixed.
ResultBody typical_body() {
  ResultBody body;
  body.action_id = ActionId::new_v4();
  body.passage_id = PassageId::new_v4();
  body.step_id = StepId::new_v4();
  body.station_id = StationId::new_v4();
  body.chamber_id = ChamberId::new_v4();
  body.action_hash = ContentHash::digest("intent");
  body.outcome = "succeeded";
  body.summary = std::string(
      "Renamed the quarterly report drafts to the agreed naming scheme and regenerated the index; "
      "two files were already in the new form and were left unchanged.");
  // The quarter repeats after four entries but the draft number does not, so the paths stay
  // distinct: i = 5 gives reports/2024/q2/draft-5.md with a size of 4096 + 97 * 5 = 4581.
  for (int i = 0; i < 8; ++i)
    body.changes.push_back(
        {"reports/2024/q" + std::to_string(i % 4 + 1) + "/draft-" + std::to_string(i) + ".md",
         ContentHash::digest("before" + std::to_string(i)),
         ContentHash::digest("after" + std::to_string(i)),
         static_cast<std::uint64_t>(4096 + 97 * i)});
  for (int i = 0; i < 3; ++i)
    body.artifacts.push_back({"log-" + std::to_string(i) + ".txt", "text/plain",
                              ContentHash::digest("artifact" + std::to_string(i)),
                              static_cast<std::uint64_t>(12000 + i)});
  body.attempt = 1;
  // Fixed times, 4,250 ms apart. exit_code is not set here and keeps its default of 0, in line
  // with the succeeded outcome.
  body.started_at_ms = 1'717'000'000'000;
  body.finished_at_ms = 1'717'000'004'250;
  return body;
}

// Members are initialised in the order they are declared, and later ones read earlier ones: the
// bytes and payload need body, and record and trusted need signer and key_id. Moving a member
// above one it uses would read an object not yet constructed.
struct Fixture {
  ResultBody body = typical_body();
  Ed25519Signer signer = Ed25519Signer::generate();
  KeyId key_id = KeyId::from_text("station-device-000000000000000000000000").value();
  std::string body_bytes = canonical_json_bytes(body).value();
  // VerifyRaw checks the signature inside record against this string, so it has to equal the
  // payload that sign_record signs for the same spec and body.
  std::string payload = signing_bytes_for(kSignedResult, body).value();
  bench_records::SignedResult record = sign_record(kSignedResult, body, signer, key_id).value();
  SigningKeyMetadata trusted{key_id, SignatureAlgorithm::Ed25519, signer.public_key()};
};

// Built on the first call and kept until the program ends. The benchmarks call this before their
// timing loop, so key generation and the first signing are not timed, and each benchmark can run
// alone under a name filter.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// Reports ratio_to_raw: signing the record over SHA-256 and Ed25519 of the same bytes (goal: at
// most 1.3). Each iteration times both, one after the other, so that a busy machine slows both
// alike.
void SignRecord(benchmark::State& state) {
  const auto& f = fixture();
  using Clock = std::chrono::steady_clock;
  // The braces zero the sums; without them a duration starts with an indeterminate count.
  Clock::duration record_time{}, raw_time{};
  // The library's own time for this benchmark covers both halves of the iteration, so the cost of
  // the record alone is read from record_ns.
  for (auto _ : state) {
    const auto start = Clock::now();
    auto record = sign_record(kSignedResult, f.body, f.signer, f.key_id);
    benchmark::DoNotOptimize(record);
    // One clock reading ends the record half and starts the raw half, leaving no gap between them.
    const auto middle = Clock::now();
    auto hash = ContentHash::digest(f.body_bytes);
    auto signature = f.signer.sign(f.payload);
    benchmark::DoNotOptimize(hash);
    benchmark::DoNotOptimize(signature);
    // The clock is read before either sum is updated, so the additions fall outside both
    // intervals.
    raw_time += Clock::now() - middle;
    record_time += middle - start;
  }
  const auto per_iteration = [&](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["body_bytes"] = static_cast<double>(f.body_bytes.size());
  state.counters["signed_bytes"] = static_cast<double>(f.payload.size());
  state.counters["record_ns"] = per_iteration(record_time);
  state.counters["raw_ns"] = per_iteration(raw_time);
  // The iteration count cancels out here: 130 us for the record and 100 us for the raw half give
  // 1.3.
  state.counters["ratio_to_raw"] = per_iteration(record_time) / per_iteration(raw_time);
}

// The same work without the encoding: hash the body's bytes and sign the payload's bytes.
void SignRawBytes(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto hash = ContentHash::digest(f.body_bytes);
    auto signature = f.signer.sign(f.payload);
    benchmark::DoNotOptimize(hash);
    benchmark::DoNotOptimize(signature);
  }
}

void VerifyRecord(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto verified = verify_record_signature(kSignedResult, f.record, f.trusted);
    // A rejected record marks the run as an error, so the time of an early refusal is not reported
    // as a verification time. The call does not leave the loop body, so the rest of the iteration
    // still runs.
    if (!verified) state.SkipWithError("record did not verify");
    benchmark::DoNotOptimize(verified);
  }
}

// Bare OpenSSL verification of the same bytes, the primitive VerifyRecord is built on.
void VerifyRaw(benchmark::State& state) {
  const auto& f = fixture();
  const auto& signature = f.record.station_signature.signature;
  for (auto _ : state) {
    bool ok = ed25519_verify(f.signer.public_key(), signature, f.payload);
    if (!ok) state.SkipWithError("bytes did not verify");
    benchmark::DoNotOptimize(ok);
  }
}

// libsodium's strict verification, for reference only: it is not the rule the system applies.
void VerifyRawStrictSodium(benchmark::State& state) {
  const auto& f = fixture();
  const auto& signature = f.record.station_signature.signature.bytes();
  const auto& key = f.signer.public_key().bytes();
  const auto* message = reinterpret_cast<const unsigned char*>(f.payload.data());
  for (auto _ : state) {
    // The detached form takes the signature apart from the message, so the payload is passed as it
    // is, without a copy that has the signature in front.
    int rc = crypto_sign_verify_detached(signature.data(), message, f.payload.size(), key.data());
    benchmark::DoNotOptimize(rc);
  }
}

// Times one step of VerifyRecord by itself; its input is only the public key, so its cost does not
// depend on the size of the record.
void PointCheck(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    bool ok = ed25519_point_decodes(f.signer.public_key());
    benchmark::DoNotOptimize(ok);
  }
}

BENCHMARK(SignRecord);
BENCHMARK(SignRawBytes);
BENCHMARK(VerifyRecord);
BENCHMARK(VerifyRaw);
BENCHMARK(VerifyRawStrictSodium);
BENCHMARK(PointCheck);

}  // namespace
