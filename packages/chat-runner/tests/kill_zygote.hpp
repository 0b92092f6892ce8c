#pragma once

// Starts the children a kill test kills from one process forked when the test begins.
// A fork copies the forking process's page tables, and each page either process then writes is
// copied again; the test process keeps growing (its checks, the sanitizer's quarantine of freed
// memory), so forking each child from it grew slower with every round, and every page the test
// wrote after a fork was copied once more. The zygote does nothing but fork, so what it shares
// with its children stays as small as the test process was at the start.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace tarno::chat_runner::testing {

class KillZygote {
 public:
  // What a child runs: the round it was started for, and the write end of its report pipe.
  // It should not return (it is killed); if it does, the child exits with status 0.
  using Child = std::function<void(std::uint32_t round, int reports)>;
  struct Started {
    pid_t pid;
    int reports;  // the read end of the child's report pipe; the caller closes it
  };

  // `warm_up` runs once in the zygote before its first child: the code paths, lazily bound
  // symbols and sanitizer bookkeeping it brings in are then shared by every child instead of
  // being set up again in each.
  explicit KillZygote(Child child, const std::function<void()>& warm_up = {});
  ~KillZygote();
  KillZygote(const KillZygote&) = delete;
  KillZygote& operator=(const KillZygote&) = delete;

  std::expected<Started, std::string> start(std::uint32_t round);
  // Waits for a child (killed by the caller) and gives its wait status.
  std::expected<int, std::string> reap(pid_t pid);

 private:
  pid_t zygote_ = -1;
  int socket_ = -1;
};

}  // namespace tarno::chat_runner::testing
