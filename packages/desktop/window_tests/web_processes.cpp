/*
 * Scans /proc for direct children of this process with the web process's name, and pauses and
 * resumes them by signal.
 */
#include "web_processes.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tarno::desktop::platform {

std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    // The last bracket, as a name may hold ")" itself.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    // Skips ") S ", the state being one letter: in "12 (a) S 7" close is 5 and the parent's id
    // starts at 9.
    const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
    // The kernel cuts this name to 15 characters, hence the missing last "s".
    if (parent == getpid() && name.starts_with("WebKitWebProces")) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

StoppedWebProcesses::StoppedWebProcesses() {
  for (const pid_t pid : web_processes())
    if (kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
}

StoppedWebProcesses::~StoppedWebProcesses() {
  for (const pid_t pid : stopped_) kill(pid, SIGCONT);
}

}  // namespace tarno::desktop::platform
