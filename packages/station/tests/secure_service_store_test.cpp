/*
 * Runs SecureServiceStore against real files in a temporary folder: which folders it opens, which
 * record files it reads or replaces, and how a lease keeps a second instance out and names a
 * holder that died. The folder and record cases are tables in which a row prepares a path and
 * states the expected error kind, with nullopt for success. The later tests share StoreFiles,
 * which opens the store afresh for each of them. Forked children play the competing processes;
 * they leave through _exit or a kill, so the parent's objects are not torn down twice.
 */
#include "station/managed_service/secure_service_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "station/managed_service/record_time.hpp"
#include "temp_folder.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedServiceErrorKind;
using State = ServiceRecordState;
using chat_runner::testing::TempFolder;

// Any id serves that differs from the user running the tests; chown takes the number whether or
// not such an account exists.
constexpr uid_t kOtherUser = 54321;

// The effective id is asked for, not the real one, because permission to give a file away follows
// it.
bool is_root() {
  return ::geteuid() == 0;
}

// Reports a link's own mode, not its target's. The mask drops the file type but keeps the set-id
// and sticky bits, so a comparison with 0600 also fails if one of those is set. If lstat fails,
// the failure is recorded and 0 is returned.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the mode with chmod after writing, because the mode a new file gets from ofstream depends
// on the umask. An existing file is emptied and its mode changed as well.
void put_store_file(const fs::path& path, std::string_view text, mode_t mode = 0600) {
  // The unnamed stream is flushed and closed at the end of this statement, so the bytes are in the
  // file before the mode changes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// Reads in binary so that comparisons are byte for byte. A file that can't be opened gives an
// empty string, so an empty result doesn't prove that the file exists.
std::string store_file_contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each call builds an equal key, bytes 1, 2, 3 and then zeros, so a record signed in a forked
// child verifies in the parent.
ServiceRecordKey store_test_key() {
  return ServiceRecordKey(std::array<std::uint8_t, 32>{1, 2, 3});
}

// State and pid have to agree or sign refuses the body and value() has no record to give: Running
// needs a pid and Starting may not have one. The time must not be 0.
SignedServiceRecord record_for(const core::StationId& station, State state,
                               std::optional<std::uint32_t> pid = std::nullopt,
                               std::int64_t at = 1000) {
  ServiceRecordBody body;
  body.station_id = station;
  // The text is arbitrary, as no test here compares this hash with a configuration.
  body.config_hash = core::ContentHash::digest("config");
  body.state = state;
  body.pid = pid;
  body.updated_at_ms = at;
  return SignedServiceRecord::sign(store_test_key(), body).value();
}

// Folds success into nullopt, so one optional in a table can state either outcome. For
// read_record, nullopt covers a missing record as well as one that was read.
std::optional<Kind> store_error_kind(const auto& result) {
  return result ? std::nullopt : std::optional(result.error().kind);
}

// --- The folder -------------------------------------------------------------------------

struct FolderCase {
  const char* name;
  // Prepares base/"managed-service" (or not) and returns the path to open.
  std::function<fs::path(const fs::path& base)> prepare;
  // With nullopt the folder must open, and its mode is then checked too.
  std::optional<Kind> expected;
  bool needs_root = false;
};

// Named in test listings by the case's name, not its bytes.
void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << c.name;
}

class StoreFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(StoreFolder, OpensOnlyAPrivateFolderOfThisUser) {
  const auto& c = GetParam();
  if (c.needs_root && !is_root()) GTEST_SKIP() << "changing a folder's owner needs root";
  TempFolder dir;
  // Preparation happens in the test body, after the skip, so the row that calls chown does not run
  // without root.
  const auto path = c.prepare(dir.path());
  const auto store = SecureServiceStore::open(path);
  EXPECT_EQ(store_error_kind(store), c.expected);
  // For the folder made with 0757 this is the proof of tightening: the bits 057 must be gone after
  // open. For a path with missing parents only the last folder is checked.
  if (store) {
    EXPECT_EQ(mode_of(path), 0700u);
  }
}

// Loose permission bits are repaired, but a wrong type or owner is refused. A link is accepted
// higher up in the path and refused as the last component. The case names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreFolder,
    ::testing::Values(
        FolderCase{"relative", [](const fs::path&) { return fs::path("managed-service"); },
                   Kind::UnsafeLocalFile},
        FolderCase{"root", [](const fs::path&) { return fs::path("/"); }, Kind::UnsafeLocalFile},
        FolderCase{
            "missing_with_parents",
            [](const fs::path& base) { return base / "a" / "tarno-chat" / "managed-service"; },
            std::nullopt},
        FolderCase{"open_to_others_is_tightened",
                   [](const fs::path& base) {
                     // The umask may strip bits at creation, so 0757 is set explicitly afterwards;
                     // it gives others write access.
                     fs::create_directory(base / "managed-service");
                     ::chmod((base / "managed-service").c_str(), 0757);
                     return base / "managed-service";
                   },
                   std::nullopt},
        FolderCase{"parent_through_a_link",
                   [](const fs::path& base) {
                     fs::create_directories(base / "real" / "managed-service");
                     // Only the parent is a link here: alias/managed-service leads to a real
                     // directory.
                     fs::create_directory_symlink(base / "real", base / "alias");
                     return base / "alias" / "managed-service";
                   },
                   std::nullopt},
        FolderCase{"link_to_a_private_folder",
                   [](const fs::path& base) {
                     // The target is private and belongs to this user, so it would be accepted by
                     // itself; the link is the sole reason for the refusal.
                     fs::create_directory(base / "target");
                     ::chmod((base / "target").c_str(), 0700);
                     fs::create_directory_symlink(base / "target", base / "managed-service");
                     return base / "managed-service";
                   },
                   Kind::UnsafeLocalFile},
        FolderCase{"dangling_link",
                   [](const fs::path& base) {
                     // A check that followed the link would find nothing and treat the path like
                     // the missing folder above, which is created and accepted.
                     fs::create_directory_symlink(base / "nowhere", base / "managed-service");
                     return base / "managed-service";
                   },
                   Kind::UnsafeLocalFile},
        FolderCase{"a_file",
                   [](const fs::path& base) {
                     put_store_file(base / "managed-service", "x");
                     return base / "managed-service";
                   },
                   Kind::UnsafeLocalFile},
        FolderCase{"another_users_folder",
                   [](const fs::path& base) {
                     // The mode is made private first, which leaves the owner as the one thing
                     // wrong. Root could use the folder anyway, so the refusal has to come from
                     // comparing owners.
                     fs::create_directory(base / "managed-service");
                     ::chmod((base / "managed-service").c_str(), 0700);
                     EXPECT_EQ(::chown((base / "managed-service").c_str(), kOtherUser, kOtherUser),
                               0);
                     return base / "managed-service";
                   },
                   Kind::UnsafeLocalFile, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both processes may find the parents missing and try to create them. Nothing forces the two to
// overlap, so the race is repeated, each round in a new folder because it exists only while the
// folders are absent.
TEST(StoreFolder, TwoProcessesCreatingItAtOnceBothSucceed) {
  for (int round = 0; round < 20; ++round) {
    TempFolder dir;
    const auto path = dir / "tarno-chat" / "managed-service";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(SecureServiceStore::open(path) ? 0 : 1);
    const auto mine = SecureServiceStore::open(path);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(mine) << mine.error().text();
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal counts as a
    // failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// --- The files --------------------------------------------------------------------------

class StoreFiles : public ::testing::Test {
 protected:
  // The folder doesn't exist yet, so open creates it. A fatal failure here keeps the test body
  // from running with an empty store_.
  void SetUp() override {
    folder_ = dir_ / "managed-service";
    auto store = SecureServiceStore::open(folder_);
    ASSERT_TRUE(store) << store.error().text();
    store_.emplace(std::move(*store));
  }
  fs::path record_path() const { return folder_ / record_file_name(station_); }
  fs::path lease_path() const { return folder_ / lease_file_name(station_); }

  TempFolder dir_;
  fs::path folder_;
  core::StationId station_ = core::StationId::new_v4();
  // Optional because a store is obtained from open, in SetUp. It is declared after dir_ and
  // therefore destroyed before the temporary folder.
  std::optional<SecureServiceStore> store_;
};

TEST_F(StoreFiles, WritesAPrivateRecordAndReadsItBack) {
  // A record that was never written is a successful read of nothing, not an error.
  EXPECT_EQ(store_->read_record(station_).value(), std::nullopt);
  const auto record = record_for(station_, State::Installed);
  ASSERT_TRUE(store_->write_record(record));
  EXPECT_EQ(mode_of(record_path()), 0600u);
  EXPECT_EQ(store_file_contents(record_path()), record_text(record).value());
  EXPECT_EQ(store_->read_record(station_).value(), record);

  // The new time must be later than the old one, here 2000 after 1000.
  const auto next = record.transition(store_test_key(), State::Starting, {}, {}, 2000).value();
  ASSERT_TRUE(store_->write_record(next));
  EXPECT_EQ(store_->read_record(station_).value(), next);
  // Only the record itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

struct RecordFileCase {
  const char* name;
  std::function<void(const fs::path& record, const fs::path& folder)> prepare;
  // Not optional, since each prepared file must fail to read, even one that a write may replace.
  Kind read_fails;
  std::optional<Kind> write_fails;  // none: the write replaces the file
  bool needs_root = false;
};

// Named in test listings by the case's name, not its bytes.
void PrintTo(const RecordFileCase& c, std::ostream* out) {
  *out << c.name;
}

// StoreFiles already derives from testing::Test, so the parameter comes from the interface alone;
// TestWithParam would add a second Test base.
class RecordFileChecks : public StoreFiles, public ::testing::WithParamInterface<RecordFileCase> {};

// The read comes first because a permitted write replaces the prepared file. After a refused write
// the file must be the same one, with the same mode and bytes.
TEST_P(RecordFileChecks, AreRefusedAndNeverRepaired) {
  const auto& c = GetParam();
  if (c.needs_root && !is_root()) GTEST_SKIP() << "changing a file's owner needs root";
  c.prepare(record_path(), folder_);
  struct stat before {};
  ASSERT_EQ(::lstat(record_path().c_str(), &before), 0);
  // Bytes are taken from regular files only: opening a pipe that has no writer would block the
  // test.
  const auto before_bytes = fs::is_regular_file(fs::symlink_status(record_path()))
                                ? store_file_contents(record_path())
                                : std::string();

  EXPECT_EQ(store_error_kind(store_->read_record(station_)), c.read_fails);
  const auto written = store_->write_record(record_for(station_, State::Installed));
  EXPECT_EQ(store_error_kind(written), c.write_fails);
  if (c.write_fails) {
    struct stat after {};
    ASSERT_EQ(::lstat(record_path().c_str(), &after), 0);
    // An equal inode rules out replacement by a renamed file, which equal bytes alone would not
    // show.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(store_file_contents(record_path()), before_bytes);
    }
  }
}

// Wrong mode, type or owner stops both reading and writing. A private file with broken content
// fails only the read, and a write may replace it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileChecks,
    ::testing::Values(
        RecordFileCase{"readable_by_others",
                       [](const fs::path& p, const fs::path&) { put_store_file(p, "{}", 0644); },
                       Kind::UnsafeLocalFile, Kind::UnsafeLocalFile},
        RecordFileCase{"readable_by_group",
                       [](const fs::path& p, const fs::path&) { put_store_file(p, "{}", 0640); },
                       Kind::UnsafeLocalFile, Kind::UnsafeLocalFile},
        RecordFileCase{"link_to_a_private_file",
                       [](const fs::path& p, const fs::path& folder) {
                         // The target has the right mode and owner, so being a link is what gets
                         // the path refused.
                         put_store_file(folder / "elsewhere", "{}", 0600);
                         fs::create_symlink(folder / "elsewhere", p);
                       },
                       Kind::UnsafeLocalFile, Kind::UnsafeLocalFile},
        RecordFileCase{"a_pipe",
                       [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); },
                       Kind::UnsafeLocalFile, Kind::UnsafeLocalFile},
        RecordFileCase{"another_users_file",
                       [](const fs::path& p, const fs::path&) {
                         put_store_file(p, "{}", 0600);
                         EXPECT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
                       },
                       Kind::UnsafeLocalFile, Kind::UnsafeLocalFile, true},
        RecordFileCase{"truncated",
                       [](const fs::path& p, const fs::path&) { put_store_file(p, R"({"body":{"schema)"); },
                       Kind::Json, std::nullopt},
        RecordFileCase{"empty", [](const fs::path& p, const fs::path&) { put_store_file(p, ""); }, Kind::Json,
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy is a complete, correctly signed record, so what gives it away is the station id inside
// it, compared with the one asked for.
TEST_F(StoreFiles, ARecordCopiedFromAnotherStationIsRefused) {
  const auto other = core::StationId::new_v4();
  ASSERT_TRUE(store_->write_record(record_for(other, State::Stopped)));
  fs::copy_file(folder_ / record_file_name(other), record_path());
  EXPECT_EQ(store_error_kind(store_->read_record(station_)), Kind::StationMismatch);
}

TEST_F(StoreFiles, ATemporaryFileLeftBehindDoesNotDisturbLaterWrites) {
  // The stray file carries this process's own pid, as can happen when a process id is used again.
  put_store_file(folder_ / (".service-record-" + std::to_string(::getpid()) + "-x.tmp"), "torn", 0600);
  const auto record = record_for(station_, State::Stopped);
  ASSERT_TRUE(store_->write_record(record));
  EXPECT_EQ(store_->read_record(station_).value(), record);
}

// --- The lease --------------------------------------------------------------------------

// A child that takes the lease, writes the record as running and waits to be killed.
class LeaseHolder {
 public:
  // The pipe tells the parent when the child is set up. The child must find a record already
  // stored for the station, in a state that may move to Starting.
  LeaseHolder(const SecureServiceStore& store, const core::StationId& station) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const auto me = static_cast<std::uint32_t>(::getpid());
      // Taken after the fork, so the lock belongs to a file the child opened itself and ends with
      // the child. The variable stays in scope until the kill, which keeps the lease held.
      const auto lease = store.acquire_lease(station, me, unix_time_ms().value());
      if (!lease) ::_exit(2);
      auto record = store.read_record(station).value().value();
      // Starting carries no pid and Running must name one. Each step takes its time from the
      // newest record, because a transition needs a later time than the one before. Only the
      // Running record is written.
      record =
          record.transition(store_test_key(), State::Starting, {}, {}, next_record_time(record).value())
              .value();
      record =
          record.transition(store_test_key(), State::Running, me, {}, next_record_time(record).value())
              .value();
      if (!store.write_record(record)) ::_exit(3);
      // Sent after the write, so a ready holder means that the lease is held and the Running
      // record is in place.
      const char one = 1;
      if (::write(ready[1], &one, 1) != 1) ::_exit(4);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char one = 0;
    // The parent's write end is closed before this read. Otherwise a child that exits early would
    // leave the parent waiting, instead of the read returning 0 and ready_ staying false.
    ready_ = ::read(ready[0], &one, 1) == 1;
    ::close(ready[0]);
  }
  ~LeaseHolder() {
    // The test on pid_ covers a failed fork and a child already killed, both -1; passing -1 to the
    // system's kill would signal every process this user may signal.
    if (pid_ > 0) kill();
  }
  // Waits for the child to be gone, so its files are closed and its lock is free when this
  // returns.
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool ready() const { return ready_; }
  // Read this before kill(), which sets pid_ to -1; the cast would then give 4294967295.
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_F(StoreFiles, ASecondInstanceIsRefusedWhileTheFirstHoldsTheLease) {
  // The pid and time are the caller's word: 100 and 1 go into the lease file as given.
  auto first = store_->acquire_lease(station_, 100, 1);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->previous_active_pid, std::nullopt);
  EXPECT_EQ(store_file_contents(lease_path()), R"({"station_id":")" + station_.to_string() +
                                        R"(","pid":100,"state":"active","updated_at_ms":1})");
  EXPECT_EQ(mode_of(lease_path()), 0600u);

  // Another open in this process, through another store of the same folder.
  const auto again = SecureServiceStore::open(folder_).value();
  EXPECT_EQ(store_error_kind(again.acquire_lease(station_, 101, 2)), Kind::ServiceAlreadyRunning);
  // Even the pid written in the lease is refused, so it is the lock that decides and not the
  // number.
  EXPECT_EQ(store_error_kind(store_->acquire_lease(station_, 100, 2)), Kind::ServiceAlreadyRunning);
  // Another Station's lease is its own.
  EXPECT_TRUE(store_->acquire_lease(core::StationId::new_v4(), 100, 2));

  // Another process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exit status carries the verdict: 0 means refused with exactly this kind, and success or
    // another error gives 1.
    const auto lease = store_->acquire_lease(station_, static_cast<std::uint32_t>(::getpid()), 3);
    ::_exit(!lease && lease.error().kind == Kind::ServiceAlreadyRunning ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The fork copied this descriptor, and an flock lock can outlive one closed copy. The child has
  // been waited for, so no other copy keeps the lease locked.
  first->file.reset();  // the holder ends
  EXPECT_TRUE(again.acquire_lease(station_, 101, 4));
}

TEST_F(StoreFiles, AHolderThatDiedIsThePreviousActiveProcessAndAnUncleanShutdown) {
  ASSERT_TRUE(store_->write_record(record_for(station_, State::Installed)));
  LeaseHolder holder(*store_, station_);
  ASSERT_TRUE(holder.ready());
  // While it lives, nobody else gets the lease.
  EXPECT_EQ(store_error_kind(store_->acquire_lease(station_, ::getpid(), 5)), Kind::ServiceAlreadyRunning);
  // Kept now because kill() clears the holder's pid.
  const auto dead = holder.pid();
  holder.kill();

  const auto me = static_cast<std::uint32_t>(::getpid());
  const auto lease = store_->acquire_lease(station_, me, unix_time_ms().value());
  ASSERT_TRUE(lease) << lease.error().text();
  // The lease file still says active under the dead pid although its lock is free; the two
  // together mark a holder that didn't end cleanly.
  EXPECT_EQ(lease->previous_active_pid, dead);
  EXPECT_EQ(lease->pid, me);

  // The record the dead process left says running under its id; what the next run makes of it.
  const auto left = store_->read_record(station_).value().value();
  // read_record takes no key, so checking the tag is left to the caller.
  ASSERT_TRUE(left.verify(store_test_key()));
  EXPECT_EQ(left.body.state, State::Running);
  EXPECT_EQ(left.body.pid, dead);
  // Passing nullopt clears the dead pid, and the move to Failed has to bring an error code.
  const auto failed = left.transition(store_test_key(), State::Failed, std::nullopt, "unclean_shutdown",
                                      next_record_time(left).value());
  ASSERT_TRUE(failed) << failed.error().text();
  ASSERT_TRUE(store_->write_record(*failed));
  const auto back = store_->read_record(station_).value().value();
  EXPECT_TRUE(back.verify(store_test_key()));
  EXPECT_EQ(back.body.state, State::Failed);
  EXPECT_EQ(back.body.error_code, "unclean_shutdown");
  // And from failed it starts again.
  EXPECT_TRUE(back.transition(store_test_key(), State::Starting, {}, {}, next_record_time(back).value()));
}

TEST_F(StoreFiles, AReleasedLeaseOrOneOfThisProcessNamesNoPreviousHolder) {
  // Builds the exact text of a lease file, so it serves both to plant an earlier lease and to
  // state the expected one.
  const auto lease_of = [&](std::uint32_t pid, std::string_view state, int at = 9) {
    return R"({"station_id":")" + station_.to_string() + R"(","pid":)" + std::to_string(pid) +
           R"(,"state":")" + std::string(state) + R"(","updated_at_ms":)" + std::to_string(at) +
           "}";
  };
  put_store_file(lease_path(), lease_of(77, "released"));
  // The lease is a temporary that ends with this statement, which frees the lock for the next
  // call. The file still says active afterwards, so letting go does not itself write "released".
  EXPECT_EQ(store_->acquire_lease(station_, 5, 10).value().previous_active_pid, std::nullopt);
  EXPECT_EQ(store_file_contents(lease_path()), lease_of(5, "active", 10));
  // An active entry with the caller's own pid is not reported as a previous holder.
  put_store_file(lease_path(), lease_of(5, "active"));
  EXPECT_EQ(store_->acquire_lease(station_, 5, 10).value().previous_active_pid, std::nullopt);
  // An empty lease file counts as no earlier lease, while incomplete JSON is an error in the next
  // test.
  put_store_file(lease_path(), "");
  EXPECT_EQ(store_->acquire_lease(station_, 5, 10).value().previous_active_pid, std::nullopt);
  EXPECT_EQ(store_file_contents(lease_path()), lease_of(5, "active", 10));
  put_store_file(lease_path(), lease_of(77, "active"));
  {
    // Named, unlike the leases above, so that the lock is still held while the released state is
    // written.
    auto lease = store_->acquire_lease(station_, 5, 10).value();
    EXPECT_EQ(lease.previous_active_pid, 77u);
    // A clean end writes "released" before letting go.
    ASSERT_TRUE(
        write_locked_json(lease.file.get(), LeaseRecord{station_, 5, LeaseState::Released, 11}));
  }
  EXPECT_EQ(store_file_contents(lease_path()), lease_of(5, "released", 11));
}

TEST_F(StoreFiles, AForeignOrUnreadableLeaseIsRefusedAndLeftUnlocked) {
  // Well formed but for another station. A lease reports this as UnsafeLocalFile, where a record
  // gives StationMismatch.
  put_store_file(lease_path(), R"({"station_id":")" + core::StationId::new_v4().to_string() +
                        R"(","pid":7,"state":"active","updated_at_ms":9})");
  EXPECT_EQ(store_error_kind(store_->acquire_lease(station_, 5, 10)), Kind::UnsafeLocalFile);
  // Opens the file anew, so a lock left behind by the store would conflict even within this
  // process. LOCK_NB makes it fail at once instead of waiting, and the close gives back a lock
  // just taken.
  const auto unlocked = [&] {
    const int fd = ::open(lease_path().c_str(), O_RDONLY);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  };
  EXPECT_TRUE(unlocked());
  put_store_file(lease_path(), R"({"station_id":")" + station_.to_string() + R"(","pid":7})");
  EXPECT_EQ(store_error_kind(store_->acquire_lease(station_, 5, 10)), Kind::Json);
  EXPECT_TRUE(unlocked());
  // The previous test accepts an empty lease with mode 0600, so here the mode is the cause.
  put_store_file(lease_path(), "", 0644);
  EXPECT_EQ(store_error_kind(store_->acquire_lease(station_, 5, 10)), Kind::UnsafeLocalFile);
  fs::remove(lease_path());
  // The link points at nothing, so following it while creating the lease would make "elsewhere";
  // the last check shows that this didn't happen.
  fs::create_symlink(folder_ / "elsewhere", lease_path());
  EXPECT_EQ(store_error_kind(store_->acquire_lease(station_, 5, 10)), Kind::UnsafeLocalFile);
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

}  // namespace
}  // namespace tarno::station::managed_service
