// A service process killed while it replaces its record leaves the old record or the new one:
// never a torn file, and never one that verifies after its content was changed. Readers
// meanwhile see whole records only.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "station/managed_service/secure_service_store.hpp"
#include "temp_folder.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using State = ServiceRecordState;

ServiceRecordKey test_key() {
  return ServiceRecordKey(std::array<std::uint8_t, 32>{9, 8, 7});
}

// Two records that differ in revision, state and time; the child writes them in turn.
SignedServiceRecord record_of(const core::StationId& station, std::uint32_t round, bool second) {
  ServiceRecordBody body;
  body.station_id = station;
  body.revision = 2 * round + (second ? 2 : 1);
  body.config_hash = core::ContentHash::digest("config " + std::to_string(round));
  body.state = second ? State::Running : State::Starting;
  if (second) body.pid = 1000 + round;
  body.updated_at_ms = 1'000'000 + body.revision;
  return SignedServiceRecord::sign(test_key(), body).value();
}

TEST(ServiceRecordKill, KilledWriteLeavesTheOldOrTheNewRecord) {
  constexpr std::uint32_t kRounds = 100;
  const fs::path memory = "/dev/shm";
  chat_runner::testing::TempFolder dir(fs::is_directory(memory) ? memory
                                                                : fs::temp_directory_path());
  const auto store = SecureServiceStore::open(dir / "managed-service").value();
  const auto station = core::StationId::new_v4();
  const auto path = dir / "managed-service" / record_file_name(station);

  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 3000);

  for (std::uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto first = record_of(station, round, false);
    const auto second = record_of(station, round, true);
    ASSERT_TRUE(store.write_record(first));
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      const char ready = 1;
      if (::write(started[1], &ready, 1) != 1) ::_exit(1);
      for (bool which = true;; which = !which)
        if (!store.write_record(which ? second : first)) ::_exit(1);
    }
    ::close(started[1]);
    char ready = 0;
    ASSERT_EQ(::read(started[0], &ready, 1), 1);
    ::close(started[0]);
    // Readers racing the writer see whole records too.
    const auto kill_at =
        std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us(random));
    do {
      const auto seen = store.read_record(station);
      ASSERT_TRUE(seen && *seen && (**seen == first || **seen == second))
          << (seen ? "a torn or missing record" : seen.error().text());
    } while (std::chrono::steady_clock::now() < kill_at);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: status " << status;

    const auto read = store.read_record(station);
    ASSERT_TRUE(read) << read.error().text() << ": " << read.error().source().value_or("");
    ASSERT_TRUE(read->has_value()) << "the record file is gone";
    const auto& record = **read;
    ASSERT_TRUE(record == first || record == second) << "revision " << record.body.revision;
    ASSERT_TRUE(record.verify(test_key()));

    // The same bytes cut short or with one byte changed are never accepted.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto cut = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
    EXPECT_FALSE(parse_record(bytes.substr(0, cut))) << "cut at " << cut;
    std::string changed = bytes;
    changed[cut] = static_cast<char>(changed[cut] ^ 0x01);
    // Only a change that means nothing may pass: a renamed "pid" or "error_code" member that
    // was null, since an absent optional reads as null.
    const auto parsed = parse_record(changed);
    if (parsed && parsed->verify(test_key())) {
      EXPECT_EQ(*parsed, record) << "byte " << cut << " of " << bytes;
    }
  }
}

}  // namespace
}  // namespace tarno::station::managed_service
