/*
 * Checks the workspace's tracked write, which takes no vault or action and reports each change as
 * a delta of content hashes. The tests work on real temporary folders and compare the returned
 * output and delta with what is on disk. They cover creating, shortening and repeating a write,
 * the size limits, and the choice between several roots.
 */
#include "chat_runner/tools/fs_write.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;
using testing::put_file;
using testing::read_file;
using testing::TempFolder;
using testing::workspace_of;

using Hash = core::ContentHash;

TEST(FsWriteTracked, CreatesModifiesAndReportsHashes) {
  TempFolder dir;
  const auto workspace = workspace_of({dir.path()});

  const auto created = workspace.fs_write_tracked("new.txt", "hello");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->output.dump(), R"({"bytes":5,"changed":true,"ok":true})");
  EXPECT_EQ(created->change, (core::FileDelta{core::FileOperation::Create, std::nullopt,
                                              Hash::digest(std::string_view("hello"))}));
  EXPECT_EQ(read_file(dir / "new.txt"), "hello");

  // Shorter content leaves the file at exactly the new length.
  const auto modified = workspace.fs_write_tracked("new.txt", "hi");
  ASSERT_TRUE(modified);
  EXPECT_EQ(modified->change,
            (core::FileDelta{core::FileOperation::Modify, Hash::digest(std::string_view("hello")),
                             Hash::digest(std::string_view("hi"))}));
  // Overwriting "hello" without truncating would leave "hillo".
  EXPECT_EQ(read_file(dir / "new.txt"), "hi");

  // The same content again changes nothing and reports no change.
  const auto before = fs::last_write_time(dir / "new.txt");
  const auto same = workspace.fs_write_tracked("new.txt", "hi");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->output.dump(), R"({"bytes":2,"changed":false,"ok":true})");
  // The call succeeds but carries no delta, so a caller must test change before reading it.
  EXPECT_FALSE(same->change);
  EXPECT_EQ(fs::last_write_time(dir / "new.txt"), before);
}

TEST(FsWriteTracked, LimitsAndRefusals) {
  TempFolder dir;
  put_file(dir / "huge", std::string(kExistingFileLimitBytes + 1, 'h'));
  // This file sits exactly at the limit and the one above is a byte over, which pins the limit as
  // inclusive.
  put_file(dir / "limit", std::string(kExistingFileLimitBytes, 'l'));
  fs::create_directories(dir / "folder");
  const auto workspace = workspace_of({dir.path()});
  // Flattens a result to "ok" or its message, so that success and refusal can be compared in the
  // same way.
  const auto error = [&](std::string_view path, std::string_view content) {
    const auto result = workspace.fs_write_tracked(path, content);
    return result ? std::string("ok") : result.error().message;
  };
  EXPECT_EQ(error("exact", std::string(kWriteCapBytes, 'x')), "ok");
  // The message spells out the cap as a number, so a change to kWriteCapBytes must be made here
  // too.
  EXPECT_EQ(error("over", std::string(kWriteCapBytes + 1, 'x')),
            "content exceeds the 1048576-byte write cap");
  EXPECT_FALSE(fs::exists(dir / "over"));
  EXPECT_EQ(error("huge", "small"), "existing file exceeds the tracked-write limit");
  EXPECT_EQ(fs::file_size(dir / "huge"), kExistingFileLimitBytes + 1);
  // The limit applies to the file being replaced, whatever the size of the new content.
  EXPECT_EQ(error("limit", "small"), "ok");
  EXPECT_EQ(error("missing/new.txt", "x"),
            "path is unavailable inside the Chamber: missing/new.txt");
  EXPECT_EQ(error("folder", "x"), "path is unavailable inside the Chamber: folder");
  EXPECT_EQ(error("/tmp/x", "x"), "paths must be relative to the Chamber");
}

TEST(FsWriteTracked, UsesTheFirstRootThatHoldsTheFileOrItsFolder) {
  TempFolder first, second;
  put_file(second / "only" / "f.txt", "old");
  const auto workspace = workspace_of({first.path(), second.path()});
  // The first root has neither the file nor its folder, so the search moves on to the second.
  const auto written = workspace.fs_write_tracked("only/f.txt", "new");
  ASSERT_TRUE(written);
  EXPECT_EQ(read_file(second / "only" / "f.txt"), "new");
  // No root has this file, but its folder is the root itself, which both have, so the first one
  // wins.
  ASSERT_TRUE(workspace.fs_write_tracked("top.txt", "x"));
  EXPECT_TRUE(fs::exists(first / "top.txt"));
  EXPECT_FALSE(fs::exists(second / "top.txt"));
}

}  // namespace
}  // namespace tarno::chat_runner::tools
