/*
 * Checks how a requested path text becomes a location on disk. The first tests cover the purely
 * textual rule, which touches no files; the others build a temporary tree, open it as a workspace
 * and resolve requests against its roots in order. Error texts are compared whole, so rewording a
 * message in the workspace code breaks these tests.
 */
#include "chat_runner/tools/workspace.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

Workspace open_workspace(std::initializer_list<fs::path> paths) {
  const std::vector<fs::path> list(paths);
  return Workspace::open(list);
}

// An unexpected success turns into "resolved to ..." text, so the failing comparison shows the
// path and no error is read from a result that has none.
std::string error_of(const std::expected<fs::path, RunnerError>& result) {
  return result ? "resolved to " + result->string() : result.error().message;
}

TEST(ChamberRelativePath, RefusesAbsoluteAndDrivePathsAndKeepsTheRest) {
  // "C:stuff" has no separator after the colon and is still refused: the drive prefix alone is
  // enough.
  for (const char* refused : {"/etc/passwd", "\\share", "C:stuff", "c:\\x", "/"}) {
    const auto result = chamber_relative_path(refused);
    ASSERT_FALSE(result) << refused;
    EXPECT_EQ(result.error().message, "paths must be relative to the Chamber");
  }
  // An empty request names the Chamber itself, and glob characters pass through unchanged.
  EXPECT_EQ(chamber_relative_path(""), ".");
  EXPECT_EQ(chamber_relative_path("**/*.rs"), "**/*.rs");
}

// One rule for every file tool, before anything is opened: "." segments and empty ones are
// dropped, ".." is refused.
TEST(ChamberRelativePath, DropsDotSegmentsAndRefusesParentSteps) {
  // Only whole segments count, so "..." and "..a/b.." are ordinary names. "./." loses both of its
  // segments, and the empty remainder becomes ".".
  const std::pair<const char*, const char*> kept[] = {
      {"./notes.md", "notes.md"},   {"sub/./notes.md", "sub/notes.md"},
      {"a//b/", "a/b"},             {".", "."},
      {"./", "."},                  {"./.", "."},
      {"x/.", "x"},                 {"...", "..."},
      {".hidden/./x", ".hidden/x"}, {"./**/*.md", "**/*.md"},
      {"..a/b..", "..a/b.."},
  };
  for (const auto& [request, relative] : kept) EXPECT_EQ(chamber_relative_path(request), relative);
  // "a/../b" is refused although it would reduce to "b": parent steps are never folded away,
  // whether or not they stay inside.
  for (const char* refused : {"..", "../x", "a/../b", "a/../../b", "sub/..", "./..", "a/./../b"}) {
    const auto result = chamber_relative_path(refused);
    ASSERT_FALSE(result) << refused;
    // The message quotes the request as it was given, not a form with its dot segments dropped.
    EXPECT_EQ(result.error().message, std::string("path escapes the workspace: ") + refused);
  }
}

TEST(Workspace, SkipsUnusableRootsAndKeepsTheirPositions) {
  TempFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "c");
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "c", dir / "link-to-c");
  const auto workspace =
      open_workspace({dir / "a", dir / "file", dir / "link-to-c", dir / "missing"});
  // All four configured paths are counted, but only positions 0 and 2 open: position 1 is a file
  // and position 3 does not exist. The second opened root therefore sits at roots[1] with index 2,
  // so a position in `roots` must not be taken for a configured index.
  EXPECT_EQ(workspace.configured_root_count, 4u);
  ASSERT_EQ(workspace.roots.size(), 2u);
  EXPECT_EQ(workspace.roots[0].index, 0u);
  EXPECT_EQ(workspace.roots[1].index, 2u);
  // A root given as a symlink is recorded under its target's path.
  EXPECT_EQ(workspace.roots[1].path, fs::canonical(dir / "c"));
  EXPECT_EQ(workspace.canonical_roots(),
            (std::vector<fs::path>{fs::canonical(dir / "a"), fs::canonical(dir / "c")}));
  EXPECT_EQ(workspace.process_timeout, std::chrono::seconds(120));

  // A clone shares the handles.
  const Workspace clone = workspace;
  EXPECT_EQ(clone.roots[0].dir.get(), workspace.roots[0].dir.get());
}

TEST(WorkspaceResolve, ConfinesTextPaths) {
  TempFolder dir;
  // Results are canonical, so the expected paths must start from the canonical temporary folder;
  // they would differ if that folder were reached through a symlink. "root" is appended afterwards
  // because it does not exist yet.
  const fs::path root = fs::canonical(dir.path()) / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(dir / "outside");
  write_file(root / "sub" / "file.txt", "x");
  write_file(dir / "outside" / "secret", "s");
  fs::create_symlink(dir / "outside" / "secret", root / "out-link");
  // The target lies inside the root but does not exist, so the refusal below comes from the link
  // dangling, not from where it points.
  fs::create_symlink(root / "nowhere", root / "dangling");
  const auto workspace = open_workspace({root});

  EXPECT_EQ(workspace.resolve(""), root);
  EXPECT_EQ(workspace.resolve("sub/file.txt"), root / "sub" / "file.txt");
  // A missing file resolves as long as its folder exists; "missing/new.txt" below fails because
  // its folder does not.
  EXPECT_EQ(workspace.resolve("sub/new.txt"), root / "sub" / "new.txt");
  EXPECT_EQ(error_of(workspace.resolve("/etc")), "absolute paths are not allowed: /etc");
  EXPECT_EQ(error_of(workspace.resolve("sub/../../outside")),
            "path escapes the workspace: sub/../../outside");
  EXPECT_EQ(error_of(workspace.resolve("missing/new.txt")),
            "path escapes the workspace: missing/new.txt");
  EXPECT_EQ(error_of(workspace.resolve("dangling")),
            "path is a symlink that escapes the workspace: dangling");
  // This link's target exists, so it gets the general escape message rather than the symlink one
  // for "dangling".
  EXPECT_EQ(error_of(workspace.resolve("out-link")), "path escapes the workspace: out-link");
}

TEST(WorkspaceResolve, FirstRootWinsWhenItHoldsThePathOrItsFolder) {
  TempFolder dir;
  const fs::path first = fs::canonical(dir.path()) / "first";
  const fs::path second = fs::canonical(dir.path()) / "second";
  fs::create_directories(first / "both");
  fs::create_directories(second / "both");
  fs::create_directories(second / "only");
  write_file(first / "both" / "f", "1");
  write_file(second / "both" / "f", "2");
  write_file(second / "only" / "g", "2");
  write_file(second / "h", "2");
  const auto workspace = open_workspace({first, second});
  EXPECT_EQ(workspace.resolve("both/f"), first / "both" / "f");
  // Present only in the second, but the first has its folder: a new path in the first.
  EXPECT_EQ(workspace.resolve("h"), first / "h");
  // The first root has neither "only/g" nor the folder "only", so the search moves on to the
  // second.
  EXPECT_EQ(workspace.resolve("only/g"), second / "only" / "g");
}

// A final "." names the folder itself: "x/." resolves where "x" does, whatever the roots hold.
TEST(WorkspaceResolve, DotSegmentsNameTheSamePath) {
  TempFolder dir;
  const fs::path first = fs::canonical(dir.path()) / "first";
  const fs::path second = fs::canonical(dir.path()) / "second";
  fs::create_directories(first / "sub");
  fs::create_directories(second / "x");
  write_file(first / "sub" / "file.txt", "1");
  const auto workspace = open_workspace({first, second});
  // The folder "x" exists only in the second root, but the parent of "x" is the root itself, which
  // the first root has. The answer is a new path there.
  EXPECT_EQ(workspace.resolve("x"), first / "x");
  // If the "." were kept, the folder to look for would be "x", which only the second root holds,
  // and the answer would switch to second/x.
  EXPECT_EQ(workspace.resolve("x/."), workspace.resolve("x"));
  EXPECT_EQ(workspace.resolve("./x/"), workspace.resolve("x"));
  EXPECT_EQ(workspace.resolve("sub/./file.txt"), first / "sub" / "file.txt");
  EXPECT_EQ(workspace.resolve("."), first);
  EXPECT_EQ(error_of(workspace.resolve("sub/../sub/file.txt")),
            "path escapes the workspace: sub/../sub/file.txt");
}

TEST(WorkspaceResolve, WorkingDirectory) {
  TempFolder dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "sub");
  write_file(root / "file", "x");
  const auto workspace = open_workspace({root});
  // With no directory requested, the first root is used.
  EXPECT_EQ(workspace.resolve_working_directory(std::nullopt), root);
  EXPECT_EQ(workspace.resolve_working_directory("sub"), root / "sub");
  EXPECT_EQ(error_of(workspace.resolve_working_directory("file")),
            "shell cwd is not a directory: file");
  EXPECT_EQ(error_of(workspace.resolve_working_directory("/tmp")),
            "absolute paths are not allowed: /tmp");
  // The only configured root is missing and gets skipped, leaving no roots. The default directory
  // then has its own message, while a named path is reported as an escape because no root accepts
  // it.
  const auto empty = open_workspace({root / "missing"});
  EXPECT_EQ(error_of(empty.resolve_working_directory(std::nullopt)),
            "no readable workspace root configured");
  EXPECT_EQ(error_of(empty.resolve("x")), "path escapes the workspace: x");
}

}  // namespace
}  // namespace tarno::chat_runner::tools
