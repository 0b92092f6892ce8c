// Cost of hashing a record through its canonical JSON, against hashing the same bytes raw.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/canonical_json.hpp"
#include "core/domain/content_hash.hpp"
#include "json/record.hpp"

namespace {

namespace json = tarno::json;
using tarno::core::ContentHash;

// Shaped like an action result: identifiers, hashes, a few texts, a list of changes.
struct Change {
  std::string path;
  std::string operation;
  // Both states occur in the sample record: entries with an odd index hold a hash, those with an
  // even index hold nullopt.
  std::optional<std::string> before_hash;
  std::string after_hash;
  std::uint64_t bytes = 0;
  bool operator==(const Change&) const = default;
};
struct ResultLike {
  std::string action_id;
  std::string station_id;
  std::string chamber_id;
  std::string action_hash;
  std::string status;
  std::string summary;
  std::int64_t started_at_ms = 0;
  std::int64_t finished_at_ms = 0;
  std::vector<Change> changes;
  json::Value output;
  // Defaulted equality goes member by member, so it relies on Change's operator== for the list and
  // on json::Value's for output.
  bool operator==(const ResultLike&) const = default;
};
TARNO_JSON_DECLARE(Change);
TARNO_JSON_DECLARE(ResultLike);

// Pairs each JSON key with a member pointer; a member added to Change needs an entry here too, or
// the record does not describe it.
constexpr auto kChange = json::record<Change>(
    "Change", json::field("path", &Change::path), json::field("operation", &Change::operation),
    json::field("before_hash", &Change::before_hash),
    json::field("after_hash", &Change::after_hash), json::field("bytes", &Change::bytes));
TARNO_JSON_RECORD(Change, kChange)
constexpr auto kResultLike = json::record<ResultLike>(
    "ResultLike", json::field("action_id", &ResultLike::action_id),
    json::field("station_id", &ResultLike::station_id),
    json::field("chamber_id", &ResultLike::chamber_id),
    json::field("action_hash", &ResultLike::action_hash),
    json::field("status", &ResultLike::status), json::field("summary", &ResultLike::summary),
    json::field("started_at_ms", &ResultLike::started_at_ms),
    json::field("finished_at_ms", &ResultLike::finished_at_ms),
    json::field("changes", &ResultLike::changes), json::field("output", &ResultLike::output));
TARNO_JSON_RECORD(ResultLike, kResultLike)

ResultLike typical_record() {
  // 64 characters, the length of a SHA-256 digest in hex, so the hash fields have a realistic
  // size.
  const std::string hash(64, 'a');
  // Filled by position, so the order must follow the member declarations; two swapped strings
  // would still compile. The last two braces leave changes and output empty for the code below.
  ResultLike r{"0b5f2a6e-6c1d-4f5e-9a53-2f1c1d1e0a01",
               "5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8",
               "9f8e7d6c-5b4a-4c3d-8e2f-1a0b9c8d7e6f",
               hash,
               "succeeded",
               "Updated the release notes and the build script; ran the test suite.",
               1765600000000,
               1765600004321,
               {},
               {}};
  // Sizes run from 17 (i = 0) to 7185 (i = 7), so the numbers differ in digit count.
  for (int i = 0; i < 8; ++i)
    r.changes.push_back({"docs/release-notes-" + std::to_string(i) + ".md", "modify",
                         i % 2 ? std::optional<std::string>(hash) : std::nullopt, hash,
                         static_cast<std::uint64_t>(1024 * i + 17)});
  // The line break and indentation inside the literal are JSON whitespace and do not become part
  // of the parsed value.
  r.output = json::parse(R"({"exit_code":0,"stdout_bytes":5120,"duration_ms":4321.5,
      "tests":{"passed":214,"failed":0,"skipped":3},"notes":["all green","no warnings"]})")
                 .value();
  return r;
}

// Google Benchmark may call this function several times while settling the iteration count; the
// yardstick is then measured anew on each call.
void BM_CanonicalJsonSha256(benchmark::State& state) {
  const auto record = typical_record();
  const auto bytes = tarno::core::canonical_json_bytes(record).value();
  // Raw SHA-256 of the same bytes, measured once as the yardstick.
  constexpr int kRawRounds = 20000;
  // Runs before the state loop, so it stays out of the benchmark's own reported time.
  const auto raw_start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRawRounds; ++i) benchmark::DoNotOptimize(ContentHash::digest(bytes));
  const double raw_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - raw_start)
          .count() /
      kRawRounds;

  // Timed by hand with the same clock as the raw rounds, because the ratio is computed inside this
  // function.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(ContentHash::of_canonical(record));
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["record_bytes"] = static_cast<double>(bytes.size());
  state.counters["raw_sha256_ns"] = raw_ns;
  // Both figures include the hashing, so the part above 1 is the cost of producing the canonical
  // bytes: 3000 ns against 2000 ns gives 1.5.
  state.counters["ratio_to_raw_sha256"] = ns / raw_ns;
}
BENCHMARK(BM_CanonicalJsonSha256);

void BM_RawSha256(benchmark::State& state) {
  // Serialised once outside the loop, which leaves only the digest to be timed.
  const auto bytes = tarno::core::canonical_json_bytes(typical_record()).value();
  for (auto _ : state) benchmark::DoNotOptimize(ContentHash::digest(bytes));
  // Takes the total over all iterations, from which the library derives bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawSha256);

void BM_ReadRecordText(benchmark::State& state) {
  // The throughput below counts the bytes of this text, not of the canonical form.
  const auto text = json::to_text(typical_record()).value();
  for (auto _ : state) benchmark::DoNotOptimize(json::from_text<ResultLike>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordText);

}  // namespace
