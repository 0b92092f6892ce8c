#include "chat_runner/station_state/terminal_result_cache.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "chat_runner/credentials/private_file.hpp"
#include "files.hpp"
#include "json/write.hpp"
#include "syscall_faults.hpp"
#include "temp_folder.hpp"
#include "terminal_cache_fixture.hpp"

namespace tarno::chat_runner::station_state {
namespace {

namespace fs = std::filesystem;
using testing::envelope_for;
using testing::result_for;
constexpr std::int64_t kNow = testing::af::kNow;

std::string error_of(const auto& result) {
  return result ? std::string("ok") : result.error().message;
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> out;
  std::istringstream in(testing::read_file(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The record line of `entry` under `key`, as the cache writes it.
std::string line_of(const std::string& key, const TerminalCacheEntry& entry) {
  return record_line(json::to_text(TerminalCacheRecord{key, entry}).value());
}

TerminalCacheEntry reservation_of(const core::ActionEnvelope& envelope, std::int64_t now) {
  return {now, envelope.action_hash, envelope.action.intent.expires_at_ms, std::nullopt};
}

class TerminalResultCacheTest : public ::testing::Test {
 protected:
  TerminalResultCache load(TerminalCacheLimits limits = {}) const {
    auto loaded = TerminalResultCache::load(state_path(), limits);
    EXPECT_TRUE(loaded) << loaded.error().message;
    return std::move(loaded.value());
  }
  fs::path state_path() const { return dir / "state" / "runner-token"; }
  fs::path file() const { return dir / "state" / "runner-token.terminal-results"; }
  fs::path journal(int n) const {
    return dir / "state" / ("runner-token.terminal-results.journal." + std::to_string(n));
  }
  // Seeds the cache with a file of the earlier, whole-file form.
  void write_old_file(const TerminalCacheFile& content) const {
    ASSERT_TRUE(persist_private_file(file(), json::to_text(content).value()));
  }
  // Every file of the state folder by name, with its content.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> out;
    for (const auto& item : fs::directory_iterator(dir / "state"))
      out.emplace(item.path().filename().string(), testing::read_file(item.path()));
    return out;
  }
  std::vector<int> journal_numbers() const {
    std::vector<int> out;
    const std::string prefix = "runner-token.terminal-results.journal.";
    for (const auto& [name, content] : folder())
      if (name.starts_with(prefix)) out.push_back(std::stoi(name.substr(prefix.size())));
    std::ranges::sort(out);
    return out;
  }
  testing::TempFolder dir;
};

TEST_F(TerminalResultCacheTest, EachChangeIsOneJournalRecordAndRestartKeepsResults) {
  auto cache = load();
  EXPECT_FALSE(fs::exists(dir / "state"));
  const auto a = envelope_for("a"), b = envelope_for("b", 1);
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Reserved{}));
  EXPECT_EQ(testing::mode_of(journal(1)), 0600u);
  EXPECT_EQ(testing::mode_of(journal(1).parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(file()));
  const auto result = result_for(a);
  ASSERT_TRUE(cache.insert("a", a, result, kNow + 5)) << "insert";
  EXPECT_EQ(cache.begin("b", b, kNow + 6).value(), BeginOutcome(Reserved{}));

  const auto lines = lines_of(journal(1));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0] + "\n", header_line({TerminalFileHeader::kVersion, 1}));
  EXPECT_EQ(lines[0].substr(9), R"({"version":3,"journal":1})");
  EXPECT_EQ(lines[1] + "\n", line_of("a", reservation_of(a, kNow)));
  EXPECT_EQ(lines[2] + "\n",
            line_of("a", {kNow + 5, a.action_hash, a.action.intent.expires_at_ms, result}));
  EXPECT_EQ(lines[3] + "\n", line_of("b", reservation_of(b, kNow + 6)));

  auto restarted = load();
  EXPECT_EQ(restarted.snapshot().value(), cache.snapshot().value());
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
  const auto after_insert = cache.snapshot().value();
  const auto written = fs::file_size(journal(1));
  ASSERT_TRUE(cache.insert("a", a, result, kNow + 1));  // identical: nothing written
  EXPECT_EQ(cache.snapshot().value(), after_insert);
  EXPECT_EQ(error_of(cache.insert("a", a, result_for(a, R"({"lines":3})"), kNow)),
            "idempotency key already has a different terminal result");
  EXPECT_EQ(cache.begin("a", a, kNow + 2).value(), BeginOutcome(Replay{result}));
  EXPECT_EQ(fs::file_size(journal(1)), written);
  EXPECT_EQ(load().snapshot().value(), after_insert);

  // Absent to finished without a reservation.
  const auto c = envelope_for("c", 2);
  ASSERT_TRUE(cache.insert("c", c, result_for(c), kNow));
  EXPECT_EQ(cache.begin("c", c, kNow).value(), BeginOutcome(Replay{result_for(c)}));
}

// Restores the file size limit and the SIGXFSZ disposition at the end of a test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(TerminalResultCacheTest, AFailedWriteIsCutOffAndLeavesMemoryAsItWas) {
  auto cache = load();
  const auto a = envelope_for("a");
  fs::create_directories(journal(1));  // the journal cannot be put in place
  EXPECT_NE(error_of(cache.begin("a", a, kNow)).find("persist Station terminal-result cache: "),
            std::string::npos);
  EXPECT_EQ(cache.size(), 0u);
  fs::remove(journal(1));
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Reserved{}));

  // A result the file may take only part of: the part is cut off again.
  const auto before = cache.snapshot().value();
  const auto size = fs::file_size(journal(1));
  {
    const FileSizeLimit limit(size + 40);
    EXPECT_NE(error_of(cache.insert("a", a, result_for(a), kNow)).find(
                  "persist Station terminal-result cache: cannot append to"),
              std::string::npos);
  }
  EXPECT_EQ(fs::file_size(journal(1)), size);
  EXPECT_EQ(cache.snapshot().value(), before);
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(UnknownEffect{kNow}));
  ASSERT_TRUE(cache.insert("a", a, result_for(a), kNow));
  EXPECT_EQ(load().begin("a", a, kNow).value(), BeginOutcome(Replay{result_for(a)}));
}

// A killed append leaves at most a part of its record: a reload drops it and the next record
// takes its place. A damaged record with whole ones after it is not a torn append: refused.
TEST_F(TerminalResultCacheTest, TornLastRecordIsDroppedAndDamageIsRefused) {
  const auto a = envelope_for("a"), b = envelope_for("b", 1);
  std::uintmax_t whole = 0, with_b = 0;
  {
    auto cache = load();
    ASSERT_TRUE(cache.begin("a", a, kNow));
    ASSERT_TRUE(cache.insert("a", a, result_for(a), kNow));
    whole = fs::file_size(journal(1));
    ASSERT_TRUE(cache.begin("b", b, kNow));
    with_b = fs::file_size(journal(1));
  }
  const auto content = testing::read_file(journal(1));
  const std::pair<std::string, std::string> torn[] = {
      {"half a record", content.substr(0, whole + (with_b - whole) / 2)},
      {"all but its newline", content.substr(0, with_b - 1)},
      {"its checksum only", content.substr(0, whole + 8)},
      {"zeros after it", content.substr(0, whole) + std::string(300, '\0')},
  };
  for (const auto& [name, text] : torn) {
    SCOPED_TRACE(name);
    testing::write_file(journal(1), text);
    auto cache = load();
    EXPECT_EQ(fs::file_size(journal(1)), whole);
    EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Replay{result_for(a)}));
    EXPECT_EQ(cache.begin("b", b, kNow + 1).value(), BeginOutcome(Reserved{}));
    EXPECT_EQ(load().begin("b", b, kNow).value(), BeginOutcome(UnknownEffect{kNow + 1}));
  }

  // A whole record (its newline there) that fails its checksum is damage wherever it stands,
  // the last one too: refused, and the file left as it was.
  const std::pair<std::string, std::uint64_t> damage[] = {
      {"a's reservation, whole records after it", content.find('\n') + 1},
      {"b's reservation, the last record", whole},
  };
  for (const auto& [name, at] : damage) {
    SCOPED_TRACE(name);
    auto damaged = content;
    damaged[at + 20] ^= 1;
    testing::write_file(journal(1), damaged);
    const auto refused = TerminalResultCache::load(state_path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "read Station terminal-result cache: damaged record at byte " + std::to_string(at) +
                  " of " + journal(1).string());
    EXPECT_EQ(testing::read_file(journal(1)), damaged);
  }

  // A replay reads its result from disk, and checks it there.
  testing::write_file(journal(1), content);
  auto cache = load();
  auto changed = content;
  changed[whole - 30] ^= 1;
  testing::write_file(journal(1), changed);
  EXPECT_TRUE(error_of(cache.begin("a", a, kNow)).starts_with(
      "read Station terminal-result cache: damaged record at byte "));
}

// A read-only action's reservation may still be unflushed when the machine stops, and a new
// journal may have been begun meanwhile: a torn end followed only by journals without records
// is dropped too. Followed by a record, it is damage.
TEST_F(TerminalResultCacheTest, TornEndBeforeAnEmptyNewerJournalIsDropped) {
  const auto a = envelope_for("a"), b = envelope_for("b", 1), c = envelope_for("c", 2);
  std::uintmax_t whole = 0;
  {
    auto cache = load();
    ASSERT_TRUE(cache.begin("a", a, kNow));
    ASSERT_TRUE(cache.insert("a", a, result_for(a), kNow));
    whole = fs::file_size(journal(1));
    ASSERT_TRUE(cache.begin("b", b, kNow));
  }
  const auto content = testing::read_file(journal(1));
  const auto torn = content.substr(0, whole + (content.size() - whole) / 2);
  testing::write_file(journal(1), torn);
  testing::write_file(journal(2), header_line({TerminalFileHeader::kVersion, 2}));
  {
    auto cache = load();
    EXPECT_EQ(fs::file_size(journal(1)), whole);
    EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Replay{result_for(a)}));
    EXPECT_EQ(cache.begin("c", c, kNow + 2).value(), BeginOutcome(Reserved{}));
  }
  EXPECT_EQ(load().begin("c", c, kNow).value(), BeginOutcome(UnknownEffect{kNow + 2}));

  testing::write_file(journal(1), torn);
  const auto refused = TerminalResultCache::load(state_path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "read Station terminal-result cache: damaged record at byte " +
                                         std::to_string(whole) + " of " + journal(1).string());
  EXPECT_EQ(testing::read_file(journal(1)), torn);
}

// The snapshot's header says which journals it leaves out; it is checked like every record,
// and the journal numbers must agree with it and with each other. Anything else is damage: the
// file is named and nothing is removed, since removing would lose what the journals hold.
TEST_F(TerminalResultCacheTest, HeaderAndJournalNumbersAreCheckedBeforeAnythingIsRemoved) {
  const TerminalCacheLimits keep{std::uint64_t{1} << 30, std::uint64_t{1} << 40};
  const auto a = envelope_for("a"), b = envelope_for("b", 1), c = envelope_for("c", 2);
  std::string journal_one;
  {
    auto cache = load(keep);
    ASSERT_TRUE(cache.insert("a", a, result_for(a), kNow));
    ASSERT_TRUE(cache.insert("b", b, result_for(b), kNow));
    journal_one = testing::read_file(journal(1));
    ASSERT_TRUE(cache.compact());  // the snapshot names journal 2
    ASSERT_TRUE(cache.insert("c", c, result_for(c), kNow));
  }
  const auto snapshot = testing::read_file(file());
  const auto journal_two = testing::read_file(journal(2));
  const auto named = [&](std::uint64_t n) {
    return header_line({TerminalFileHeader::kVersion, n}) +
           snapshot.substr(snapshot.find('\n') + 1);
  };
  const auto numbered = [&](std::uint64_t n) {
    return header_line({TerminalFileHeader::kVersion, n}) +
           journal_two.substr(journal_two.find('\n') + 1);
  };
  auto flipped = snapshot;
  flipped[snapshot.find("\"journal\":") + 10] ^= 4;  // "journal":2 read as 6

  const std::string snapshot_name = file().filename().string();
  const auto journal_name = [&](int n) { return journal(n).filename().string(); };
  const std::string context = "read Station terminal-result cache: ";
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string error;
  };
  const Case cases[] = {
      {"a flipped bit in the snapshot's header",
       {{snapshot_name, flipped}, {journal_name(2), journal_two}},
       context + "damaged record at byte 0 of " + file().string()},
      {"a snapshot naming a journal past those present",
       {{snapshot_name, named(6)}, {journal_name(2), journal_two}},
       context + file().string() + " names journal 6, past the journals present"},
      {"a gap among the journals the snapshot leaves out",
       {{snapshot_name, snapshot}, {journal_name(2), journal_two}, {journal_name(4), numbered(4)}},
       context + journal(3).string() + " is missing"},
      {"a gap below the journal the snapshot names",
       {{snapshot_name, named(3)}, {journal_name(1), journal_one}, {journal_name(3), numbered(3)}},
       context + journal(2).string() + " is missing"},
  };
  for (const auto& [name, files, error] : cases) {
    SCOPED_TRACE(name);
    for (const auto& [old, content] : folder()) fs::remove(dir / "state" / old);
    for (const auto& [file_name, content] : files)
      testing::write_file(dir / "state" / file_name, content);
    const auto refused = TerminalResultCache::load(state_path(), keep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, error);
    EXPECT_EQ(folder(), files);
  }

  // A journal already folded, left by a Station stopped before it removed it: removed now.
  for (const auto& [old, content] : folder()) fs::remove(dir / "state" / old);
  testing::write_file(file(), snapshot);
  testing::write_file(journal(1), journal_one);
  testing::write_file(journal(2), journal_two);
  auto cache = load(keep);
  EXPECT_EQ(journal_numbers(), std::vector<int>{2});
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(Replay{result_for(a)}));
  EXPECT_EQ(cache.begin("c", c, kNow).value(), BeginOutcome(Replay{result_for(c)}));
}

// Nothing the cache writes is longer than kMaxRecordBytes, and a killed append leaves less than
// it wrote: a longer line, whatever ends it, is damage, found without reading past the limit.
// A file of the earlier whole-file form is read whole, so it is taken up to the cache's budget.
TEST_F(TerminalResultCacheTest, LinesLongerThanAnyRecordAreRefusedUnread) {
  const auto a = envelope_for("a");
  {
    auto cache = load();
    ASSERT_TRUE(cache.insert("a", a, result_for(a), kNow));
  }
  const auto size = fs::file_size(journal(1));
  const auto longer = size + 2 * kMaxRecordBytes;  // sparse: zeros that take no disk
  for (const bool newline : {false, true}) {
    SCOPED_TRACE(newline ? "a line ended by a newline" : "a line at the end of the file");
    fs::resize_file(journal(1), size);
    fs::resize_file(journal(1), longer);
    if (newline) std::ofstream(journal(1), std::ios::app) << '\n';
    const auto refused = TerminalResultCache::load(state_path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "read Station terminal-result cache: the line at byte " +
                                           std::to_string(size) + " of " + journal(1).string() +
                                           " is longer than " + std::to_string(kMaxRecordBytes) +
                                           " bytes");
    EXPECT_EQ(fs::file_size(journal(1)), longer + (newline ? 1 : 0));
  }

  fs::remove(journal(1));
  TerminalCacheFile old;
  old.entries["a"] = reservation_of(a, kNow);
  const TerminalCacheLimits small{16 << 10, 1 << 20};
  ASSERT_TRUE(
      persist_private_file(file(), json::to_text(old).value() + std::string(16 << 10, ' ')));
  const auto refused = TerminalResultCache::load(state_path(), small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "read Station terminal-result cache: cannot read " +
                                         file().string() + ": larger than 16384 bytes");
  ASSERT_TRUE(persist_private_file(file(), json::to_text(old).value()));
  EXPECT_EQ(TerminalResultCache::load(state_path(), small).value().size(), 1u);
}

// A Station killed while it folds, again and again, leaves a temporary snapshot and a begun
// journal each time. Each start removes the temporary files of the cache's own naming (and no
// other) and folds the journals once they outgrow the snapshot, so the files stay few.
TEST_F(TerminalResultCacheTest, LoadRemovesItsTemporariesAndFoldsOutgrownJournals) {
  const TerminalCacheLimits keep{std::uint64_t{1} << 30, std::uint64_t{1} << 40};
  const TerminalCacheLimits fold{std::uint64_t{1} << 30, 1 << 10};
  std::vector<core::ActionEnvelope> envelopes;
  for (int i = 0; i < 20; ++i) envelopes.push_back(envelope_for("k" + std::to_string(i), i));
  {
    auto cache = load(keep);
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(cache.insert(envelopes[i].action.intent.idempotency_key, envelopes[i],
                               result_for(envelopes[i]), kNow));
  }
  const auto all = load(keep).snapshot().value();
  // What a fold killed after it began journal 2 and while it wrote the snapshot leaves.
  testing::write_file(journal(2), header_line({TerminalFileHeader::kVersion, 2}));
  const std::string hex(32, 'a');
  const std::vector<std::string> own = {".runner-token.terminal-results." + hex + ".tmp",
                                        ".runner-token.terminal-results.journal.3." + hex + ".tmp"};
  const std::vector<std::string> others = {".runner-token.device-key." + hex + ".tmp",
                                           ".runner-token.terminal-results.notes.tmp",
                                           "runner-token.terminal-results." + hex + ".tmp"};
  for (const auto& name : own) testing::write_file(dir / "state" / name, "partial");
  for (const auto& name : others) testing::write_file(dir / "state" / name, "not the cache's");

  {
    auto cache = load(fold);
    for (const auto& name : own) EXPECT_FALSE(fs::exists(dir / "state" / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(fs::exists(dir / "state" / name)) << name;
    // Folded into the snapshot, which leaves out the empty journal 2 it had begun.
    EXPECT_EQ(journal_numbers(), std::vector<int>{2});
    const auto lines = lines_of(file());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(read_header(lines.front()).value().journal, 2u);
    EXPECT_EQ(cache.snapshot().value(), all);
  }
  // Journals with records in the last one: a new journal is begun for what comes next.
  {
    auto cache = load(keep);
    for (int i = 6; i < 20; ++i)
      ASSERT_TRUE(cache.insert(envelopes[i].action.intent.idempotency_key, envelopes[i],
                               result_for(envelopes[i]), kNow));
  }
  const auto more = load(keep).snapshot().value();
  auto cache = load(fold);
  EXPECT_EQ(journal_numbers(), std::vector<int>{3});
  EXPECT_EQ(cache.snapshot().value(), more);
  EXPECT_EQ(more.entries.size(), 20u);
}

// A may-change action's reservation is flushed before the action runs, so a Station that loses
// power meanwhile still finds it. A read-only action's is flushed with its result: lost before
// that, the key is absent again, no result of it was sent, and a read run again changes nothing.
TEST_F(TerminalResultCacheTest, AReadOnlyReservationIsFlushedWithItsResult) {
  auto cache = load();
  const auto first = envelope_for("first", 9);
  ASSERT_TRUE(cache.insert("first", first, result_for(first), kNow));  // the journal exists
  files::testing::SyscallFaults faults;
  const auto journal_flushes = [&] { return std::ranges::count(faults.flushed(), journal(1)); };
  struct Case {
    const char* name;
    core::EffectExpectation effect;
    std::ptrdiff_t on_reservation, with_result;
  };
  for (const auto& [name, effect, on_reservation, with_result] : {
           Case{"read only", core::EffectExpectation::ReadOnly, 0, 1},
           Case{"may change", core::EffectExpectation::MayMutate, 1, 1},
       }) {
    SCOPED_TRACE(name);
    const auto envelope = envelope_for(name, 1, testing::af::kIssued, effect);
    const auto before = journal_flushes();
    ASSERT_TRUE(cache.begin(name, envelope, kNow));
    EXPECT_EQ(journal_flushes() - before, on_reservation);
    ASSERT_TRUE(cache.insert(name, envelope, result_for(envelope), kNow));
    EXPECT_EQ(journal_flushes() - before, on_reservation + with_result);
  }
}

// Nothing older: every entry fits in a budget of its own records plus `room` bytes.
std::uint64_t budget_for(const TerminalCacheFile& seeded, std::uint64_t room) {
  std::uint64_t bytes = room;
  for (const auto& [key, entry] : seeded.entries) bytes += line_of(key, entry).size();
  return bytes;
}

TEST_F(TerminalResultCacheTest, DiskBudgetRemovesExpiredEntriesOldestFirstThenRefuses) {
  // Keys and times of one length, so every reservation's record is as long as every seed's.
  TerminalCacheFile seeded;
  for (int i = 0; i < 5; ++i)
    seeded.entries["l" + std::to_string(i)] = {kNow, testing::hash_of("x"), kNow + 1, std::nullopt};
  seeded.entries["e1"] = {kNow - 20, testing::hash_of("x"), kNow - 10, std::nullopt};
  seeded.entries["e2"] = {kNow - 20, testing::hash_of("x"), kNow - 5, std::nullopt};
  write_old_file(seeded);
  const auto n1 = envelope_for("n1", 1), n2 = envelope_for("n2", 2), n3 = envelope_for("n3", 3);
  const auto reservation = line_of("n1", reservation_of(n1, kNow)).size();
  ASSERT_EQ(reservation, line_of("e1", seeded.entries["e1"]).size());
  // One byte short of room for one more record.
  const TerminalCacheLimits limits{budget_for(seeded, reservation) - 1, 1 << 20};
  auto cache = load(limits);

  // The oldest expired entry makes room, and nothing else goes.
  EXPECT_EQ(cache.begin("n1", n1, kNow).value(), BeginOutcome(Reserved{}));
  auto kept = cache.snapshot().value();
  EXPECT_FALSE(kept.entries.contains("e1"));
  EXPECT_TRUE(kept.entries.contains("e2"));
  EXPECT_EQ(cache.begin("n2", n2, kNow).value(), BeginOutcome(Reserved{}));
  EXPECT_FALSE(cache.snapshot().value().entries.contains("e2"));

  // Nothing past its expiry is left: the budget is truly spent.
  const auto size = fs::file_size(journal(1));
  EXPECT_EQ(error_of(cache.begin("n3", n3, kNow)),
            "Station terminal-result cache is full of retained action evidence");
  EXPECT_EQ(error_of(cache.insert("n1", n1, result_for(n1), kNow)),
            "Station terminal-result cache capacity exceeded");
  EXPECT_EQ(fs::file_size(journal(1)), size);
  EXPECT_EQ(cache.size(), 7u);

  // The removals were journalled with the reservations.
  EXPECT_EQ(load(limits).snapshot().value(), cache.snapshot().value());
}

TEST_F(TerminalResultCacheTest, EntriesAreKeptSevenDaysPastExpiryAndABusyStationHasRoom) {
  TerminalCacheFile seeded;
  // More than the 4096 entries a whole-file cache took.
  for (int i = 0; i < 5000; ++i)
    seeded.entries["k" + std::to_string(i)] = {kNow, testing::hash_of("x"), kNow + 1, std::nullopt};
  // An old entry without action_hash, expiry or result: it blocks its key until it expires.
  seeded.entries["old"] = {kNow - kTerminalRetentionMs - 1, std::nullopt, std::nullopt, std::nullopt};
  seeded.entries["expired"] = {kNow, testing::hash_of("x"), kNow - kTerminalRetentionMs, std::nullopt};
  write_old_file(seeded);
  auto cache = load();
  const auto old = envelope_for("old");
  EXPECT_EQ(error_of(cache.begin("old", old, kNow - 2)),
            "idempotency key was reused for different action content");
  EXPECT_EQ(error_of(cache.insert("old", old, result_for(old), kNow)),
            "idempotency key already belongs to different action content");
  // At the boundary both are still retained; a moment later a new reservation sweeps them,
  // although there is room.
  const auto n = envelope_for("new"), m = envelope_for("newer", 1);
  EXPECT_EQ(cache.begin("new", n, kNow - 1).value(), BeginOutcome(Reserved{}));
  EXPECT_EQ(cache.size(), 5003u);
  EXPECT_EQ(cache.begin("newer", m, kNow + 1).value(), BeginOutcome(Reserved{}));
  EXPECT_EQ(cache.size(), 5002u);
  EXPECT_EQ(cache.begin("old", old, kNow + 1).value(), BeginOutcome(Reserved{}));
  EXPECT_EQ(load().size(), 5003u);
}

TEST_F(TerminalResultCacheTest, FileVersionsAndForm) {
  const auto a = envelope_for("a");
  const std::string entry =
      R"({"expires_at_ms":1700000600000,"stored_at_ms":1,"unknown":true,"action_hash":")" +
      a.action_hash.to_hex() + R"("})";
  ASSERT_TRUE(persist_private_file(
      file(), R"({"version":1,"entries":{"a":)" + entry + R"(,"a":)" + entry + "}}"));
  auto cache = load();
  // Read once and replaced by a snapshot of the same entries, its journals to follow.
  const auto a_line = line_of("a", {1, a.action_hash, 1700000600000, std::nullopt});
  const auto header = header_line({TerminalFileHeader::kVersion, 1});
  EXPECT_EQ(lines_of(file()), (std::vector<std::string>{header.substr(0, header.size() - 1),
                                                        a_line.substr(0, a_line.size() - 1)}));
  EXPECT_EQ(testing::mode_of(file()), 0600u);
  EXPECT_EQ(cache.begin("a", a, kNow).value(), BeginOutcome(UnknownEffect{1}));
  const auto b = envelope_for("b", 1);
  ASSERT_TRUE(cache.begin("b", b, kNow));
  EXPECT_EQ(lines_of(journal(1)).back().substr(9),
            R"({"key":"b","entry":{"stored_at_ms":1700000000000,"action_hash":")" +
                b.action_hash.to_hex() + R"(","expires_at_ms":1700000600000}})");
  EXPECT_EQ(load().snapshot().value(), cache.snapshot().value());

  const std::pair<std::string, std::string> bad[] = {
      {R"({"version":3,"entries":{}})", "unsupported Station terminal-result cache version"},
      {"{\"version\":4,\"journal\":1}\n", "unsupported Station terminal-result cache version"},
      {R"({"version":2})", "read Station terminal-result cache: "},
      {R"({"version":2,"entries":{"a":{"action_hash":null}}})",
       "read Station terminal-result cache: "},
      {R"({"version":2,"version":2,"entries":{}})", "read Station terminal-result cache: "},
      {R"({"version":2,"entries":[]})", "read Station terminal-result cache: "},
      {R"({"version":2,"entries":{"a":7}})", "struct TerminalCacheEntry"},
      {R"([2])", "read Station terminal-result cache: "},
      {"{", "read Station terminal-result cache: "},
      {"{\"version\":3,\"journal\":1}\n{\"key\":\"a\"}\n", "read Station terminal-result cache: damaged record at byte 26"},
  };
  for (const auto& [content, expected] : bad) {
    ASSERT_TRUE(persist_private_file(file(), content));
    const auto loaded = TerminalResultCache::load(state_path());
    ASSERT_FALSE(loaded.has_value()) << content;
    EXPECT_NE(loaded.error().message.find(expected), std::string::npos)
        << content << " -> " << loaded.error().message;
  }
}

TEST_F(TerminalResultCacheTest, CompactionFoldsTheJournalsWhileChangesGoOn) {
  const TerminalCacheLimits limits{std::uint64_t{1} << 30, 4 << 10};
  auto cache = load(limits);
  std::vector<core::ActionEnvelope> envelopes;
  for (int i = 0; i < 60; ++i) envelopes.push_back(envelope_for("k" + std::to_string(i), i));
  const auto change = [&](int i) {
    const auto key = "k" + std::to_string(i);
    ASSERT_TRUE(cache.begin(key, envelopes[i], kNow + i));
    if (i % 3 != 0) {
      ASSERT_TRUE(cache.insert(key, envelopes[i], result_for(envelopes[i]), kNow + i));
    }
  };
  for (int i = 0; i < 20; ++i) change(i);
  // Folded in the background and here, while changes go on.
  std::thread folding([&] {
    for (int round = 0; round < 5; ++round) EXPECT_TRUE(cache.compact());
  });
  for (int i = 20; i < 60; ++i) change(i);
  folding.join();
  ASSERT_TRUE(cache.compact());

  EXPECT_EQ(lines_of(file()).size(), 61u);  // the header and every entry
  const auto header = read_header(lines_of(file()).front()).value();
  std::vector<fs::path> journals;
  for (const auto& item : fs::directory_iterator(dir / "state"))
    if (item.path().filename().native().find(".journal.") != std::string::npos)
      journals.push_back(item.path());
  EXPECT_EQ(journals, (std::vector<fs::path>{journal(static_cast<int>(header.journal))}));
  EXPECT_EQ(testing::temporary_files(dir / "state"), std::vector<std::string>{});

  const auto all = cache.snapshot().value();
  ASSERT_EQ(all.entries.size(), 60u);
  EXPECT_EQ(load(limits).snapshot().value(), all);
  for (int i = 0; i < 60; ++i) {
    const auto key = "k" + std::to_string(i);
    if (i % 3 == 0)
      EXPECT_EQ(cache.begin(key, envelopes[i], kNow).value(), BeginOutcome(UnknownEffect{kNow + i}));
    else
      EXPECT_EQ(cache.begin(key, envelopes[i], kNow).value(),
                BeginOutcome(Replay{result_for(envelopes[i])}));
  }
}

TEST(TerminalResultCachePath, StemFromTheStateFile) {
  testing::TempFolder dir;
  EXPECT_EQ(TerminalResultCache::load(dir / "x" / "..").value().path(),
            dir / "x" / ".." / "station.terminal-results");
}

}  // namespace
}  // namespace tarno::chat_runner::station_state
