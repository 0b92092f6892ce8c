#pragma once

// The web processes of the test's window, found as the children of this process that run web
// content: to end one, or to stop it a while as a machine busy elsewhere would.

#include <sys/types.h>

#include <vector>

namespace tarno::desktop::platform {

std::vector<pid_t> web_processes();

// Stops every web process for its own life (SIGSTOP) and lets them go on when it ends
// (SIGCONT), a failed test too.
class StoppedWebProcesses {
 public:
  StoppedWebProcesses();
  ~StoppedWebProcesses();
  StoppedWebProcesses(const StoppedWebProcesses&) = delete;
  StoppedWebProcesses& operator=(const StoppedWebProcesses&) = delete;
  // The processes stopped; none when there were none or none could be stopped.
  const std::vector<pid_t>& stopped() const { return stopped_; }

 private:
  std::vector<pid_t> stopped_;
};

}  // namespace tarno::desktop::platform
