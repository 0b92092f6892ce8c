// A Station killed while it writes a credential must find, at its next start, either the old
// value or the new one: never a torn file, never nothing (which would make it create a new key
// and lose the old identity).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <random>
#include <thread>

#include "chat_runner/credentials/file_token_store.hpp"
#include "kill_zygote.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner {
namespace {

CredentialKey key_of(std::uint32_t round, std::uint8_t which) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(round >> (8 * i));
  bytes[4] = which;
  return CredentialKey(bytes);
}

TEST(CredentialKill, KilledWriterLeavesTheOldOrTheNewValue) {
  constexpr std::uint32_t kRounds = 200;
  // A killed process loses nothing that reached the page cache, so flushes to the disk play no
  // part here: a memory-backed folder, where they cost nothing, keeps 200 rounds quick.
  const std::filesystem::path memory = "/dev/shm";
  testing::TempFolder dir(
      std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path());
  const FileTokenStore store(dir / "state" / "runner-token");

  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 1000);

  // The child writes two new values in turn until it dies.
  testing::KillZygote zygote([&](std::uint32_t round, int started) {
    const char ready = 1;
    if (::write(started, &ready, 1) != 1) ::_exit(1);
    for (std::uint8_t which = 1;; which = which == 1 ? 2 : 1)
      if (!store.store_device_key(key_of(round, which))) ::_exit(1);
  });
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // This round's old value.
    ASSERT_TRUE(store.store_device_key(key_of(round, 0)));
    const auto child = zygote.start(round);
    ASSERT_TRUE(child) << child.error();
    char ready = 0;
    ASSERT_EQ(::read(child->reports, &ready, 1), 1);
    ::close(child->reports);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child->pid, SIGKILL);
    const auto status = zygote.reap(child->pid);
    ASSERT_TRUE(status) << status.error();
    ASSERT_TRUE(WIFSIGNALED(*status)) << "the writer failed on its own: status " << *status;

    const auto loaded = store.load_device_key();
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(*loaded) << "the key file is missing or empty";
    const bool old_or_new = **loaded == key_of(round, 0) || **loaded == key_of(round, 1) ||
                            **loaded == key_of(round, 2);
    ASSERT_TRUE(old_or_new) << "the key file holds another value";
  }
}

}  // namespace
}  // namespace tarno::chat_runner
