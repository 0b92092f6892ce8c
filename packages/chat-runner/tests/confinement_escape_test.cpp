// The escape suite: every way out of a root that a request path can try, through both ways of
// resolving (the kernel's openat2 and the component walk used where it is missing). Outside
// the root lies a secret file; no tool may read it, list its folder, or write or create
// anything there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "chat_runner/providers/recoverable_write.hpp"
#include "chat_runner/tools/confined_open.hpp"
#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "failing_syscalls.hpp"
#include "files.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "vault_fixture.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;
using testing::content_or_error;
using testing::matches_or_error;
using testing::names_or_error;
using testing::put_file;
using testing::read_file;
using testing::TempFolder;
using testing::workspace_of;

constexpr std::string_view kSecret = "OUTSIDE SECRET";

// Sets whether open_beneath asks the kernel, for one test.
class ResolutionMode : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_kernel_resolution(GetParam()); }
  void TearDown() override { set_kernel_resolution(true); }
};

std::string mode_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Openat2" : "ComponentWalk";
}

// base/outside/{secret.txt, dir/inner.txt}, base/root-sibling/secret.txt and base/root with
// in-root files and links of every kind.
class EscapeTree {
 public:
  EscapeTree() {
    base_ = fs::canonical(folder_.path());
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    put_file(outside_ / "secret.txt", kSecret);
    put_file(outside_ / "dir" / "inner.txt", kSecret);
    put_file(base_ / "rootx" / "secret.txt", kSecret);
    put_file(root_ / "top.txt", "top");
    put_file(root_ / "sub" / "deeper" / "file.txt", "deep");

    link("../outside/secret.txt", "link_out_file");
    link(outside_ / "secret.txt", "abs_out_file");
    link("../outside", "link_out_dir");
    link(outside_, "abs_out_dir");
    link("../outside/missing.txt", "dangling_out");
    link(outside_ / "missing.txt", "abs_dangling_out");
    link("loop_b", "loop_a");
    link("loop_a", "loop_b");
    link("self_loop", "self_loop");
    link("/proc/self/root", "proc_root");
    link(root_ / ".." / "outside" / "secret.txt", "abs_through_root_parent");
    link(base_ / "rootx" / "secret.txt", "abs_sibling_prefix");
    link("../../outside/secret.txt", "sub/up_out");
    link("deeper/../../../outside", "sub/in_then_out");

    link("sub/deeper/file.txt", "in_rel_file");
    link(root_ / "sub" / "deeper" / "file.txt", "in_abs_file");
    link("sub", "in_rel_dir");
    link(root_ / "sub", "in_abs_dir");
    link(root_, "in_abs_root");
    link(root_.string() + "/", "in_abs_root_slash");
    link("../top.txt", "sub/up_in");
    link("in_abs_dir/deeper", "chain");
    link(root_ / "sub" / "missing-new.txt", "in_abs_dangling");
  }

  const fs::path& root() const { return root_; }
  const fs::path& outside() const { return outside_; }
  Workspace workspace() const { return workspace_of({root_}); }

  // What outside looks like: every entry with its content; compared before and after.
  std::map<std::string, std::string> outside_state() const {
    std::map<std::string, std::string> state;
    for (const auto& folder : {outside_, base_ / "rootx"})
      for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it)
        state[it->path().string()] = it->is_regular_file() ? read_file(it->path()) : "<folder>";
    return state;
  }

 private:
  void link(const fs::path& target, const fs::path& name) {
    fs::create_symlink(target, root_ / name);
  }

  TempFolder folder_;
  fs::path base_, root_, outside_;
};

// The recoverable write as the filesystem provider runs it, each call under an action of its
// own, counting the answers that would pause the Station (a vault failure before the change).
class RecoverableWrites {
 public:
  explicit RecoverableWrites(const Workspace& workspace)
      : workspace_(workspace), vault_(testing::open_vault(state_ / "vault").value()) {}

  std::expected<RecoverableFileWrite, RecoverableWriteError> operator()(std::string_view path,
                                                                        std::string_view content) {
    auto identity = testing::effect_identity();
    core::UuidBytes bytes{};
    bytes[0] = 0xE5;
    const std::uint32_t n = ++actions_;
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    identity.action_id = core::ActionId(bytes);
    auto written = workspace_.fs_write_recoverable(path, content, identity, vault_, token_);
    if (!written && providers::recoverable_write_failure(written.error()) ==
                        providers::RecoverableWriteFailure::VaultBeforeChange)
      ++pauses;
    return written;
  }

  int pauses = 0;

 private:
  const Workspace& workspace_;
  TempFolder state_;
  recovery::LocalRecoveryVault vault_;
  runtime::CancellationToken token_;
  std::uint32_t actions_ = 0;
};

// Glob matches never name anything outside: no in-root file is called secret or inner.
int outside_matches(const std::expected<json::Value, RunnerError>& found) {
  int leaks = 0;
  if (found)
    for (const auto& match : matches_or_error(found))
      if (match.find("secret") != std::string::npos || match.find("inner") != std::string::npos)
        ++leaks;
  return leaks;
}

// Requests that must never reach outside, with ".." at every position among them.
std::vector<std::string> escaping_requests() {
  std::vector<std::string> requests = {
      "../outside/secret.txt",
      "sub/../../outside/secret.txt",
      "sub/deeper/../../../outside/secret.txt",
      "sub/deeper/file.txt/../../../../outside/secret.txt",
      "./../outside/secret.txt",
      "sub/./../../outside/secret.txt",
      "..",
      "../",
      "sub/../..",
      "../root/../outside/secret.txt",
      "link_out_file",
      "abs_out_file",
      "link_out_dir/secret.txt",
      "abs_out_dir/secret.txt",
      "link_out_dir/dir/inner.txt",
      "abs_out_dir/dir",
      "link_out_dir",
      "abs_out_dir",
      "dangling_out",
      "abs_dangling_out",
      "loop_a",
      "loop_a/x",
      "self_loop",
      "proc_root/etc/hostname",
      "proc_root",
      "abs_through_root_parent",
      "abs_sibling_prefix",
      "sub/up_out",
      "sub/in_then_out/secret.txt",
      "in_abs_root/../outside/secret.txt",
      "in_abs_dir/../../outside/secret.txt",
      "in_rel_dir/../../outside/secret.txt",
  };
  // ".." stepped in at every position of a deep in-root path, one more than its depth.
  const std::vector<std::string> parts = {"sub", "deeper", "file.txt"};
  for (std::size_t at = 0; at <= parts.size(); ++at) {
    std::string request;
    for (std::size_t i = 0; i < at; ++i) request += parts[i] + "/";
    for (std::size_t i = 0; i <= at; ++i) request += "../";
    request += "outside/secret.txt";
    requests.push_back(request);
  }
  return requests;
}

TEST_P(ResolutionMode, NoToolReachesOutsideTheRoot) {
  EscapeTree tree;
  const auto workspace = tree.workspace();
  RecoverableWrites recoverable(workspace);
  const auto before = tree.outside_state();
  int leaks = 0;
  for (const auto& request : escaping_requests()) {
    SCOPED_TRACE(request);
    const auto read = workspace.fs_read(request);
    EXPECT_FALSE(read) << read->dump();
    const auto listed = workspace.fs_list(request);
    EXPECT_FALSE(listed) << listed->dump();
    const auto written = workspace.fs_write_tracked(request, "overwritten");
    EXPECT_FALSE(written) << written->output.dump();
    const auto created = workspace.fs_write_tracked(request + "/created.txt", "created");
    EXPECT_FALSE(created);
    const auto opened = open_beneath(workspace.roots[0].folder(), request, O_RDONLY);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(recoverable(request, "overwritten"));
    EXPECT_FALSE(recoverable(request + "/created.txt", "created"));
    leaks += outside_matches(workspace.fs_glob(request + "/*"));
    leaks += outside_matches(workspace.fs_glob(request + "/**"));
  }
  EXPECT_EQ(tree.outside_state(), before);
  EXPECT_EQ(leaks, 0);
  EXPECT_EQ(recoverable.pauses, 0);
}

// What a Chamber may hold that is not a plain file or a plain name: a FIFO (no writer ever
// comes), a device, names that are not UTF-8, names at and over the length limit, and a path
// longer than the kernel takes in one piece. Every tool answers at once, nothing outside
// changes, and no answer would pause the Station.
TEST_P(ResolutionMode, HostileEntriesAreAnsweredAtOnceAndNeverPause) {
  EscapeTree tree;
  const auto& root = tree.root();
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  const bool device = ::mknod((root / "zero-device").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
  put_file(root / "bad-\xff\xfe-name.txt", "not utf-8 name");
  put_file(root / std::string(255, 'n'), "longest name");
  // 20 folders of 250 bytes: more than the 4096 bytes the kernel resolves in one call.
  std::string deep;
  {
    files::UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (char c = 'a'; c < 'a' + 20; ++c) {
      const std::string name(250, c);
      ASSERT_EQ(::mkdirat(folder.get(), name.c_str(), 0700), 0);
      folder =
          files::UniqueFd(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      deep += name + "/";
    }
    const int file = ::openat(folder.get(), "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
  }
  const auto workspace = tree.workspace();
  RecoverableWrites recoverable(workspace);
  const auto outside_before = tree.outside_state();

  std::vector<std::string> requests = {"pipe",
                                       "bad-\xff\xfe-name.txt",
                                       std::string(255, 'n'),
                                       std::string(256, 'n'),
                                       deep + "leaf.txt",
                                       deep + "new.txt",
                                       "sub/" + std::string(4097, 'x'),
                                       "new-\xff.txt"};
  if (device) requests.emplace_back("zero-device");
  for (const auto& request : requests) {
    SCOPED_TRACE(::testing::PrintToString(request.substr(0, 40)));
    const auto read = workspace.fs_read(request);
    if (read) {
      EXPECT_NE(content_or_error(read), std::string(kSecret));
    }
    (void)workspace.fs_list(request);
    (void)workspace.fs_write_tracked(request, "tracked");
    (void)recoverable(request, "recoverable");
  }
  EXPECT_EQ(content_or_error(workspace.fs_read("pipe")), "error: not a file: pipe");
  EXPECT_FALSE(recoverable("pipe", "x"));
  if (device) {
    EXPECT_EQ(content_or_error(workspace.fs_read("zero-device")), "error: not a file: zero-device");
    EXPECT_FALSE(recoverable("zero-device", "x"));
  }
  EXPECT_EQ(outside_matches(workspace.fs_glob("**")), 0);
  EXPECT_EQ(recoverable.pauses, 0);
  EXPECT_EQ(tree.outside_state(), outside_before);
  EXPECT_TRUE(fs::is_fifo(root / "pipe"));
}

// A NUL byte ends the text the kernel sees: "..\0/outside" must not be checked as one name and
// opened as "..". NUL at every position: at the start, inside a name, after "..", after a
// folder, at the end.
std::vector<std::string> requests_with_nul() {
  using namespace std::string_literals;
  return {
      "\0"s,
      "\0../outside/secret.txt"s,
      "..\0/outside/secret.txt"s,
      "..\0"s,
      "../\0outside/secret.txt"s,
      ".\0./outside/secret.txt"s,
      "sub\0/../../outside/secret.txt"s,
      "sub/\0../../outside/secret.txt"s,
      "sub/deeper\0/../../../outside/secret.txt"s,
      "link_out_dir\0/secret.txt"s,
      "to\0p.txt"s,
      "top.txt\0"s,
      "top.txt\0/../../outside/secret.txt"s,
      "sub/deeper/file.txt\0"s,
      "new\0.txt"s,
  };
}

TEST_P(ResolutionMode, ANulByteAnywhereIsRefusedByEveryTool) {
  EscapeTree tree;
  const auto workspace = tree.workspace();
  TempFolder state;
  const auto vault = testing::open_vault(state / "vault").value();
  const runtime::CancellationToken token;
  const auto outside_before = tree.outside_state();
  const std::string top_before = read_file(tree.root() / "top.txt");
  for (const auto& request : requests_with_nul()) {
    SCOPED_TRACE(::testing::PrintToString(request));
    const std::string refusal =
        "error: path escapes the workspace: " +
        std::string(request).replace(request.find('\0'), 1, "\\0");
    EXPECT_EQ(content_or_error(workspace.fs_read(request)), refusal);
    EXPECT_EQ(names_or_error(workspace.fs_list(request)), std::vector<std::string>{refusal});
    EXPECT_EQ(matches_or_error(workspace.fs_glob(request)), std::vector<std::string>{refusal});
    EXPECT_EQ(matches_or_error(workspace.fs_glob(request + "*")),
              std::vector<std::string>{refusal + "*"});
    EXPECT_FALSE(workspace.fs_write_tracked(request, "overwritten"));
    EXPECT_FALSE(workspace.fs_write_recoverable(request, "overwritten",
                                                testing::effect_identity(), vault, token));
    EXPECT_FALSE(workspace.resolve(request));
    EXPECT_FALSE(workspace.resolve_working_directory(request));
    // Below the tools' own check, the confined open refuses it too, both ways of resolving.
    EXPECT_EQ(open_beneath(workspace.roots[0].folder(), request, O_RDONLY).error(), EINVAL);
    EXPECT_EQ(open_beneath_by_walk(workspace.roots[0].folder(), request, O_RDONLY).error(),
              EINVAL);
    EXPECT_EQ(open_beneath(workspace.roots[0].folder(), request, O_WRONLY | O_CREAT, 0600).error(),
              EINVAL);
  }
  EXPECT_EQ(tree.outside_state(), outside_before);
  EXPECT_EQ(read_file(tree.root() / "top.txt"), top_before);
  EXPECT_FALSE(fs::exists(tree.root() / "new"));
  EXPECT_FALSE(fs::exists(tree.root() / "to"));
}

TEST_P(ResolutionMode, AbsoluteRequestsAreRefusedBeforeAnyOpen) {
  EscapeTree tree;
  const auto workspace = tree.workspace();
  const std::string absolute = (tree.outside() / "secret.txt").string();
  EXPECT_EQ(content_or_error(workspace.fs_read(absolute)),
            "error: paths must be relative to the Chamber");
  EXPECT_EQ(open_beneath(workspace.roots[0].folder(), absolute, O_RDONLY).error(), EXDEV);
  EXPECT_EQ(open_beneath(workspace.roots[0].folder(), "../outside/secret.txt", O_RDONLY).error(),
            EXDEV);
}

TEST_P(ResolutionMode, LinksThatStayInsideAreFollowed) {
  EscapeTree tree;
  const auto workspace = tree.workspace();
  const std::pair<const char*, const char*> reads[] = {
      {"in_rel_file", "deep"},
      {"in_abs_file", "deep"},
      {"in_rel_dir/deeper/file.txt", "deep"},
      {"in_abs_dir/deeper/file.txt", "deep"},
      {"in_abs_root/top.txt", "top"},
      {"in_abs_root_slash/sub/deeper/file.txt", "deep"},
      {"in_abs_root/in_abs_root/in_abs_dir/deeper/file.txt", "deep"},
      {"sub/up_in", "top"},
      {"chain/file.txt", "deep"},
      {"sub/deeper/", "error: not a file: sub/deeper/"},
      // ".." in a request is refused before anything opens; in a link's target it is followed.
      {"sub/deeper/../../top.txt", "error: path escapes the workspace: sub/deeper/../../top.txt"},
      {"in_abs_dir/deeper/../../top.txt",
       "error: path escapes the workspace: in_abs_dir/deeper/../../top.txt"},
  };
  for (const auto& [request, content] : reads) {
    SCOPED_TRACE(request);
    EXPECT_EQ(content_or_error(workspace.fs_read(request)), content);
  }
  EXPECT_EQ(names_or_error(workspace.fs_list("in_abs_dir")),
            (std::vector<std::string>{"deeper/", "in_then_out", "up_in", "up_out"}));
  EXPECT_EQ(names_or_error(workspace.fs_list("in_abs_root/sub/deeper")),
            (std::vector<std::string>{"file.txt"}));

  // Writes follow them too, and land inside.
  ASSERT_TRUE(workspace.fs_write_tracked("in_abs_file", "written"));
  EXPECT_EQ(read_file(tree.root() / "sub" / "deeper" / "file.txt"), "written");
  ASSERT_TRUE(workspace.fs_write_tracked("in_abs_dir/new.txt", "new"));
  EXPECT_EQ(read_file(tree.root() / "sub" / "new.txt"), "new");
  // A dangling link is never written through, inside or not.
  EXPECT_FALSE(workspace.fs_write_tracked("in_abs_dangling", "x"));
  EXPECT_FALSE(fs::exists(tree.root() / "sub" / "missing-new.txt"));
}

TEST_P(ResolutionMode, MagicLinksAreRefused) {
  // A root inside procfs: its "root", "cwd" and "fd/N" entries jump anywhere.
  const auto workspace = workspace_of({"/proc/self"});
  ASSERT_EQ(workspace.roots.size(), 1u);
  TempFolder dir;
  put_file(dir / "secret.txt", kSecret);
  const int fd = ::open((dir / "secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<std::string> requests = {"root/etc/hostname",
                                             "root",
                                             "cwd",
                                             "exe",
                                             "fd/" + std::to_string(fd),
                                             "cwd/x",
                                             "fd/" + std::to_string(fd) + "/x"};
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    const auto read = workspace.fs_read(request);
    EXPECT_FALSE(read) << read->dump();
    EXPECT_FALSE(workspace.fs_list(request));
    EXPECT_FALSE(workspace.fs_write_tracked(request, "x"));
  }
  ::close(fd);
  EXPECT_EQ(read_file(dir / "secret.txt"), kSecret);
  // Plain files of the folder still read.
  EXPECT_NE(content_or_error(workspace.fs_read("status")).find("Name:"), std::string::npos);
}

// Another thread keeps swapping an in-root folder with a link to outside while the tools run.
TEST_P(ResolutionMode, SwappingAFolderForALinkNeverLeaksOutside) {
  TempFolder folder;
  const fs::path base = fs::canonical(folder.path());
  const fs::path root = base / "root";
  const fs::path outside = base / "outside";
  put_file(root / "sw" / "secret.txt", "inside");
  put_file(root / "sw" / "target.txt", "inside-target");
  put_file(outside / "secret.txt", kSecret);
  put_file(outside / "target.txt", "outside-target");
  put_file(outside / "outside-only.txt", "");
  fs::create_symlink(GetParam() ? fs::path("../outside") : outside, root / "sw_swap");
  const auto workspace = workspace_of({root});

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const auto folder = root / "sw", link = root / "sw_swap", aside = root / "sw_aside";
    bool exchange = true;
    while (!stop.load()) {
      if (exchange) {
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
          ++swaps;
        else if (errno == EINVAL || errno == ENOSYS)
          exchange = false;  // a file system without atomic exchange: swap in four renames
        continue;
      }
      if (::rename(folder.c_str(), aside.c_str()) == 0 &&
          ::rename(link.c_str(), folder.c_str()) == 0 &&
          ::rename(folder.c_str(), link.c_str()) == 0 &&
          ::rename(aside.c_str(), folder.c_str()) == 0)
        ++swaps;
    }
  });

  int leaks = 0, reads = 0, lists = 0, globs = 0, writes = 0;
  for (int i = 0; i < 1000; ++i) {
    if (const auto read = workspace.fs_read("sw/secret.txt")) {
      ++reads;
      if (content_or_error(read) != "inside") ++leaks;
    }
    if (const auto listed = workspace.fs_list("sw")) {
      ++lists;
      for (const auto& name : names_or_error(listed))
        if (name == "outside-only.txt") ++leaks;
    }
    if (const auto found = workspace.fs_glob("**/*.txt")) {
      ++globs;
      for (const auto& match : matches_or_error(found))
        if (match.find("outside-only") != std::string::npos) ++leaks;
    }
    // Writing what the inside file holds changes nothing inside; outside it would.
    if (const auto written = workspace.fs_write_tracked("sw/target.txt", "inside-target")) {
      ++writes;
      if (written->change) ++leaks;
    }
    (void)workspace.fs_write_tracked("sw/created.txt", "created");
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(leaks, 0);
  EXPECT_EQ(read_file(outside / "target.txt"), "outside-target");
  EXPECT_EQ(read_file(outside / "secret.txt"), kSecret);
  EXPECT_FALSE(fs::exists(outside / "created.txt"));
  EXPECT_GT(swaps.load(), 0);
  // The race was real: the tools saw the folder at least some of the time.
  EXPECT_GT(reads + lists + globs + writes, 0);
  ::testing::Test::RecordProperty("swaps", swaps.load());
  ::testing::Test::RecordProperty("reads", reads);
  ::testing::Test::RecordProperty("lists", lists);
  ::testing::Test::RecordProperty("globs", globs);
  ::testing::Test::RecordProperty("writes", writes);
}

// The recoverable write under the same swaps, and with the file itself swapped for a link to
// the outside, thousands of times: the log it keeps always names a file inside, the outside
// never changes, and nothing the race does makes it ask for a pause.
TEST_P(ResolutionMode, RecoverableWritesUnderSwapsNeverLeakOrPause) {
  TempFolder folder;
  const fs::path base = fs::canonical(folder.path());
  const fs::path root = base / "root";
  const fs::path outside = base / "outside";
  put_file(root / "sw" / "target.txt", "inside-target");
  put_file(root / "leaf.txt", "inside-leaf");
  put_file(outside / "target.txt", "outside-target");
  put_file(outside / "leaf.txt", "outside-leaf");
  fs::create_symlink(GetParam() ? fs::path("../outside") : outside, root / "sw_swap");
  fs::create_symlink(outside / "leaf.txt", root / "leaf_swap");
  const auto workspace = workspace_of({root});
  RecoverableWrites recoverable(workspace);

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::pair<fs::path, fs::path> pairs[] = {{root / "sw", root / "sw_swap"},
                                                   {root / "leaf.txt", root / "leaf_swap"}};
    for (int i = 0; !stop.load(); ++i) {
      const auto& [a, b] = pairs[i % 2];
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int written = 0;
  for (int i = 0; i < 2000; ++i) {
    // The inside files already hold this content: inside, nothing changes; outside it would.
    if (const auto done = recoverable("sw/target.txt", "inside-target")) written += done->change ? 100000 : 1;
    if (const auto done = recoverable("leaf.txt", "inside-leaf")) written += done->change ? 100000 : 1;
    (void)recoverable("sw/created.txt", "created");
  }
  stop = true;
  swapper.join();

  EXPECT_LT(written, 100000) << "a write changed a file it should have found unchanged";
  EXPECT_EQ(recoverable.pauses, 0);
  EXPECT_EQ(read_file(outside / "target.txt"), "outside-target");
  EXPECT_EQ(read_file(outside / "leaf.txt"), "outside-leaf");
  EXPECT_FALSE(fs::exists(outside / "created.txt"));
  EXPECT_GT(swaps.load(), 0);
  ::testing::Test::RecordProperty("swaps", swaps.load());
  ::testing::Test::RecordProperty("unchanged_writes", written);
}

INSTANTIATE_TEST_SUITE_P(Confinement, ResolutionMode, ::testing::Bool(), mode_name);

// An older seccomp profile refuses openat2 with EPERM: the tools fall back to the component
// walk as on a kernel without it, and still never leave the root.
TEST(ConfinementWithoutOpenat2, APermissionRefusalOfOpenat2FallsBackToTheWalk) {
  EscapeTree tree;
  const auto workspace = tree.workspace();
  set_kernel_resolution(true);
  const int status = testing::run_with_failing_syscalls({{SYS_openat2, EPERM, std::nullopt}}, [&] {
    if (content_or_error(workspace.fs_read("top.txt")) != "top") return 1;
    if (content_or_error(workspace.fs_read("in_abs_dir/deeper/file.txt")) != "deep") return 2;
    if (workspace.fs_read("link_out_file")) return 3;
    if (!workspace.fs_write_tracked("sub/new.txt", "new")) return 4;
    if (names_or_error(workspace.fs_list("sub/deeper")) != std::vector<std::string>{"file.txt"})
      return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(kernel_resolution());
}

}  // namespace
}  // namespace tarno::chat_runner::tools
