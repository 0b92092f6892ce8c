#pragma once

// The local service as the program `make run` starts (tarno-local-service) on a free port, for
// tests of the process itself: killed, stopped with SIGTERM, or run under a user's limits.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      if (limits.user && (::setgroups(0, nullptr) != 0 || ::setgid(limits.user->gid) != 0 ||
                          ::setuid(limits.user->uid) != 0))
        ::_exit(126);
      if (limits.threads) {
        const rlimit most{*limits.threads, *limits.threads};
        if (::setrlimit(RLIMIT_NPROC, &most) != 0) ::_exit(126);
      }
      ::execve(path, const_cast<char**>(argv.data()), const_cast<char**>(envp.data()));
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      ADD_FAILURE() << "cannot start " << path;
      return;
    }
    output_ = ::fdopen(out[0], "r");
    constexpr std::string_view kListening = "tarno-local-service: listening at ";
    char line[512];
    while (std::fgets(line, sizeof line, output_)) {
      std::string_view text(line);
      if (text.starts_with(kListening)) {
        text.remove_prefix(kListening.size());
        origin_ = std::string(text.substr(0, text.find('\n')));
        break;
      }
    }
  }
  ~Program() {
    kill();
    if (output_) std::fclose(output_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const std::string& origin() const { return origin_; }  // empty when it did not start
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
};

}  // namespace tarno::test_service::testing
