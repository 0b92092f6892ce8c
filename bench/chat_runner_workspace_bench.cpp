// The confined file tools against plain file access in the same run.
// FsRead64KiB: fs.read of a 64 KiB file through the workspace (confined open, metadata, capped
// read, text check, JSON answer) against open + read + close of the same file by path, the two
// alternating (the reported time covers both); the counter ratio_to_raw is the goal's figure
// (at most 1.5). FsRead64KiBWalk is the same through
// the component walk used where openat2 is missing.
// FsGlob20000: fs.glob over a tree of 20,000 entries (the visit cap) against a plain readdir
// walk of the same tree.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "chat_runner/tools/confined_open.hpp"
#include "chat_runner/tools/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using tarno::chat_runner::tools::Workspace;

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarno-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string source_text(std::size_t size) {
  std::string text;
  while (text.size() < size)
    text += "fn line_" + std::to_string(text.size()) + "() -> u32 { 42 }\n";
  text.resize(size);
  return text;
}

template <class F>
double nanoseconds_per_call(int rounds, F&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) call();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

std::string plain_read(const fs::path& path) {
  std::string bytes(64 * 1024, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t filled = 0;
  for (ssize_t got; (got = ::read(fd, bytes.data() + filled, bytes.size() - filled)) > 0;)
    filled += static_cast<std::size_t>(got);
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

void read_64kib(benchmark::State& state, bool kernel) {
  BenchFolder folder;
  fs::create_directories(folder.path() / "src" / "module");
  const fs::path file = folder.path() / "src" / "module" / "lib.rs";
  write(file, source_text(64 * 1024));
  const std::vector<fs::path> roots{folder.path()};
  const auto workspace = Workspace::open(roots);
  tarno::chat_runner::tools::set_kernel_resolution(kernel);

  // The two reads alternate, so that load on the machine weighs on both alike.
  using Clock = std::chrono::steady_clock;
  Clock::duration raw{}, confined{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(plain_read(file));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(workspace.fs_read("src/module/lib.rs"));
    const auto t2 = Clock::now();
    raw += t1 - t0;
    confined += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double raw_ns = std::chrono::duration<double, std::nano>(raw).count() / iterations;
  const double ns = std::chrono::duration<double, std::nano>(confined).count() / iterations;
  tarno::chat_runner::tools::set_kernel_resolution(true);
  state.counters["raw_open_read_ns"] = raw_ns;
  state.counters["fs_read_ns"] = ns;
  state.counters["ratio_to_raw"] = ns / raw_ns;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}

void BM_FsRead64KiB(benchmark::State& state) {
  read_64kib(state, true);
}
BENCHMARK(BM_FsRead64KiB);

void BM_FsRead64KiBWalk(benchmark::State& state) {
  read_64kib(state, false);
}
BENCHMARK(BM_FsRead64KiBWalk);

std::size_t plain_walk(const fs::path& folder) {
  std::size_t entries = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++entries;
    if (entry->d_type == DT_DIR) entries += plain_walk(folder / entry->d_name);
  }
  ::closedir(dir);
  return entries;
}

void BM_FsGlob20000(benchmark::State& state) {
  // 100 folders of 199 files: 20,000 entries, 1 in 10 files matching.
  BenchFolder folder;
  for (int d = 0; d < 100; ++d) {
    const fs::path sub = folder.path() / ("pkg" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < 199; ++f) {
      const auto name = "file" + std::to_string(f) + (f % 10 == 0 ? ".rs" : ".txt");
      const int fd = ::open((sub / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      ::close(fd);
    }
  }
  const std::vector<fs::path> roots{folder.path()};
  const auto workspace = Workspace::open(roots);

  constexpr int kRounds = 20;
  std::size_t entries = 0;
  const double raw_ns = nanoseconds_per_call(kRounds, [&] { entries = plain_walk(folder.path()); });
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(workspace.fs_glob("**/*.rs"));
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["raw_readdir_walk_ns"] = raw_ns;
  state.counters["ratio_to_raw"] = ns / raw_ns;
}
BENCHMARK(BM_FsGlob20000)->Unit(benchmark::kMillisecond);

}  // namespace
