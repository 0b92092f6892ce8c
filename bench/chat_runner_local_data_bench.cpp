// Cost of keeping local data out of a "protected" result: an output of 512 texts of 2 KiB each
// through the in-memory tokenisation (detectors, new tokens, the token map) against a plain copy
// of the same output, in the same run. Compare InMemoryTransform with PlainCopy (goal: at most
// 5 times); PersistedTransform adds the capsule's sealed, flushed rewrite and is reported alone.
//
// Two kinds of text: "prose" (words and punctuation, what most tool output is) and "mixed"
// (each text also holds digits, a colon and dots, so every detector has to run).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/local_data/tokenize.hpp"
#include "json/value_tree.hpp"

namespace {

using namespace tarno;
using namespace tarno::chat_runner;

constexpr std::size_t kValues = 512;
constexpr std::size_t kValueBytes = 2048;

std::string text_of(std::mt19937& random, bool mixed) {
  static const char* const kWords[] = {
      "the",    "station", "build",  "finished", "without", "errors", "and",     "wrote",
      "report", "into",    "folder", "review",   "changes", "before", "release", "notes",
      "owner",  "passage", "files",  "were",     "listed",  "under",  "chamber", "output"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string text;
  std::size_t n = 0;
  while (text.size() < kValueBytes) {
    text += kWords[pick(random)];
    ++n;
    if (mixed && n % 40 == 0) text += " line 1024: size 3.5.7";
    text += n % 12 == 0 ? ". " : (n % 5 == 0 ? ", " : " ");
  }
  text.resize(kValueBytes);
  return text;
}

json::Value output_of(bool mixed) {
  std::mt19937 random(7);
  auto texts = nlohmann::json::array();
  for (std::size_t i = 0; i < kValues; ++i) texts.push_back(text_of(random, mixed));
  return json::Value(nlohmann::json{{"lines", std::move(texts)}});
}

void PlainCopy(benchmark::State& state) {
  const auto output = output_of(state.range(0) != 0);
  for (auto _ : state) {
    json::Value copy = output;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * kValues * kValueBytes);
}

void InMemoryTransform(benchmark::State& state) {
  const auto output = output_of(state.range(0) != 0);
  const auto passage = core::PassageId::new_v4();
  const auto action = core::ActionId::new_v4();
  for (auto _ : state) {
    local_data::CapsuleFile file;
    auto tokenized = local_data::tokenize_output(file, passage, action,
                                                 core::DataEgressMode::Protected, output, 1);
    if (!tokenized) state.SkipWithError(tokenized.error().message.c_str());
    benchmark::DoNotOptimize(tokenized);
  }
  state.SetBytesProcessed(state.iterations() * kValues * kValueBytes);
}

void PersistedTransform(benchmark::State& state) {
  const auto output = output_of(false);
  const auto dir = std::filesystem::temp_directory_path() / "tarno-local-data-bench";
  std::filesystem::remove_all(dir);
  const auto state_path = dir / "station";
  const FileTokenStore store(state_path);
  auto capsule = local_data::LocalDataCapsule::load_or_create(store, state_path);
  if (!capsule) {
    state.SkipWithError(capsule.error().message.c_str());
    return;
  }
  const auto passage = core::PassageId::new_v4();
  // The capsule fills to its 4096 entries within eight calls and is then rewritten whole each
  // time, which is its steady state.
  for (auto _ : state) {
    auto result = (*capsule)->transform_output(passage, core::ActionId::new_v4(),
                                               core::DataEgressMode::Protected, output, 1);
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(PlainCopy)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(InMemoryTransform)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PersistedTransform)->Unit(benchmark::kMillisecond);

}  // namespace
