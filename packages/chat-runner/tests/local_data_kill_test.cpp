// A Station killed while it writes its capsule or retains artifacts must find at its next start
// every write that had completed, and nothing torn that passes for a valid record.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "files.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner {
namespace {

constexpr int kRounds = 200;
// Each child stops writing after this many completed writes and waits to be killed.
constexpr int kMaxWritesPerRound = 200;

// A killed process loses nothing that reached the page cache, so flushes play no part here: a
// memory-backed folder, where they cost nothing, keeps the rounds quick.
std::filesystem::path memory_folder() {
  const std::filesystem::path memory = "/dev/shm";
  return std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
}

// Runs `writer` in a child that reports each completed write as one line (short lines on a
// pipe arrive whole), kills it after a random delay and returns the lines it reported.
// The child calls `ready` once its first write is done: the first touches of memory after a
// fork are slow under sanitizers, and the kill should fall among the writes.
using Writer = std::function<void(int fd, const std::function<void()>& ready)>;
std::vector<std::string> run_and_kill(const Writer& writer, std::mt19937& random) {
  std::uniform_int_distribution<int> delay_us(0, 6000);
  int lines[2], started[2];
  EXPECT_EQ(::pipe(lines), 0);
  EXPECT_EQ(::pipe(started), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(lines[0]);
    ::close(started[0]);
    writer(lines[1], [&] {
      const char ready = 1;
      if (::write(started[1], &ready, 1) != 1) ::_exit(1);
    });
    ::pause();
    ::_exit(0);
  }
  ::close(lines[1]);
  ::close(started[1]);
  char ready = 0;
  EXPECT_EQ(::read(started[0], &ready, 1), 1);
  ::close(started[0]);
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: status " << status;
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(lines[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(lines[0]);
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void report(int fd, const std::string& line) {
  const auto text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(2);
}

TEST(LocalDataKill, KilledCapsuleWriterLosesNoCompletedToken) {
  testing::TempFolder dir(memory_folder());
  const auto state_path = dir / "state" / "station";
  const FileTokenStore store(state_path);
  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto passage = core::PassageId::new_v4();
  std::size_t completed = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      // This round starts from a capsule that one earlier write left.
      auto capsule = local_data::LocalDataCapsule::load_or_create(store, state_path);
      ASSERT_TRUE(capsule) << capsule.error().message;
      std::filesystem::remove((*capsule)->path());
    }
    const auto reported = run_and_kill(
        [&](int fd, const std::function<void()>& ready) {
          auto capsule = local_data::LocalDataCapsule::load_or_create(store, state_path);
          if (!capsule) ::_exit(3);
          for (int i = 0; i < kMaxWritesPerRound; ++i) {
            if (i == 1) ready();
            const auto value = "value " + std::to_string(round) + " " + std::to_string(i);
            auto result = (*capsule)->transform_output(
                passage, core::ActionId::new_v4(), core::DataEgressMode::Protected,
                json::Value(nlohmann::json{{"v", value}}), 1000 + i);
            if (!result) ::_exit(4);
            report(fd, result->output.tree().at("v").get<std::string>() + "\t" + value);
          }
        },
        random);

    // Opening authenticates the whole file: a torn one would fail here.
    auto reopened = local_data::LocalDataCapsule::load_or_create(store, state_path);
    ASSERT_TRUE(reopened) << reopened.error().message;
    completed += reported.size();
    for (const auto& line : reported) {
      const auto tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      auto restored = (*reopened)->detokenize_arguments(
          json::Value(nlohmann::json(line.substr(0, tab))), passage);
      ASSERT_TRUE(restored) << restored.error().message << " for " << line;
      ASSERT_EQ(restored->tree(), line.substr(tab + 1));
    }
  }
  std::cout << "completed capsule writes: " << completed << "\n";
  EXPECT_GT(completed, 0u) << "no child lived to finish a write";
}

TEST(LocalDataKill, KilledArtifactWriterLeavesOnlyWholeFiles) {
  testing::TempFolder dir(memory_folder());
  const auto store = artifacts::ArtifactStore::beside(dir / "station");
  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::size_t completed = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Pruning would remove files of this round once the folder is full; start each one empty.
    std::filesystem::remove_all(store.root());
    const auto reported = run_and_kill(
        [&](int fd, const std::function<void()>& ready) {
          for (int i = 0; i < kMaxWritesPerRound; ++i) {
            if (i == 1) ready();
            std::vector<std::uint8_t> content(16384 + i * 7);
            for (std::size_t b = 0; b < content.size(); ++b)
              content[b] = static_cast<std::uint8_t>(b * 31 + i + round);
            auto retained = store.retain({{"a.bin", "application/octet-stream", content}}, 1 << 30);
            if (!retained) ::_exit(3);
            report(fd, retained->front().content_hash.to_hex());
          }
        },
        random);

    if (!std::filesystem::exists(store.root())) {
      ASSERT_TRUE(reported.empty());
      continue;  // killed before the folder was made
    }
    // Every file under a digest name holds exactly the bytes of that digest.
    for (const auto& entry : std::filesystem::directory_iterator(store.root())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".") && name.ends_with(".tmp")) continue;
      ASSERT_EQ(core::ContentHash::digest(testing::read_file(entry.path())).to_hex(), name);
    }
    for (const auto& digest : reported)
      ASSERT_TRUE(std::filesystem::exists(store.root() / digest)) << "lost " << digest;
    completed += reported.size();
  }
  std::cout << "completed artifact writes: " << completed << "\n";
  EXPECT_GT(completed, 0u) << "no child lived to finish a write";
}

}  // namespace
}  // namespace tarno::chat_runner
