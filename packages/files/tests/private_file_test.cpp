/*
 * Exercises persist_private_file and read_private_file on a real file system, with a fresh
 * TempFolder for each scenario. Contents, permission bits and leftover temporary files are checked
 * after successes and failures alike. Failures that ordinary files cannot provoke, such as a
 * refused mode change or flush, come from a SyscallFaults that lives until its scope ends. The
 * umask and the current folder belong to the whole process, so the tests that change them put them
 * back before checking results.
 */
#include "files/private_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "syscall_faults.hpp"
#include "temp_folder.hpp"

namespace tarno::files {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempFolder;
using testing::temporary_files;
using testing::write_file;

// Sets the process's file-creation mask for one scope.
struct Umask {
  mode_t old;
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
};

TEST(PersistPrivateFile, CreatesFoldersAndOwnerOnlyModesWhateverTheUmask) {
  // Under 0277 the creation mode 0600 shrinks to 0400, and only the later fchmod brings it back to
  // 0600.
  for (const mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    TempFolder dir;
    const auto path = dir / "a" / "b" / "runner-token";
    {
      const Umask umask(mask);
      ASSERT_TRUE(persist_private_file(path, "secret"));
    }
    EXPECT_EQ(read_file(path), "secret");
    EXPECT_EQ(mode_of(path), 0600);
    // Only the immediate parent is set to 0700; `a` keeps the mode it was created with, so it is
    // not checked.
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0700);
    EXPECT_TRUE(temporary_files(dir / "a" / "b").empty());
  }
}

TEST(PersistPrivateFile, ReplacesTheWholeFileAndTightensAnOpenFolder) {
  TempFolder dir;
  const auto path = dir / "state" / "runner-token";
  std::filesystem::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0755);
  // Longer than the new content, so that leftover bytes would show if the file were overwritten in
  // place.
  write_file(path, "a much longer earlier content");
  ::chmod(path.c_str(), 0644);

  ASSERT_TRUE(persist_private_file(path, "short"));
  EXPECT_EQ(read_file(path), "short");
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(mode_of(path.parent_path()), 0700);
}

TEST(PersistPrivateFile, ReplacesASymbolicLinkAndLeavesItsTargetAlone) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "elsewhere");
  const auto target = dir / "elsewhere" / "victim";
  write_file(target, "do not touch");
  ::chmod(target.c_str(), 0644);
  const auto path = dir / "runner-token";
  std::filesystem::create_symlink(target, path);

  ASSERT_TRUE(persist_private_file(path, "new"));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(read_file(target), "do not touch");
  // 0644 differs from the 0600 given to a new file, so a mode change made through the link would
  // show here.
  EXPECT_EQ(mode_of(target), 0644);
}

TEST(PersistPrivateFile, BareFileNameWritesInTheCurrentFolderWithoutChangingIt) {
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto written = persist_private_file("runner-token", "bare");
  // Restored before the assertion, which on failure would leave the test with the process still
  // inside a folder about to be removed.
  std::filesystem::current_path(previous);

  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_file(dir / "runner-token"), "bare");
  // A bare name has an empty parent path, so the step that sets a folder to 0700 is skipped.
  EXPECT_EQ(mode_of(dir.path()), 0755);
}

TEST(PersistPrivateFile, FailuresLeaveWhatWasThereAndNoTemporaryFile) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "folder-at-path");
  write_file(dir / "folder-at-path" / "inside", "kept");
  write_file(dir / "plain-file", "kept");

  struct Case {
    const char* why;
    std::filesystem::path path;
  };
  // The cases stop at different depths: the folder at the path fails at the rename, when a
  // temporary file already exists and must be removed; the plain file fails as the parent folder;
  // and ".." is refused before anything is created, `state` included.
  for (const auto& [why, path] : std::vector<Case>{
           {"a folder at the path", dir / "folder-at-path"},
           {"a file where the folder should be", dir / "plain-file" / "runner-token"},
           {"no file name", dir / "state" / ".."},
       }) {
    SCOPED_TRACE(why);
    const auto written = persist_private_file(path, "new");
    ASSERT_FALSE(written);
    // Some messages name the whole path and others only its parent; the parent's text is part of
    // both.
    EXPECT_NE(written.error().message.find(path.parent_path().string()), std::string::npos)
        << written.error().message;
  }
  EXPECT_EQ(read_file(dir / "folder-at-path" / "inside"), "kept");
  EXPECT_EQ(read_file(dir / "plain-file"), "kept");
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

// Each failure is reported for what it did: a folder whose mode cannot be set is a failed
// write that changed nothing; a folder flush that fails after the rename is a failure too (the
// rename may not last), but one that says the new content is in place, so that a caller's
// memory can follow the file.
TEST(PersistPrivateFile, AFolderModeThatCannotBeSetFailsBeforeAnyWrite) {
  TempFolder dir;
  const auto path = dir / "state" / "runner-token";
  ASSERT_TRUE(persist_private_file(path, "old"));
  testing::SyscallFaults faults;
  // The chmod hook sees the path exactly as it was passed, so it compares equal to parent_path()
  // without being resolved first.
  faults.fail_chmod([&](const std::filesystem::path& target) {
    return target == path.parent_path() ? EPERM : 0;
  });
  const auto written = persist_private_file(path, "new");
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().replaced);
  EXPECT_EQ(written.error().message, "cannot set the mode of the folder " +
                                         path.parent_path().string() + ": Operation not permitted");
  EXPECT_EQ(read_file(path), "old");
  EXPECT_TRUE(temporary_files(path.parent_path()).empty());
}

TEST(PersistPrivateFile, AFailedFolderFlushAfterTheRenameSaysTheFileWasReplaced) {
  // EINVAL stands for a file system that cannot flush folders and EIO for a flush that went wrong;
  // both must be reported.
  for (const int error : {EINVAL, EIO}) {
    SCOPED_TRACE(error);
    TempFolder dir;
    const auto path = dir / "runner-token";
    ASSERT_TRUE(persist_private_file(path, "old"));
    testing::SyscallFaults faults;
    // The flush hook gets the path from /proc with links resolved, so a temporary folder reached
    // through a link would not match in its plain form.
    const auto folder = std::filesystem::canonical(dir.path());
    // Matches the folder alone: the temporary file's own flush passes, and the rename is reached.
    faults.fail_fsync(
        [&](const std::filesystem::path& target) { return target == folder ? error : 0; });
    const auto written = persist_private_file(path, "new");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().replaced);
    EXPECT_EQ(written.error().message,
              "cannot flush the folder " + dir.path().string() + ": " + std::strerror(error));
    EXPECT_EQ(read_file(path), "new");

    // A failure before the rename leaves the old content and says so.
    faults.fail_fsync([&](const std::filesystem::path& target) {
      // Temporary names look like ".runner-token.{32 hex digits}.tmp", so this hits the file's
      // flush, which comes before the rename. It also replaces the earlier rule, so the folder is
      // no longer the one failing.
      return target.filename().string().starts_with(".runner-token.") ? EIO : 0;
    });
    const auto unflushed = persist_private_file(path, "newer");
    ASSERT_FALSE(unflushed);
    EXPECT_FALSE(unflushed.error().replaced);
    EXPECT_EQ(read_file(path), "new");
  }
}

TEST(ReadPrivateFile, OnlyAMissingFileIsAbsent) {
  TempFolder dir;
  write_file(dir / "present", "content\n");
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "plain-file", "x");
  std::filesystem::create_symlink(dir / "present", dir / "link");

  // value() throws if the result is an error, so this also shows that a missing file is not
  // reported as a failure.
  EXPECT_EQ(read_private_file(dir / "missing").value(), std::nullopt);
  EXPECT_EQ(read_private_file(dir / "present").value(), "content\n");
  // A private file is never reached through a link, and only a regular file is read.
  EXPECT_EQ(read_private_file(dir / "link").error().message,
            "cannot open " + (dir / "link").string() + ": Too many levels of symbolic links");
  // A folder can be opened for reading, so it is the file type check after the open that refuses
  // it.
  EXPECT_EQ(read_private_file(dir / "folder").error().message,
            "cannot read " + (dir / "folder").string() + ": not a regular file");
  // The system reports ENOTDIR here, not ENOENT, so the result is an error and not an absent file.
  EXPECT_EQ(read_private_file(dir / "plain-file" / "below").error().message,
            "cannot open " + (dir / "plain-file" / "below").string() + ": Not a directory");
}

TEST(ReadPrivateFile, ReadsUpToItsCapAndNeverWaitsOnAFifo) {
  TempFolder dir;
  write_file(dir / "file", "0123456789");
  // The cap is inclusive: ten bytes pass a cap of 10, and the size check refuses them at 9.
  EXPECT_EQ(read_private_file(dir / "file", 10).value(), "0123456789");
  EXPECT_EQ(read_private_file(dir / "file", 9).error().message,
            "cannot read " + (dir / "file").string() + ": larger than 9 bytes");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Runs on another thread so that an open that blocks fails the test after ten seconds instead of
  // hanging it.
  auto read = std::async(std::launch::async, [&] { return read_private_file(dir / "fifo"); });
  // On a timeout, opening the write end releases the blocked reader, so that get() below can
  // return.
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waited for a writer";
    ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC));
  }
  const auto fifo = read.get();
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message,
            "cannot read " + (dir / "fifo").string() + ": not a regular file");
}

}  // namespace
}  // namespace tarno::files
