/*
 * Checks reading, listing and glob search of a Workspace against real temporary folders, calling
 * it directly with no provider between. The tests fix the exact limits and their edges: bytes per
 * read, names per list, matches, visited entries and depth per search, and pattern length. Going
 * past a cap in a list or a walk sets the truncated flag, whereas an oversize file or pattern, a
 * stop request or an unreadable folder gives an error and no partial result.
 */
#include "chat_runner/tools/fs_read.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <stop_token>

#include "files.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;
using testing::content_or_error;
using testing::matches_or_error;
using testing::names_or_error;
using testing::put_file;
using testing::TempFolder;
using testing::truncated;
using testing::workspace_of;

// Four digits with leading zeros make byte order equal to number order, as in f0007.txt before
// f0010.txt, up to 9999.
std::string numbered(std::size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04zu.txt", i);
  return name;
}

TEST(FsRead, ReadCapIsExactAndInvalidTextIsReplaced) {
  TempFolder dir;
  // 524,288 bytes still pass; one more gives an error instead of a shortened text.
  put_file(dir / "exact", std::string(kReadCapBytes, 'a'));
  put_file(dir / "over", std::string(kReadCapBytes + 1, 'a'));
  // 0xFF and 0xFE cannot start a UTF-8 character, so each becomes its own U+FFFD. E2 82 is the
  // beginning of a three-byte character cut off at the end, and the two bytes together become one.
  put_file(dir / "bad", "ok \xff\xfe end \xE2\x82");
  put_file(dir / "empty", "");
  const auto workspace = workspace_of({dir.path()});
  EXPECT_EQ(content_or_error(workspace.fs_read("exact")).size(), kReadCapBytes);
  EXPECT_EQ(content_or_error(workspace.fs_read("over")),
            "error: file exceeds the 524288-byte read cap");
  EXPECT_EQ(content_or_error(workspace.fs_read("bad")),
            "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
  EXPECT_EQ(content_or_error(workspace.fs_read("empty")), "");
  EXPECT_EQ(content_or_error(workspace.fs_read("missing")),
            "error: path is unavailable inside the Chamber: missing");
  EXPECT_EQ(content_or_error(workspace.fs_read("/etc/hostname")),
            "error: paths must be relative to the Chamber");
}

TEST(FsRead, FirstRootWhereTheNameOpensDecides) {
  TempFolder first, second;
  // A folder opens too, so the first root settles `name` and the file in the second does not
  // count. `only` does not open in the first root, and so the search goes on to the second.
  fs::create_directories(first / "name");
  put_file(second / "name", "file in second");
  put_file(second / "only", "second");
  const auto workspace = workspace_of({first.path(), second.path()});
  EXPECT_EQ(content_or_error(workspace.fs_read("name")), "error: not a file: name");
  EXPECT_EQ(content_or_error(workspace.fs_read("only")), "second");
}

TEST(FsRead, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const auto workspace = workspace_of({dir.path()});
  // Opening a FIFO normally blocks until its other end is opened, and nothing does that here. Each
  // call therefore runs on its own thread with a time limit on the wait, for reading as well as
  // for writing.
  auto read = std::async(std::launch::async, [&] { return workspace.fs_read("pipe"); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(content_or_error(read.get()), "error: not a file: pipe");
  auto write =
      std::async(std::launch::async, [&] { return workspace.fs_write_tracked("pipe", "x"); });
  ASSERT_EQ(write.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto written = write.get();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "not a file: pipe");
}

TEST(FsList, SortsByteWiseAndCapsAtAThousand) {
  struct Case {
    std::size_t files;
    std::size_t listed;
    bool truncated;
  };
  for (const Case c : {Case{1000, 1000, false}, Case{1001, 1000, true}}) {
    SCOPED_TRACE(c.files);
    TempFolder dir;
    // Created from the highest number down, so the expected order cannot come from the order of
    // creation. With 1001 files the list keeps f0000.txt to f0999.txt and drops f1000.txt: the cap
    // takes the lowest names.
    for (std::size_t i = c.files; i-- > 0;) put_file(dir / "big" / numbered(i), "");
    const auto workspace = workspace_of({dir.path()});
    const auto listed = workspace.fs_list("big");
    ASSERT_TRUE(listed);
    const auto names = names_or_error(listed);
    ASSERT_EQ(names.size(), c.listed);
    EXPECT_EQ(names.front(), numbered(0));
    EXPECT_EQ(names.back(), numbered(999));
    EXPECT_EQ(truncated(*listed), c.truncated);
  }
}

TEST(FsList, ReportsFoldersByTheirOwnTypeOnly) {
  TempFolder dir;
  put_file(dir / "b", "");
  put_file(dir / "a", "");
  put_file(dir / "B", "");
  fs::create_directories(dir / "folder");
  fs::create_symlink("folder", dir / "link-to-folder");
  const auto workspace = workspace_of({dir.path()});
  // Capital B is 0x42 and small a is 0x61, hence B first. The slash after `folder` comes from the
  // test helper; the JSON below has the bare name with is_dir true, and the link to a folder has
  // is_dir false.
  EXPECT_EQ(names_or_error(workspace.fs_list("")),
            (std::vector<std::string>{"B", "a", "b", "folder/", "link-to-folder"}));
  EXPECT_EQ(names_or_error(workspace.fs_list("a")),
            (std::vector<std::string>{"error: path is unavailable inside the Chamber: a"}));
  const auto listed = workspace.fs_list(".");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->dump(),
            R"({"entries":[{"is_dir":false,"name":"B"},{"is_dir":false,"name":"a"},)"
            R"({"is_dir":false,"name":"b"},{"is_dir":true,"name":"folder"},)"
            R"({"is_dir":false,"name":"link-to-folder"}],"truncated":false})");
}

TEST(FsGlob, StarStaysInItsFolderAndCaseIsIgnored) {
  TempFolder dir;
  put_file(dir / "top.rs", "");
  put_file(dir / "src" / "main.rs", "");
  put_file(dir / "src" / "deep" / "LIB.RS", "");
  fs::create_directories(dir / "real");
  put_file(dir / "real" / "hidden.rs", "");
  fs::create_symlink("real", dir / "src" / "link");
  const auto workspace = workspace_of({dir.path()});
  EXPECT_EQ(matches_or_error(workspace.fs_glob("*.rs")), (std::vector<std::string>{"top.rs"}));
  // `**` also matches no folder at all, which is why src/main.rs is found next to src/deep/LIB.RS.
  EXPECT_EQ(matches_or_error(workspace.fs_glob("src/**/*.rs")),
            (std::vector<std::string>{"src/deep/LIB.RS", "src/main.rs"}));
  // A link to a folder is not entered: real/hidden.rs is found only under its own name.
  EXPECT_EQ(matches_or_error(workspace.fs_glob("**/HIDDEN.rs")),
            (std::vector<std::string>{"real/hidden.rs"}));
  EXPECT_EQ(matches_or_error(workspace.fs_glob("src/*")),
            (std::vector<std::string>{"src/deep", "src/main.rs"}));  // links are not matched
  EXPECT_EQ(matches_or_error(workspace.fs_glob("/etc/*")),
            (std::vector<std::string>{"error: paths must be relative to the Chamber"}));
  EXPECT_EQ(matches_or_error(workspace.fs_glob("a**")),
            (std::vector<std::string>{"error: invalid glob pattern: Pattern syntax error near "
                                      "position 0: recursive wildcards must form a single path "
                                      "component"}));
}

// A pattern's cost grows with its length on every entry the search visits: a pattern above
// 4096 bytes is refused before the walk, and a stop request (the action's deadline, its
// cancellation) ends the walk at the next entry.
TEST(FsGlob, APatternOverItsCapIsRefusedBeforeTheWalk) {
  TempFolder dir;
  put_file(dir / "a.txt", "");
  const auto workspace = workspace_of({dir.path()});
  // 2 + 4094 characters are exactly 4096: accepted, and merely without a match.
  EXPECT_EQ(matches_or_error(workspace.fs_glob("*?" + std::string(4094, 'x'))),
            std::vector<std::string>{});
  for (const std::size_t size : {std::size_t{4097}, std::size_t{1} << 20}) {
    EXPECT_EQ(matches_or_error(workspace.fs_glob(std::string(size, 'a'))),
              (std::vector<std::string>{
                  "error: invalid glob pattern: pattern exceeds the 4096-byte cap"}));
  }
}

TEST(FsGlob, AStopRequestEndsTheWalk) {
  TempFolder dir;
  for (std::size_t i = 0; i < 50; ++i) put_file(dir / "sub" / numbered(i), "");
  const auto workspace = workspace_of({dir.path()});
  std::stop_source stop;
  // 51 is the 50 files and the folder `sub` itself. The token belongs to the same source in both
  // calls, so only the request between them makes the difference.
  EXPECT_EQ(matches_or_error(workspace.fs_glob("**", stop.get_token())).size(), 51u);
  stop.request_stop();
  EXPECT_EQ(matches_or_error(workspace.fs_glob("**", stop.get_token())),
            (std::vector<std::string>{"error: the Chamber filesystem worker stopped"}));
}

TEST(FsGlob, MatchesUnderTwoRootsAreListedOnce) {
  TempFolder first, second;
  put_file(first / "same.txt", "");
  put_file(second / "same.txt", "");
  put_file(second / "other.txt", "");
  const auto workspace = workspace_of({first.path(), second.path()});
  // Results are sorted by name across the roots, so other.txt from the second comes before
  // same.txt, which both hold.
  EXPECT_EQ(matches_or_error(workspace.fs_glob("*.txt")),
            (std::vector<std::string>{"other.txt", "same.txt"}));
}

TEST(FsGlob, CapsAndTheirTruncationFlags) {
  struct Case {
    const char* name;
    std::size_t files;  // files "f0000.txt"... in the root
    std::size_t extra;  // files "zz0000.log"... after them, which do not match
    std::size_t matches;
    bool truncated;
  };
  const Case cases[] = {
      {"below the match cap", 499, 0, 499, false},
      {"exactly 500, nothing after", 500, 0, 500, false},
      {"exactly 500, one more entry after", 500, 1, 500, true},
      {"600 would match", 600, 0, 500, true},
  };
  // The flag tells whether anything was left after the 500th match: 500 files alone leave it
  // false, while 600 stop the search at f0499.txt and set it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    for (std::size_t i = 0; i < c.files; ++i) put_file(dir / numbered(i), "");
    for (std::size_t i = 0; i < c.extra; ++i) put_file(dir / ("zz" + numbered(i)), "");
    const auto workspace = workspace_of({dir.path()});
    const auto found = workspace.fs_glob("*.txt");
    ASSERT_TRUE(found);
    const auto matches = matches_or_error(found);
    ASSERT_EQ(matches.size(), c.matches);
    EXPECT_EQ(matches.back(), numbered(c.matches - 1));  // the first met in walk order
    EXPECT_EQ(truncated(*found), c.truncated);
  }
}

TEST(FsGlob, VisitCapCountsEveryEntryOfAllRoots) {
  // 12,000 entries in each of two roots: the walk of the second stops at 20,000 in all.
  TempFolder first, second;
  // Five digits keep name order equal to number order. The first root uses 12,000 of the 20,000
  // visits, so the second gets 8,000: s00000 to s07999.
  for (const auto& [root, prefix] : {std::pair{&first, "f"}, std::pair{&second, "s"}})
    for (std::size_t i = 0; i < 12'000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%05zu", prefix, i);
      const int fd = ::open((root->path() / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  const auto workspace = workspace_of({first.path(), second.path()});
  const auto none = workspace.fs_glob("x*");  // nothing matches: only the visit cap ends it
  ASSERT_TRUE(none);
  EXPECT_TRUE(matches_or_error(none).empty());
  EXPECT_TRUE(truncated(*none));
  // A single root with 12,000 entries stays under the cap, so the flag above comes from the sum of
  // both.
  const auto one_root = workspace_of({first.path()}).fs_glob("x*");
  ASSERT_TRUE(one_root);
  EXPECT_FALSE(truncated(*one_root));
  // The 8,000th entry of the second root is the last one examined.
  EXPECT_EQ(matches_or_error(workspace.fs_glob("s0799[89]")),
            (std::vector<std::string>{"s07998", "s07999"}));
  EXPECT_TRUE(matches_or_error(workspace.fs_glob("s08000")).empty());
}

TEST(FsGlob, DepthLimitIsSixtyFourFoldersBelowARoot) {
  TempFolder dir;
  fs::path deep = dir.path();
  std::string relative;
  // The folder at each level N holds a file atN, so the number of matches is the number of those
  // folders that were read.
  for (int level = 1; level <= 66; ++level) {
    deep /= "d";
    relative += relative.empty() ? "d" : "/d";
    put_file(deep / ("at" + std::to_string(level)), "");
  }
  const auto workspace = workspace_of({dir.path()});
  const auto found = workspace.fs_glob("**/at*");
  ASSERT_TRUE(found);
  const auto matches = matches_or_error(found);
  // The folder at depth 64 (64 "d" components) is still read; the one at depth 65 is not.
  EXPECT_EQ(matches.size(), 64u);
  EXPECT_TRUE(truncated(*found));
  const auto shallow = workspace.fs_glob("d/at1");
  ASSERT_TRUE(shallow);
  EXPECT_EQ(matches_or_error(shallow), (std::vector<std::string>{"d/at1"}));
  EXPECT_TRUE(truncated(*shallow));  // the walk still went down to the limit
}

TEST(FsGlob, AnUnreadableSubfolderEndsTheSearch) {
  TempFolder dir;
  put_file(dir / "a.txt", "");
  put_file(dir / "locked" / "b.txt", "");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "locked").c_str(), 0);
  // Permission bits do not bind root, so the search runs in a child that gives root up if it has
  // it. The top folder is opened to others first so that only `locked` stands in the way, and the
  // mode of `locked` is restored before the skip below can leave the test.
  const auto result = testing::run_unprivileged([&] {
    const auto found = workspace_of({dir.path()}).fs_glob("**/*.txt");
    if (!found) return found.error().message;
    return found->dump();
  });
  ::chmod((dir / "locked").c_str(), 0700);
  if (!result) GTEST_SKIP() << "cannot drop root";
  // Nothing partial: the error alone.
  EXPECT_EQ(*result, "Permission denied");
}

}  // namespace
}  // namespace tarno::chat_runner::tools
