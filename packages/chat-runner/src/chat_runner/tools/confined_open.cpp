#include "chat_runner/tools/confined_open.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tarno::chat_runner::tools {
namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// openat2 says EAGAIN when a rename raced a ".." step; after a few tries the walk takes over.
constexpr int kMaxKernelAttempts = 3;

std::atomic<bool> g_kernel_resolution{true};

std::deque<std::string> split(std::string_view text) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const auto end = slash == std::string_view::npos ? text.size() : slash;
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // "a/" names the folder a: opening "a/." gives the kernel's answers for a trailing slash.
  if (!text.empty() && text.back() == '/') parts.emplace_back(".");
  return parts;
}

// A name the walk may hand to openat or readlinkat: one real component, or the walk's own "."
// step. Whatever the caller checked, "..", "/" or a NUL byte (which would cut the name short)
// never reaches the kernel from here.
bool plain_component(const std::string& name) {
  return name == "." || (!name.empty() && name != ".." &&
                         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos);
}

int open_retrying(int dir, const std::string& name, int flags, mode_t mode) {
  if (!plain_component(name)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class Walk {
 public:
  enum class Links { Follow, Refuse };

  Walk(RootFolder root, std::string_view relative, Links links = Links::Follow)
      : root_(root), pending_(split(relative)), links_(links) {
    if (pending_.empty()) pending_.emplace_back(".");
  }

  // The plain path the walk reaches: every link followed, the last component's too; a last
  // component that does not exist is kept as the name of a file to create.
  std::expected<std::string, int> resolve() {
    int links = 0;
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      const bool last = pending_.empty();
      if (name == "..") {
        if (stack_.empty()) return std::unexpected(EXDEV);
        pop();
        if (last) return reached("");
        continue;
      }
      if (name == ".") {
        if (last) return reached("");
        continue;
      }
      if (!plain_component(name)) return std::unexpected(EINVAL);
      if (last) {
        struct stat status {};
        if (::fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) return reached(name);
          return std::unexpected(errno);
        }
        if (!S_ISLNK(status.st_mode)) return reached(name);
        if (auto followed = follow(name, links); !followed) return std::unexpected(followed.error());
        continue;
      }
      if (auto entered = enter(name, links); !entered) return std::unexpected(entered.error());
    }
    return reached("");
  }

  std::expected<files::UniqueFd, int> open(int flags, mode_t mode) {
    int links = 0;
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      const bool last = pending_.empty();
      if (name == "..") {
        if (stack_.empty()) return std::unexpected(EXDEV);
        pop();
        if (last)
          name = ".";
        else
          continue;
      } else if (name == ".") {
        if (!last) continue;
      }

      if (last) {
        const int fd = open_retrying(current(), name, flags | O_NOFOLLOW, mode);
        if (fd >= 0) return files::UniqueFd(fd);
        const int error = errno;
        // O_NOFOLLOW says ELOOP for a link (ENOTDIR when a folder was required); O_EXCL never
        // follows a link, so EEXIST stands.
        if (error != ELOOP && error != ENOTDIR) return std::unexpected(error);
        if (auto followed = follow(name, links); !followed) {
          if (followed.error() == EINVAL) return std::unexpected(error);  // not a link after all
          return std::unexpected(followed.error());
        }
        continue;
      }

      if (auto entered = enter(name, links); !entered) return std::unexpected(entered.error());
    }
    return std::unexpected(ENOENT);  // not reached: the last component always returns
  }

 private:
  int current() const { return stack_.empty() ? root_.fd : stack_.back().get(); }

  void pop() {
    stack_.pop_back();
    names_.pop_back();
  }

  // The folders entered so far and then `name`, joined by "/"; "." for the root itself.
  std::string reached(const std::string& name) const {
    std::string path;
    for (const auto& folder : names_) path += folder + "/";
    path += name;
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path.empty() ? std::string(".") : path;
  }

  // Steps into the folder `name` of the current one, or replaces a link there by its target.
  std::expected<void, int> enter(const std::string& name, int& links) {
    const int fd =
        open_retrying(current(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) {
      stack_.emplace_back(fd);
      names_.push_back(name);
      return {};
    }
    const int error = errno;
    if (error != ELOOP && error != ENOTDIR) return std::unexpected(error);
    if (auto followed = follow(name, links); !followed) {
      if (followed.error() == EINVAL) return std::unexpected(ENOTDIR);
      return std::unexpected(followed.error());
    }
    return {};
  }

  // Replaces the link `name` in the current folder by its target's components. EINVAL when
  // `name` is not a link.
  std::expected<void, int> follow(const std::string& name, int& links) {
    if (!plain_component(name) || name == ".") return std::unexpected(EINVAL);
    if (links_ == Links::Refuse) {
      struct stat status {};
      if (::fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(errno);
      return std::unexpected(S_ISLNK(status.st_mode) ? ELOOP : EINVAL);
    }
    if (++links > kMaxLinks) return std::unexpected(ELOOP);
    struct statfs fs {};
    // A link inside procfs may be a magic link, which jumps instead of naming a path.
    if (::fstatfs(current(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
      return std::unexpected(ELOOP);
    char buffer[PATH_MAX];
    const auto length = ::readlinkat(current(), name.c_str(), buffer, sizeof buffer);
    if (length < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(length) >= sizeof buffer) return std::unexpected(ENAMETOOLONG);
    const std::string_view target(buffer, static_cast<std::size_t>(length));
    if (target.empty()) return std::unexpected(ENOENT);

    std::deque<std::string> parts;
    if (target.front() == '/') {
      auto beneath = below_root(target);
      if (!beneath) return std::unexpected(EXDEV);
      parts = std::move(*beneath);
      stack_.clear();
      names_.clear();
    } else {
      parts = split(target);
    }
    // An empty remainder names the root itself (or the link's folder): open it as ".".
    if (parts.empty()) parts.emplace_back(".");
    pending_.insert(pending_.begin(), parts.begin(), parts.end());
    return {};
  }

  // The components of an absolute target after the root's own path, or none when the target
  // does not begin with exactly that path. The part before the root is compared as text and
  // may hold no "." or ".." step, since only the part below is resolved through the handle.
  std::optional<std::deque<std::string>> below_root(std::string_view target) const {
    if (root_.path == nullptr) return std::nullopt;
    auto parts = split(target);
    if (target.back() == '/') parts.pop_back();  // the "." that marks a trailing slash
    for (const auto& element : *root_.path) {
      const std::string& name = element.native();
      if (name == "/") continue;
      if (parts.empty() || parts.front() != name) return std::nullopt;
      parts.pop_front();
    }
    return parts;
  }

  RootFolder root_;
  std::deque<std::string> pending_;
  Links links_;
  std::vector<files::UniqueFd> stack_;  // folders opened below the root, innermost last
  std::vector<std::string> names_;  // their names, for the path reached
};

// Whether openat2 itself is refused (an older seccomp profile answers EPERM for any call),
// rather than this one open: a plain look at the root cannot be refused otherwise.
bool kernel_refuses_openat2(RootFolder root) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, root.fd, ".", &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return false;
  }
  return errno == EPERM || errno == ENOSYS;
}

std::expected<files::UniqueFd, int> open_by_kernel(RootFolder root, std::string_view relative,
                                                   int flags, mode_t mode, std::uint64_t resolve,
                                                   bool& fall_back) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = resolve;
  const std::string path(relative.empty() ? std::string_view(".") : relative);
  for (int attempt = 0; attempt < kMaxKernelAttempts; ++attempt) {
    long fd;
    do {
      fd = ::syscall(SYS_openat2, root.fd, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return files::UniqueFd(static_cast<int>(fd));
    const int error = errno;
    if (error == EAGAIN) continue;
    // ENOSYS: no openat2 in this kernel; EPERM from every call: a seccomp profile that does not
    // know it. The walk does the work from now on.
    const bool missing =
        error == ENOSYS || (error == EPERM && kernel_refuses_openat2(root));
    if (missing) g_kernel_resolution.store(false, std::memory_order_relaxed);
    // EXDEV: the path left the root, or met an absolute link, which may still stay inside.
    fall_back = missing || (error == EXDEV && (resolve & RESOLVE_NO_SYMLINKS) == 0);
    return std::unexpected(error);
  }
  fall_back = true;
  return std::unexpected(EAGAIN);
}

}  // namespace

std::expected<files::UniqueFd, int> open_beneath_by_walk(RootFolder root, std::string_view relative,
                                                         int flags, mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (!relative.empty() && relative.front() == '/') return std::unexpected(EXDEV);
  return Walk(root, relative).open(flags | O_CLOEXEC, mode);
}

std::expected<files::UniqueFd, int> open_beneath(RootFolder root, std::string_view relative,
                                                 int flags, mode_t mode) {
  // The kernel would see only the text before a NUL byte.
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  flags |= O_CLOEXEC;
  if (g_kernel_resolution.load(std::memory_order_relaxed)) {
    bool fall_back = false;
    auto opened =
        open_by_kernel(root, relative, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, fall_back);
    if (opened || !fall_back) return opened;
  }
  return open_beneath_by_walk(root, relative, flags, mode);
}

std::expected<std::string, int> resolve_beneath(RootFolder root, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (!relative.empty() && relative.front() == '/') return std::unexpected(EXDEV);
  return Walk(root, relative).resolve();
}

std::expected<files::UniqueFd, int> open_beneath_no_links(RootFolder root,
                                                          std::string_view relative, int flags,
                                                          mode_t mode) {
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (!relative.empty() && relative.front() == '/') return std::unexpected(EXDEV);
  flags |= O_CLOEXEC;
  if (g_kernel_resolution.load(std::memory_order_relaxed)) {
    bool fall_back = false;
    auto opened = open_by_kernel(root, relative, flags, mode,
                                 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
                                 fall_back);
    if (opened || !fall_back) return opened;
  }
  return Walk(root, relative, Walk::Links::Refuse).open(flags, mode);
}

void set_kernel_resolution(bool enabled) {
  g_kernel_resolution.store(enabled, std::memory_order_relaxed);
}

bool kernel_resolution() {
  return g_kernel_resolution.load(std::memory_order_relaxed);
}

}  // namespace tarno::chat_runner::tools
