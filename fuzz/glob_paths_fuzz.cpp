// Feeds a glob pattern and a path (the input split at its first newline) to the file tools' path
// handling, over a small Chamber whose links point inside, outside, at its parent, at
// themselves and at a /proc magic link:
//   - the pattern compiler and matcher: a pattern over 4096 bytes is refused, a pattern
//     without wildcards matches exactly the same text up to ASCII case, letters match in either
//     case, and "**/" before a pattern that matched still matches, also one folder or more down;
//   - fs.glob on the Chamber: no match goes through a link or names anything outside the root;
//   - the path rule (chamber_relative_path, Workspace::resolve) and the confined opens
//     (open_beneath with and without the kernel's help, resolve_beneath): whatever they accept
//     lies beneath the root, checked against the real path of what was opened.
// Inputs over 16 KiB are skipped: the pattern cap bounds the matcher, the size bounds the rest.

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "chat_runner/tools/confined_open.hpp"
#include "chat_runner/tools/glob_pattern.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "fuzz_support.hpp"
#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace fs = std::filesystem;
namespace tools = tarno::chat_runner::tools;

namespace {

constexpr std::size_t kMaxInputBytes = 16 * 1024;

struct Chamber {
  fs::path base;  // holds the root and a folder beside it
  fs::path root;  // canonical
  tools::Workspace workspace;
};

Chamber* chamber = nullptr;

void remove_chamber() {
  if (!chamber) return;
  std::error_code ignored;
  fs::remove_all(chamber->base, ignored);
  delete chamber;
  chamber = nullptr;
}

using tarno::fuzz::write_file;

void make_chamber() {
  char base_template[] = "/tmp/tarno-glob-fuzz-XXXXXX";
  if (!::mkdtemp(base_template)) __builtin_trap();
  const fs::path base = fs::canonical(base_template);
  const fs::path root = base / "root";
  const fs::path outside = base / "outside";
  fs::create_directories(root / "sub" / "deep");
  fs::create_directories(outside);
  write_file(outside / "secret", "outside");
  write_file(root / "a.txt", "a");
  write_file(root / ".hidden", "h");
  write_file(root / "st*r[1].txt", "s");
  write_file(root / "sub" / "b.md", "b");
  write_file(root / "sub" / "deep" / "c.TXT", "c");
  fs::create_symlink("../outside", root / "out");
  fs::create_symlink(outside, root / "abs_out");
  fs::create_symlink(root / "sub", root / "abs_in");
  fs::create_symlink("..", root / "up");
  fs::create_symlink(".", root / "self");
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("missing/file", root / "dangling");
  fs::create_symlink("/proc/self/root", root / "proc");
  fs::create_symlink("../a.txt", root / "sub" / "back");
  fs::create_symlink("../../outside/secret", root / "sub" / "esc");
  fs::create_symlink("../../..", root / "sub" / "deep" / "top");
  const fs::path roots[] = {root};
  chamber = new Chamber{base, root, tools::Workspace::open(roots)};
  if (chamber->workspace.roots.size() != 1) __builtin_trap();
  std::atexit(remove_chamber);
}

bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto q = root.begin(); q != root.end(); ++q, ++p)
    if (p == path.end() || *p != *q) return false;
  return true;
}

// The real path of an open descriptor, as the kernel reports it.
fs::path real_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX + 1];
  const auto length = ::readlink(link, target, PATH_MAX);
  if (length < 0) __builtin_trap();
  return fs::path(std::string(target, static_cast<std::size_t>(length)));
}

// Plain names joined by "/": no "..", no empty or "." part (unless the whole is "."), no NUL,
// not absolute.
void require_plain(std::string_view relative) {
  if (relative == ".") return;
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
    __builtin_trap();
  std::size_t start = 0;
  while (true) {
    const auto slash = relative.find('/', start);
    const auto part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") __builtin_trap();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

// Every folder on the way to `relative` beneath the root is a real folder, not a link.
void require_no_links_on_the_way(std::string_view relative, bool last_too) {
  fs::path at = chamber->root;
  std::size_t start = 0;
  while (start < relative.size()) {
    const auto slash = relative.find('/', start);
    const bool last = slash == std::string_view::npos;
    at /= std::string(relative.substr(start, last ? std::string_view::npos : slash - start));
    if (last && !last_too) return;
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) __builtin_trap();
    if (last) return;
    start = slash + 1;
  }
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string swap_case(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

void check_pattern(std::string_view pattern, std::string_view path) {
  const auto compiled = tools::GlobPattern::compile(pattern);
  if (!compiled) {
    if (compiled.error().empty()) __builtin_trap();
    return;
  }
  if (pattern.size() > tools::kMaxGlobPatternBytes) __builtin_trap();
  const bool matched = compiled->matches(path);
  if (pattern.find_first_of("*?[") == std::string_view::npos &&
      tarno::json::is_valid_utf8(pattern) && tarno::json::is_valid_utf8(path) &&
      matched != ascii_case_equal(pattern, path))
    __builtin_trap();
  // Without classes (whose ranges compare code points), letters match in either case.
  if (pattern.find('[') == std::string_view::npos && compiled->matches(swap_case(path)) != matched)
    __builtin_trap();
  // A leading "**/" takes any number of folders before what the pattern matched.
  if (!matched || pattern.size() + 3 > tools::kMaxGlobPatternBytes) return;
  const auto anywhere = tools::GlobPattern::compile("**/" + std::string(pattern));
  if (!anywhere || !anywhere->matches(path) || !anywhere->matches("x/y/" + std::string(path)))
    __builtin_trap();
}

void check_glob(std::string_view pattern) {
  const auto found = chamber->workspace.fs_glob(pattern);
  if (!found) {
    if (found.error().message.empty()) __builtin_trap();
    return;
  }
  const auto& tree = found->tree();
  const auto& matches = tree.at("matches");
  if (!matches.is_array()) __builtin_trap();
  for (const auto& match : matches) {
    const auto& text = match.get_ref<const std::string&>();
    require_plain(text);
    require_no_links_on_the_way(text, true);
    std::error_code error;
    const auto real = fs::weakly_canonical(chamber->root / text, error);
    if (error || !within(real, chamber->root)) __builtin_trap();
  }
}

void check_path(std::string_view path) {
  if (const auto relative = tools::chamber_relative_path(path)) {
    require_plain(*relative);
  } else if (relative.error().message.empty()) {
    __builtin_trap();
  }

  if (const auto resolved = chamber->workspace.resolve(path)) {
    if (!within(*resolved, chamber->root)) __builtin_trap();
    std::error_code error;
    const auto real = fs::weakly_canonical(*resolved, error);
    if (!error && !within(real, chamber->root)) __builtin_trap();
  } else if (resolved.error().message.empty()) {
    __builtin_trap();
  }

  const tools::RootFolder root{chamber->workspace.roots.front().dir->get(), &chamber->root};
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  if (const auto opened = tools::open_beneath(root, path, kFlags))
    if (!within(real_path(opened->get()), chamber->root)) __builtin_trap();
  if (const auto opened = tools::open_beneath_by_walk(root, path, kFlags))
    if (!within(real_path(opened->get()), chamber->root)) __builtin_trap();
  if (const auto named = tools::resolve_beneath(root, path)) {
    require_plain(*named);
    require_no_links_on_the_way(*named, true);
    if (const auto opened = tools::open_beneath_no_links(root, *named, kFlags))
      if (!within(real_path(opened->get()), chamber->root)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_chamber();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto newline = text.find('\n');
  const auto pattern = text.substr(0, newline);
  const auto path = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  check_pattern(pattern, path);
  check_glob(pattern);
  check_path(path);
  return 0;
}
