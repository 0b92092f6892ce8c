// Peak memory of reading a large text, as a ratio to the text's size (goal: at most 3). Each
// read runs in a child process whose peak resident size starts at what it inherits (the text
// is already there), so the peak's growth is what the read costs, the record built included.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/record.hpp"

namespace bench_records {

using namespace tarno;

// An API-style record whose unknown members are skipped.
struct Small {
  std::string id;
};
TARNO_JSON_DECLARE(Small);
constexpr auto kSmall = json::record<Small>("Small", json::field("id", &Small::id));
TARNO_JSON_RECORD(Small, kSmall)

struct Bytes {
  std::string id;
  std::vector<std::uint8_t> data;
};
TARNO_JSON_DECLARE(Bytes);
constexpr auto kBytes =
    json::record<Bytes>("Bytes", json::field("id", &Bytes::id), json::field("data", &Bytes::data));
TARNO_JSON_RECORD(Bytes, kBytes)

}  // namespace bench_records

namespace {

using namespace tarno;

constexpr std::size_t kTextBytes = 32u << 20;

// "VmRSS" or "VmHWM" of this process, in bytes.
std::size_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Runs `read` in a child; the growth of its peak resident size, or -1 when the read failed.
double peak_growth(const std::function<bool()>& run) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const auto before = status_bytes("VmRSS");
    double growth = run() ? static_cast<double>(status_bytes("VmHWM") - before) : -1;
    (void)!write(fds[1], &growth, sizeof growth);
    _exit(0);
  }
  close(fds[1]);
  double growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return growth;
}

std::string zeros_array(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 2);
  text.push_back('[');
  while (text.size() + 2 < bytes) text.append("0,");
  text.append("0]");
  return text;
}

void report(benchmark::State& state, const std::string& text, const std::function<bool()>& run) {
  double growth = 0;
  for (auto _ : state) growth = peak_growth(run);
  if (growth < 0) state.SkipWithError("the read failed");
  state.counters["text_mb"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_growth_mb"] = growth / (1 << 20);
  state.counters["ratio_to_text"] = growth / static_cast<double>(text.size());
}

// A large unknown member, skipped: only the record's own fields cost memory.
void SkippedArrayOfZeros(benchmark::State& state) {
  const std::string text = R"({"id":"x","unknown":)" + zeros_array(kTextBytes) + "}";
  report(state, text, [&] {
    return json::from_text<bench_records::Small>(text, json::DepthLimit::read_values).has_value();
  });
}
BENCHMARK(SkippedArrayOfZeros)->Iterations(1);

// The same array read into a byte list: half a byte of record for each byte of text.
void ArrayOfZerosIntoBytes(benchmark::State& state) {
  const std::string text = R"({"id":"x","data":)" + zeros_array(kTextBytes) + "}";
  report(state, text, [&] { return json::from_text<bench_records::Bytes>(text).has_value(); });
}
BENCHMARK(ArrayOfZerosIntoBytes)->Iterations(1);

// Strings, which the reader decodes one at a time.
void StringsIntoList(benchmark::State& state) {
  std::string text = "[";
  while (text.size() < kTextBytes)
    text.append(R"("a fairly ordinary line of text, with an escape \u00e9 in it",)");
  text.back() = ']';
  report(state, text, [&] { return json::from_text<std::vector<std::string>>(text).has_value(); });
}
BENCHMARK(StringsIntoList)->Iterations(1);

}  // namespace
