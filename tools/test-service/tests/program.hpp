#pragma once

// The local service as the program `make run` starts (tarno-local-service) on a free port, for
// tests of the process itself: killed, stopped with SIGTERM, or run under a user's limits.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "build_paths.hpp"

extern char** environ;

namespace tarno::test_service::testing {

// What the program runs under besides the test's own environment.
struct ProgramUser {
  uid_t uid;
  gid_t gid;
};
struct ProgramLimits {
  std::optional<ProgramUser> user = std::nullopt;  // another user (the test must be root)
  std::optional<rlim_t> threads = std::nullopt;    // RLIMIT_NPROC: its user's threads at most
};

// The ids this user namespace maps (`map`: /proc/self/uid_map or gid_map), as [first, end)
// ranges of its own ids.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped_ids(const char* map) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::ifstream lines(map);
  std::uint64_t inside = 0, outside = 0, count = 0;
  while (lines >> inside >> outside >> count) out.emplace_back(inside, inside + count);
  return out;
}

// A user id (and group id) of the program's own, for a limit that counts every thread of its
// user: one this user namespace maps as both, past the system's users (every id on a plain
// machine, a container's 65,536, none under `unshare -r`), at random, so that another test run
// picks another, even one in another PID namespace, where process ids repeat. Why not, when the
// namespace maps no such id.
inline std::expected<ProgramUser, std::string> user_of_its_own() {
  constexpr std::uint64_t kFirst = 1000;          // past the system's users
  constexpr std::uint64_t kEnd = 0xffff'ffffULL;  // (uid_t)-1 is no id
  constexpr std::uint64_t kNobody = 65534;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> both;
  for (const auto& [u_first, u_end] : mapped_ids("/proc/self/uid_map"))
    for (const auto& [g_first, g_end] : mapped_ids("/proc/self/gid_map")) {
      const auto first = std::max({u_first, g_first, kFirst});
      const auto end = std::min({u_end, g_end, kEnd});
      if (first < end) both.emplace_back(first, end);
    }
  std::uint64_t total = 0;
  for (const auto& [first, end] : both) total += end - first;
  if (total <= 1)
    return std::unexpected(
        "this user namespace maps no user id but the system's own (root's threads are never "
        "limited), so no limit can count the program's threads alone");
  std::random_device seed;
  std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
  while (true) {
    auto pick = std::uniform_int_distribution<std::uint64_t>(0, total - 1)(random);
    for (const auto& [first, end] : both) {
      if (pick >= end - first) {
        pick -= end - first;
        continue;
      }
      const auto id = first + pick;
      if (id != kNobody) return ProgramUser{static_cast<uid_t>(id), static_cast<gid_t>(id)};
      break;
    }
  }
}

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // Linux 6.3; the C library's headers may not have it yet
#endif

// The program's file copied into memory, which any user may run: the folders on the build's
// path may be closed to the user the program runs as (a checkout in root's home). The copy asks
// to be executable, as a PID namespace whose vm.memfd_noexec is 1 requires; a kernel before 6.3
// knows no such request, and there every copy is executable. The copy, or errno: EACCES where
// vm.memfd_noexec is 2, which lets no copy in memory run.
inline std::expected<int, int> executable_copy(const char* path) {
  int copy = ::memfd_create("tarno-local-service", MFD_CLOEXEC | MFD_EXEC);
  if (copy < 0 && errno == EINVAL) copy = ::memfd_create("tarno-local-service", MFD_CLOEXEC);
  if (copy < 0) return std::unexpected(errno);
  const int source = ::open(path, O_RDONLY | O_CLOEXEC);
  bool whole = source >= 0 && ::fchmod(copy, 0755) == 0;
  std::vector<char> chunk(1 << 20);
  while (whole) {
    const auto got = ::read(source, chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      whole = errno == EINTR;
      continue;
    }
    for (ssize_t done = 0; whole && done < got;) {
      const auto put = ::write(copy, chunk.data() + done, static_cast<std::size_t>(got - done));
      if (put > 0) done += put;
      whole = put > 0 || (put < 0 && errno == EINTR);
    }
  }
  const int failed = errno;
  if (source >= 0) ::close(source);
  if (whole) return copy;
  ::close(copy);
  return std::unexpected(failed);
}

class Program {
 public:
  // With no state file, the state is kept in memory.
  explicit Program(const std::filesystem::path& state_file = {}, ProgramLimits limits = {}) {
    const char* path = ::tarno::testing::build_path("TARNO_LOCAL_SERVICE");
    const std::string state = state_file.string();
    std::vector<const char*> argv = {path, "--port", "0"};
    if (!state.empty()) argv.insert(argv.end(), {"--state", state.c_str()});
    argv.push_back(nullptr);
    // Leak reports are off under a thread limit: the checker needs a thread of its own.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) environment.emplace_back(*e);
    if (limits.threads) environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<const char*> envp;
    for (const auto& e : environment) envp.push_back(e.c_str());
    envp.push_back(nullptr);

    // Run as another user, from a copy that user can reach whatever folder the build is in; where
    // no copy in memory may run, from the build folder itself.
    int image = -1;
    if (limits.user) {
      const auto copy = executable_copy(path);
      if (copy) {
        image = *copy;
      } else if (copy.error() == EACCES) {
        copy_refused_ = "this PID namespace lets no copy in memory run (vm.memfd_noexec is 2)";
      } else {
        failure_ = std::string("cannot copy ") + path + ": " + std::strerror(copy.error());
        return;
      }
    }
    // The child says which step of its start failed, and why, on `report`; exec closes it.
    int out[2], report[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      const auto fail = [&](int step) {
        const int said[2] = {step, errno};
        (void)!::write(report[1], said, sizeof said);
        ::_exit(126);
      };
      ::dup2(out[1], STDOUT_FILENO);
      // Nothing else of this process, nor what its starter left open (a shell's, ctest's log),
      // reaches the program: the tests count its descriptors and limit them. Marked close-on-exec
      // rather than closed, so that `report` and `image` last until the exec.
      if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {  // a kernel before 5.11
        rlimit open{};
        const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : 1024;
        for (rlim_t fd = 3; fd < end && fd <= INT_MAX; ++fd)
          ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
      }
      if (limits.user) {
        // Supplementary groups may be fixed in a user namespace; the program needs none.
        if (::setgroups(0, nullptr) != 0 && errno != EPERM) fail(0);
        if (::setgid(limits.user->gid) != 0) fail(1);
        if (::setuid(limits.user->uid) != 0) fail(2);
        if (::chdir("/") != 0) fail(3);
      }
      if (limits.threads) {
        const rlimit most{*limits.threads, *limits.threads};
        if (::setrlimit(RLIMIT_NPROC, &most) != 0) fail(4);
      }
      if (image >= 0)
        ::fexecve(image, const_cast<char**>(argv.data()), const_cast<char**>(envp.data()));
      else
        ::execve(path, const_cast<char**>(argv.data()), const_cast<char**>(envp.data()));
      fail(5);
    }
    ::close(out[1]);
    ::close(report[1]);
    if (image >= 0) ::close(image);
    if (pid_ < 0) {
      ::close(out[0]);
      ::close(report[0]);
      failure_ = std::string("cannot fork: ") + std::strerror(errno);
      return;
    }
    int said[2] = {0, 0};
    ssize_t got;
    while ((got = ::read(report[0], said, sizeof said)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == sizeof said) {
      static constexpr const char* kSteps[] = {"setgroups", "setgid",    "setuid",
                                               "chdir",     "setrlimit", "exec"};
      failure_ = std::string(kSteps[said[0]]) + ": " + std::strerror(said[1]);
      if (limits.user) failure_ += " (as user " + std::to_string(limits.user->uid) + ")";
      if (!copy_refused_.empty()) failure_ += ", from " + std::string(path);
      ::close(out[0]);
      return;
    }
    output_ = ::fdopen(out[0], "r");
    constexpr std::string_view kListening = "tarno-local-service: listening at ";
    constexpr std::string_view kPassword = " with the password ";
    char line[512];
    while (std::fgets(line, sizeof line, output_)) {
      std::string_view text(line);
      if (const auto at = text.find(kPassword); at != std::string_view::npos) {
        text.remove_prefix(at + kPassword.size());
        password_ = std::string(text.substr(0, text.find('\n')));
      }
      if (text.starts_with(kListening)) {
        text.remove_prefix(kListening.size());
        origin_ = std::string(text.substr(0, text.find('\n')));
        break;
      }
    }
    if (origin_.empty()) failure_ = "it ended without saying where it listens";
  }
  ~Program() {
    kill();
    if (output_) std::fclose(output_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const std::string& origin() const { return origin_; }  // empty when it did not start
  // The demo member's password, as the program printed it.
  const std::string& password() const { return password_; }
  // Why it did not start, when a step of its start failed; empty otherwise.
  const std::string& failure() const { return failure_; }
  // Why it ran from the build folder and not from a copy in memory, as another user; empty when
  // it ran from the copy, or as this test's own user.
  const std::string& copy_refused() const { return copy_refused_; }
  std::uint16_t port() const {
    return static_cast<std::uint16_t>(std::stoul(origin_.substr(origin_.rfind(':') + 1)));
  }
  pid_t pid() const { return pid_; }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Sends SIGTERM and waits up to `wait` for the program to end: its wait status, none when it
  // was still running (it is killed then).
  std::optional<int> stop(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + wait;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) {
        kill();
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return status;
  }

  // How many of something the program holds, counted in its /proc entry: "task" (its threads),
  // "fd" (its descriptors).
  std::size_t count_of(const char* what) const {
    std::size_t count = 0;
    std::error_code failed;
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid_) / what;
    for (auto it = std::filesystem::directory_iterator(folder, failed);
         !failed && it != std::filesystem::directory_iterator(); it.increment(failed))
      ++count;
    return count;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
  std::string origin_;
  std::string password_;
  std::string failure_;
  std::string copy_refused_;
};

}  // namespace tarno::test_service::testing
