/*
 * Puts a hook in front of fsync, fdatasync and chmod. Each C definition asks on_fsync or on_chmod,
 * which find the live SyscallFaults through g_active; a non-zero answer becomes errno and -1, and
 * the kernel is not called.
 */
#include "syscall_faults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace tarno::files::testing {
namespace {

// Holds one object: a second would take the first one's place, and destroying either clears it.
std::atomic<SyscallFaults*> g_active{nullptr};

// Reads Linux's /proc link for the descriptor; on failure the rule is given an empty path.
std::filesystem::path path_of(int fd) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::filesystem::path() : target;
}

}  // namespace

SyscallFaults::SyscallFaults() {
  g_active.store(this);
}
SyscallFaults::~SyscallFaults() {
  g_active.store(nullptr);
}

void SyscallFaults::fail_fsync(Rule rule) {
  std::lock_guard lock(mutex_);
  fsync_rule_ = std::move(rule);
}
void SyscallFaults::fail_chmod(Rule rule) {
  std::lock_guard lock(mutex_);
  chmod_rule_ = std::move(rule);
}
std::vector<std::filesystem::path> SyscallFaults::flushed() const {
  std::lock_guard lock(mutex_);
  return flushed_;
}

int SyscallFaults::on_fsync(int fd) {
  auto* self = g_active.load();
  if (self == nullptr) return 0;
  const auto target = path_of(fd);
  std::lock_guard lock(self->mutex_);
  // Recorded before the rule decides, so failed flushes are listed too. The rule runs under the
  // mutex and must not call flushed() or fail_fsync, which lock it again.
  self->flushed_.push_back(target);
  return self->fsync_rule_ ? self->fsync_rule_(target) : 0;
}

int SyscallFaults::on_chmod(const char* path) {
  auto* self = g_active.load();
  if (self == nullptr) return 0;
  std::lock_guard lock(self->mutex_);
  return self->chmod_rule_ ? self->chmod_rule_(path) : 0;
}

}  // namespace tarno::files::testing

extern "C" int fsync(int fd) {
  if (const int error = tarno::files::testing::SyscallFaults::on_fsync(fd); error != 0) {
    errno = error;
    return -1;
  }
  // A raw system call, since calling fsync by name would come back here.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  if (const int error = tarno::files::testing::SyscallFaults::on_fsync(fd); error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int chmod(const char* path, mode_t mode) noexcept {
  if (const int error = tarno::files::testing::SyscallFaults::on_chmod(path); error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}
