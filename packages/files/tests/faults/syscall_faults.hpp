#pragma once

// Watching and failing calls of the C library for one test: this program defines fsync,
// fdatasync and chmod itself (its definitions take the place of the library's), passes every
// call on to the kernel, and while a SyscallFaults is alive lets the test see which files are
// flushed (by either call) and make a flush or a mode change fail with an error of its choice.

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace tarno::files::testing {

class SyscallFaults {
 public:
  // The error to fail with for a call on `target` (a flushed file's path as /proc reports it,
  // a mode change's path as given), or 0 to let it through.
  using Rule = std::function<int(const std::filesystem::path& target)>;

  SyscallFaults();
  ~SyscallFaults();
  SyscallFaults(const SyscallFaults&) = delete;
  SyscallFaults& operator=(const SyscallFaults&) = delete;

  void fail_fsync(Rule rule);
  void fail_chmod(Rule rule);
  // Every path flushed so far, in order.
  std::vector<std::filesystem::path> flushed() const;

  // Called by the definitions of fsync and chmod: the error to fail with, or 0.
  static int on_fsync(int fd);
  static int on_chmod(const char* path);

 private:
  mutable std::mutex mutex_;
  Rule fsync_rule_, chmod_rule_;
  std::vector<std::filesystem::path> flushed_;
};

}  // namespace tarno::files::testing
