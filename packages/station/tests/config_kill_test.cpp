// An owner's configuration survives a desktop killed while it saves: the next start reads the
// old record or the new one, never a torn, empty or unreadable file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "station/config/config_file.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

LocalConfig config_of(std::uint32_t round, std::uint64_t which) {
  LocalConfig config;
  config.station_name = "round " + std::to_string(round);
  config.config_revision = which;
  // Large enough that a write takes more than one system call's worth of page.
  for (int i = 0; i < 64; ++i) config.shared_user_ids.push_back(std::string(100, 'a' + i % 26));
  return config;
}

TEST(ConfigKill, KilledSaveLeavesTheOldOrTheNewRecord) {
  constexpr std::uint32_t kRounds = 200;
  // A killed process loses nothing that reached the page cache: a memory-backed folder keeps
  // the flushes cheap.
  const std::filesystem::path memory = "/dev/shm";
  chat_runner::testing::TempFolder dir(
      std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path());
  const auto folder = dir / "tarno-chat";

  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 2000);

  for (std::uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(save_config(folder, config_of(round, 0)));
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      const char ready = 1;
      if (::write(started[1], &ready, 1) != 1) ::_exit(1);
      for (std::uint64_t which = 1;; which = which == 1 ? 2 : 1)
        if (!save_config(folder, config_of(round, which))) ::_exit(1);
    }
    ::close(started[1]);
    char ready = 0;
    ASSERT_EQ(::read(started[0], &ready, 1), 1);
    ::close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: status " << status;

    const auto loaded = load_config(folder);
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_EQ(loaded->station_name, "round " + std::to_string(round))
        << "the file is missing, empty or from another round";
    ASSERT_LE(loaded->config_revision, 2u);
    ASSERT_EQ(*loaded, config_of(round, loaded->config_revision));
  }
}

}  // namespace
}  // namespace tarno::station
