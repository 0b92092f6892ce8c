/*
 * Checks, on real files in temporary folders, how private files are written and read back: their
 * content, their permission bits and what remains after a failure. Each test prepares a state on
 * disk, makes the call and then inspects the folder. The umask and the current folder belong to
 * the whole process, so the tests that change them restore them before looking at the files.
 */
#include "chat_runner/tunnel/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::tunnel {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempFolder;
using testing::temporary_files;
using testing::write_file;

// Sets the process's file-creation mask for one scope.
struct Umask {
  mode_t old;
  // umask() returns the mask it replaces, so one call both sets the new mask and saves the old
  // one.
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
};

TEST(PersistPrivateFile, CreatesFoldersAndOwnerOnlyModesWhateverTheUmask) {
  // The mask 0277 would cut a requested 0600 to 0400 and a folder's 0700 to 0500, so the modes
  // hold only if they are set explicitly after creation.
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
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0700);
    EXPECT_TRUE(temporary_files(dir / "a" / "b").empty());
  }
}

TEST(PersistPrivateFile, ReplacesTheWholeFileAndTightensAnOpenFolder) {
  TempFolder dir;
  const auto path = dir / "state" / "runner-token";
  std::filesystem::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0755);
  // The old content is longer than the new, so a write that did not drop the old bytes would leave
  // a visible tail.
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
  // Writing through this link would change the target's content or mode, which the checks below
  // would show.
  std::filesystem::create_symlink(target, path);

  ASSERT_TRUE(persist_private_file(path, "new"));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(read_file(target), "do not touch");
  EXPECT_EQ(mode_of(target), 0644);
}

TEST(PersistPrivateFile, BareFileNameWritesInTheCurrentFolderWithoutChangingIt) {
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The result is kept and checked only after the folder is restored: a failed ASSERT returns at
  // once and would leave later tests in this folder.
  const auto written = persist_private_file("runner-token", "bare");
  std::filesystem::current_path(previous);

  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_file(dir / "runner-token"), "bare");
  // A bare name has an empty parent path, so the current folder keeps its 0755 and is not
  // tightened to 0700.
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
  for (const auto& [why, path] : std::vector<Case>{
           {"a folder at the path", dir / "folder-at-path"},
           {"a file where the folder should be", dir / "plain-file" / "runner-token"},
           {"no file name", dir / "state" / ".."},
       }) {
    SCOPED_TRACE(why);
    const auto written = persist_private_file(path, "new");
    ASSERT_FALSE(written);
    // The error has to name the parent folder, so that the message alone shows where the write
    // failed.
    EXPECT_NE(written.error().message.find(path.parent_path().string()), std::string::npos)
        << written.error().message;
  }
  EXPECT_EQ(read_file(dir / "folder-at-path" / "inside"), "kept");
  EXPECT_EQ(read_file(dir / "plain-file"), "kept");
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(ReadPrivateFile, OnlyAMissingFileIsAbsent) {
  TempFolder dir;
  write_file(dir / "present", "content\n");
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "plain-file", "x");
  std::filesystem::create_symlink(dir / "present", dir / "link");

  // Absence is a success that holds no value; value() would throw if it were reported as an error.
  EXPECT_EQ(read_private_file(dir / "missing").value(), std::nullopt);
  EXPECT_EQ(read_private_file(dir / "present").value(), "content\n");
  // Reading follows a symbolic link, while persisting replaces it.
  EXPECT_EQ(read_private_file(dir / "link").value(), "content\n");
  // A folder can be opened for reading and fails only at the read, hence "cannot read" here and
  // "cannot open" below.
  EXPECT_EQ(read_private_file(dir / "folder").error().message,
            "cannot read " + (dir / "folder").string() + ": Is a directory");
  EXPECT_EQ(read_private_file(dir / "plain-file" / "below").error().message,
            "cannot open " + (dir / "plain-file" / "below").string() + ": Not a directory");
}

}  // namespace
}  // namespace tarno::chat_runner::tunnel
