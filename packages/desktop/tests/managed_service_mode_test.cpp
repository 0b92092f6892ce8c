// The managed-service process mode as a child process: the program itself for the refusal and
// for a headless run that fails at once, and a forked child with a scripted run for the stop
// signals (the real run needs an installed service).

#include "desktop/entry/managed_service_mode.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "station/config/config_file.hpp"
#include "station/config/local_config.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace tarno::desktop::entry {
namespace managed_service_mode_test {

namespace fs = std::filesystem;
using station::managed_service::ManagedServiceError;
using station::managed_service::ManagedServiceErrorKind;
using namespace std::chrono_literals;

struct Exit {
  int status = -1;  // the exit status; -1 when the child ended by a signal or never ended
  std::string err;  // what it wrote to standard error
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Waits for `pid` up to a generous limit (the machine may be loaded); kills it after that.
int wait_exit(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with `arguments` and HOME (and the configuration folder) at `home`.
Exit run_program(const std::vector<std::string>& arguments, const fs::path& home) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=")) continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("HOME=" + home.string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text = {::tarno::testing::build_path("TARNO_CHAT_EXECUTABLE")};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err[2];
  if (::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(err[0]);
    return {};
  }
  Exit exit;
  exit.err = read_all(err[0]);  // until the child closes its end
  ::close(err[0]);
  exit.status = wait_exit(pid);
  return exit;
}

class ManagedProgram : public ::testing::Test {
 protected:
  chat_runner::testing::TempFolder home_;
};

TEST_F(ManagedProgram, MalformedManagedArgumentsAreRefusedWithStatus64) {
  const std::vector<std::vector<std::string>> malformed = {
      {"--station-id"},
      {"--station-id", "--station-service", "6f1c2a4e-8d3b-4f0a-9c7e-2b5d8e1f3a60"},
      {"--station-service", "--station-id", "00000000-0000-0000-0000-000000000000"},
      {"--station-service", "--station-id", "6f1c2a4e-8d3b-4f0a-9c7e-2b5d8e1f3a60", "x"},
  };
  for (const auto& arguments : malformed) {
    const Exit exit = run_program(arguments, home_.path());
    EXPECT_EQ(exit.status, 64) << arguments.front();
    EXPECT_EQ(exit.err,
              "refusing invalid managed Station arguments: invalid managed-service entrypoint\n");
  }
}

// A reviewed managed configuration, but no service was ever installed: the headless run
// refuses at once, before any lease or runtime.
TEST_F(ManagedProgram, AValidEntryWithoutAServiceRecordStopsWithStatus1) {
  const auto station = core::StationId::new_v4();
  const fs::path work = home_.path() / "work";
  fs::create_directories(work);
  station::LocalConfig config;
  config.version = 8;
  config.enabled = true;
  config.activation_reviewed = true;
  config.runner_id = station.to_string();
  config.owner_user_id = "owner";
  config.config_revision = 3;
  config.capabilities = {"filesystem.read"};
  config.availability.value = station::LocalAvailability::ManagedService{};
  config.availability_revision = 1;
  config.control_origin = "wss://gateway.example";
  config.chambers = {station::LocalChamber{.id = core::ChamberId::new_v4(),
                                           .name = "Work",
                                           .workspace_roots = {work.string()},
                                           .capabilities = {"filesystem.read"}}};
  const fs::path config_folder = home_.path() / ".config" / "tarno-chat";
  fs::create_directories(config_folder.parent_path());
  ASSERT_TRUE(station::save_config(config_folder, config));

  const Exit exit =
      run_program({"--station-service", "--station-id", station.to_string()}, home_.path());
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.err,
            "managed Station service stopped: " +
                ManagedServiceError(ManagedServiceErrorKind::ServiceRecordMissing).text() + "\n");
  EXPECT_FALSE(fs::exists(config_folder / "managed-service"));
}

// Whether this process's `sig` is caught by a handler, from /proc.
bool catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (sig - 1)) & 1U;
    }
  }
  return false;
}

struct StopCase {
  const char* name;
  int signal;  // 0: none is sent
  std::optional<ManagedServiceErrorKind> run_error;
  int status;
  std::string err;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class ManagedStop : public ::testing::TestWithParam<StopCase> {};

// The scripted run waits for the token, then ends with the case's result.
TEST_P(ManagedStop, EndsWithItsStatusAndLine) {
  const StopCase& c = GetParam();
  if (catches(::getpid(), SIGTERM) || catches(::getpid(), SIGINT))
    GTEST_SKIP() << "this test process already handles the stop signals";
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[0]);
    const auto run_error = c.run_error;
    const int status = run_managed_service_mode(
        core::StationId::new_v4(),
        [run_error](core::StationId,
                    runtime::CancellationToken token) -> boost::asio::awaitable<ServiceResult> {
          if (run_error) co_return std::unexpected(ManagedServiceError(*run_error));
          co_await token.cancelled();
          co_return ServiceResult{};
        });
    ::_exit(status);
  }
  ::close(err[1]);
  if (c.signal != 0) {
    // Signal only once the child handles it; before that it would simply die.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!(catches(pid, SIGTERM) && catches(pid, SIGINT)) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ::kill(pid, c.signal);
  }
  const int status = wait_exit(pid);
  const std::string text = read_all(err[0]);
  ::close(err[0]);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(text, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagedStop,
    ::testing::Values(
        StopCase{"sigterm", SIGTERM, std::nullopt, 0, ""},
        StopCase{"sigint", SIGINT, std::nullopt, 0, ""},
        StopCase{"run_fails_at_once", 0, ManagedServiceErrorKind::RunnerRuntimeFailed, 1,
                 "managed Station service stopped: " +
                     ManagedServiceError(ManagedServiceErrorKind::RunnerRuntimeFailed).text() +
                     "\n"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace managed_service_mode_test
}  // namespace tarno::desktop::entry
