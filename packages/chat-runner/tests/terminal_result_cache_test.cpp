#include "chat_runner/station_v2/terminal_result_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chat_runner/tunnel/private_file.hpp"
#include "files.hpp"
#include "syscall_faults.hpp"
#include "temp_folder.hpp"
#include "terminal_cache_fixture.hpp"

namespace tarno::chat_runner::station_v2 {
namespace {

namespace fs = std::filesystem;
using testing::envelope_for;
using testing::result_for;
constexpr std::int64_t kNow = testing::af::kNow;

std::string error_of(const auto& result) {
  return result ? std::string("ok") : result.error().message;
}

class TerminalResultCacheTest : public ::testing::Test {
 protected:
  TerminalResultCache load() const { return TerminalResultCache::load(state_path()).value(); }
  fs::path state_path() const { return dir / "state" / "runner-token"; }
  fs::path file() const { return dir / "state" / "runner-token.terminal-results"; }
  testing::TempFolder dir;
};

TEST_F(TerminalResultCacheTest, FirstReservationCreatesAPrivateFileAndRestartKeepsResults) {
  auto cache = load();
  EXPECT_FALSE(fs::exists(file()));
  const auto a = envelope_for("a"), b = envelope_for("b", 1);
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Reserved{}));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const auto result = result_for(a);
  ASSERT_TRUE(cache.insert("a", a, result, kNow + 5)) << "insert";
  EXPECT_EQ(cache.begin("b", b, kNow + 6).value(), BeginOutcome(Reserved{}));

  auto restarted = load();
  EXPECT_EQ(restarted.snapshot(), cache.snapshot());
  EXPECT_EQ(restarted.begin("a", a, kNow + 10).value(), BeginOutcome(Replay{result}));
  EXPECT_EQ(restarted.begin("b", b, kNow + 10).value(), BeginOutcome(UnknownEffect{kNow + 6}));
}

TEST_F(TerminalResultCacheTest, RepeatsAndReusedKeys) {
  auto cache = load();
  const auto a = envelope_for("a"), other = envelope_for("a", 1);
  ASSERT_TRUE(cache.begin("a", a, kNow));
  EXPECT_EQ(error_of(cache.begin("a", other, kNow)),
            "idempotency key was reused for different action content");
  EXPECT_EQ(error_of(cache.begin("b", a, kNow)), "idempotency key differs from signed action");
  EXPECT_EQ(error_of(cache.insert("a", other, result_for(other), kNow)),
            "idempotency key already belongs to different action content");
  EXPECT_NE(error_of(cache.insert("a", a, result_for(other), kNow)), "ok");

  const auto result = result_for(a);
  ASSERT_TRUE(cache.insert("a", a, result, kNow));
  const auto after_insert = cache.snapshot();
  ASSERT_TRUE(cache.insert("a", a, result, kNow + 1));  // identical: nothing written
  EXPECT_EQ(cache.snapshot(), after_insert);
  EXPECT_EQ(error_of(cache.insert("a", a, result_for(a, R"({"lines":3})"), kNow)),
            "idempotency key already has a different terminal result");
  EXPECT_EQ(cache.begin("a", a, kNow + 2).value(), BeginOutcome(Replay{result}));
  EXPECT_EQ(load().snapshot(), after_insert);

  // Absent to finished without a reservation.
  const auto c = envelope_for("c", 2);
  ASSERT_TRUE(cache.insert("c", c, result_for(c), kNow));
  EXPECT_EQ(cache.begin("c", c, kNow).value(), BeginOutcome(Replay{result_for(c)}));
}

TEST_F(TerminalResultCacheTest, AFailedWriteLeavesMemoryAsItWas) {
  auto cache = load();
  const auto a = envelope_for("a");
  fs::create_directories(file());  // the rename over a folder fails
  EXPECT_NE(error_of(cache.begin("a", a, kNow)).find("persist Station terminal-result cache: "),
            std::string::npos);
  EXPECT_TRUE(cache.snapshot().entries.empty());
  fs::remove(file());
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Reserved{}));
}

// A folder flush that fails after the rename is still a failed write, but the file holds the
// new content: the memory follows the file, so a repeat of the key sees what a restart would.
TEST_F(TerminalResultCacheTest, AWriteThatReplacedTheFileIsKeptInMemoryThoughItFailed) {
  auto cache = load();
  const auto a = envelope_for("a");
  ASSERT_TRUE(cache.begin("a", a, kNow));
  const auto folder = fs::canonical(file().parent_path());
  const auto result = result_for(a);
  {
    testing::SyscallFaults faults;
    faults.fail_fsync([&](const fs::path& target) { return target == folder ? EIO : 0; });
    EXPECT_NE(error_of(cache.begin("b", envelope_for("b", 1), kNow)).find("cannot flush the folder"),
              std::string::npos);
    EXPECT_NE(error_of(cache.insert("a", a, result, kNow + 1)).find("cannot flush the folder"),
              std::string::npos);
  }
  EXPECT_EQ(cache.snapshot(), load().snapshot());
  EXPECT_EQ(cache.begin("a", a, kNow + 2).value(), BeginOutcome(Replay{result}));
  EXPECT_EQ(cache.begin("b", envelope_for("b", 1), kNow + 2).value(),
            BeginOutcome(UnknownEffect{kNow}));
}

TEST_F(TerminalResultCacheTest, CapacityAndExpiry) {
  TerminalCacheFile full;
  for (std::size_t i = 0; i < kMaxTerminalEntries; ++i) {
    // One old entry without action_hash, expiry or result: it blocks its key until it expires.
    if (i == 0) {
      full.entries["old"] = {kNow - kTerminalRetentionMs - 1, std::nullopt, std::nullopt,
                             std::nullopt};
      continue;
    }
    full.entries["k" + std::to_string(i)] = {kNow, testing::hash_of("x"), kNow + 1, std::nullopt};
  }
  ASSERT_TRUE(tunnel::persist_private_file(file(), json::to_text(full).value()));
  auto cache = load();
  const auto old = envelope_for("old");
  EXPECT_EQ(error_of(cache.begin("old", old, kNow - 2)),
            "idempotency key was reused for different action content");
  EXPECT_EQ(error_of(cache.insert("old", old, result_for(old), kNow)),
            "idempotency key already belongs to different action content");
  const auto n = envelope_for("new");
  // At the boundary the old entry is still retained, so the cache is full.
  EXPECT_EQ(error_of(cache.begin("new", n, kNow - 1)),
            "Station terminal-result cache is full of retained action evidence");
  EXPECT_EQ(cache.begin("new", n, kNow).value(), BeginOutcome(Reserved{}));
  const auto kept = cache.snapshot();
  EXPECT_FALSE(kept.entries.contains("old"));
  EXPECT_EQ(kept.entries.size(), kMaxTerminalEntries);
  const auto extra = envelope_for("extra", 3);
  EXPECT_EQ(error_of(cache.insert("extra", extra, result_for(extra), kNow)),
            "Station terminal-result cache capacity exceeded");
  EXPECT_EQ(error_of(cache.begin("extra", extra, kNow)),
            "Station terminal-result cache is full of retained action evidence");
}

TEST_F(TerminalResultCacheTest, FileVersionsAndForm) {
  const auto a = envelope_for("a");
  const std::string entry =
      R"({"expires_at_ms":1700000600000,"stored_at_ms":1,"unknown":true,"action_hash":")" +
      a.action_hash.to_hex() + R"("})";
  ASSERT_TRUE(tunnel::persist_private_file(
      file(), R"({"version":1,"entries":{"a":)" + entry + R"(,"a":)" + entry + "}}"));
  auto cache = load();
  EXPECT_EQ(cache.snapshot().version, 2);
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(UnknownEffect{1}));
  const auto b = envelope_for("b", 1);
  ASSERT_TRUE(cache.begin("b", b, kNow));
  const auto text = testing::read_file(file());
  EXPECT_TRUE(text.starts_with(R"({"version":2,"entries":{"a":{"stored_at_ms":1,"action_hash":")"))
      << text;
  EXPECT_NE(text.find(R"("b":{"stored_at_ms":1700000000000,"action_hash":")" +
                      b.action_hash.to_hex() + R"(","expires_at_ms":1700000600000})"),
            std::string::npos)
      << text;

  const std::pair<std::string, std::string> bad[] = {
      {R"({"version":3,"entries":{}})", "unsupported Station terminal-result cache version"},
      {R"({"version":2})", "read Station terminal-result cache: "},
      {R"({"version":2,"entries":{"a":{"action_hash":null}}})",
       "read Station terminal-result cache: "},
      {R"({"version":2,"version":2,"entries":{}})", "read Station terminal-result cache: "},
      {R"({"version":2,"entries":[]})", "read Station terminal-result cache: "},
      {R"({"version":2,"entries":{"a":7}})", "struct TerminalCacheEntry"},
      {R"([2])", "read Station terminal-result cache: "},
      {"{", "read Station terminal-result cache: "},
  };
  for (const auto& [content, expected] : bad) {
    ASSERT_TRUE(tunnel::persist_private_file(file(), content));
    const auto loaded = TerminalResultCache::load(state_path());
    ASSERT_FALSE(loaded.has_value()) << content;
    EXPECT_NE(loaded.error().message.find(expected), std::string::npos)
        << content << " -> " << loaded.error().message;
  }
}

TEST(TerminalResultCachePath, StemFromTheStateFile) {
  testing::TempFolder dir;
  EXPECT_EQ(TerminalResultCache::load(dir / "x" / "..").value().path(),
            dir / "x" / ".." / "station.terminal-results");
}

}  // namespace
}  // namespace tarno::chat_runner::station_v2
