#include "runtime/process.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "run.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

// The steps posix_spawn is given, failed one at a time as a lack of memory fails them: this
// program defines the functions that add them itself (its definitions take the place of the C
// library's), passing every call on unless a FailingSpawnStep names it.
enum class SpawnStep { none, fchdir, chdir, dup2, open, closefrom };
std::atomic<SpawnStep> g_failing_step{SpawnStep::none};

struct FailingSpawnStep {
  explicit FailingSpawnStep(SpawnStep step) { g_failing_step = step; }
  ~FailingSpawnStep() { g_failing_step = SpawnStep::none; }
  FailingSpawnStep(const FailingSpawnStep&) = delete;
  FailingSpawnStep& operator=(const FailingSpawnStep&) = delete;
};

template <class F>
F library_function(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Gone, or a zombie that only waits for its (new) parent to reap it.
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto state = line.find(") ");
  return state != std::string::npos && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

asio::awaitable<bool> ends_within(pid_t pid, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!has_ended(pid)) {
    if (Clock::now() > deadline) co_return false;
    co_await sleep_for(5ms);
  }
  co_return true;
}

// A shell that starts a long sleep in its group, prints the sleeper's pid and waits.
Command shell_with_grandchild() {
  return Command{
      .program = "/bin/sh", .arguments = {"-c", "sleep 300 & echo $!; wait"}, .pipe_stdout = true};
}

asio::awaitable<pid_t> read_pid(Pipe& out) {
  std::string line;
  char c;
  while (co_await out.read_some({&c, 1}) == 1 && c != '\n') line += c;
  co_return static_cast<pid_t>(std::stol(line));
}

TEST(Child, PipesCarryInputAndOutputAndTheExitCodeComesBack) {
  run([]() -> asio::awaitable<void> {
    // (g++ 12 miscompiles string literals in a full-expression that holds a co_await:
    // commands and texts are built in statements of their own.)
    const auto ex = co_await asio::this_coro::executor;
    const Command command{.program = "/bin/sh",
                          .arguments = {"-c", "cat; echo oops >&2; exit 3"},
                          .pipe_stdin = true,
                          .pipe_stdout = true,
                          .pipe_stderr = true};
    auto child = Child::spawn(ex, command);
    EXPECT_TRUE(child.has_value()) << child.error();
    const std::string input = "hello\n";
    co_await child->stdin_pipe()->write_all(input);
    child->stdin_pipe()->close();
    const auto out = co_await child->stdout_pipe()->read_to_end(1 << 20);
    const auto err = co_await child->stderr_pipe()->read_to_end(1 << 20);
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(err, "oops\n");
    const auto status = co_await child->wait();
    EXPECT_EQ(status.code, 3);
    EXPECT_FALSE(status.success());
  }());
}

TEST(Child, TheEnvironmentIsClearedUnlessTheCommandGivesOne) {
  run([]() -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    const Command env{.program = "/usr/bin/env", .pipe_stdout = true};
    auto bare = Child::spawn(ex, env);
    const auto bare_out = co_await bare->stdout_pipe()->read_to_end(4096);
    EXPECT_EQ(bare_out, "");
    Command with_a = env;
    with_a.environment = {"A=1"};
    auto given = Child::spawn(ex, with_a);
    const auto given_out = co_await given->stdout_pipe()->read_to_end(4096);
    EXPECT_EQ(given_out, "A=1\n");
    co_await bare->wait();
    co_await given->wait();
  }());
}

TEST(Child, ACancelledWaitKillsTheChildWithItsWholeGroup) {
  run([]() -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    auto child = Child::spawn(ex, shell_with_grandchild());
    const pid_t grandchild = co_await read_pid(*child->stdout_pipe());
    CancellationToken token;
    token.cancel();
    const auto status = co_await child->wait(token);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_TRUE(co_await ends_within(grandchild, 10s)) << "the grandchild outlived its group";
  }());
}

TEST(Child, DroppingAChildThatWasNotWaitedForKillsItsGroup) {
  run([]() -> asio::awaitable<void> {
    pid_t leader = 0, grandchild = 0;
    {
      const auto ex = co_await asio::this_coro::executor;
      auto child = Child::spawn(ex, shell_with_grandchild());
      leader = child->id();
      grandchild = co_await read_pid(*child->stdout_pipe());
    }
    EXPECT_TRUE(co_await ends_within(leader, 10s));
    EXPECT_TRUE(co_await ends_within(grandchild, 10s));
  }());
}

TEST(Child, AMissingProgramIsAnErrorThatNamesIt) {
  run([]() -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    const Command missing{.program = "/nonexistent/tool"};
    auto child = Child::spawn(ex, missing);
    EXPECT_FALSE(child.has_value());
    if (!child) {
      EXPECT_NE(child.error().find("/nonexistent/tool"), std::string::npos);
    }
  }());
}

// A bare or relative name would be looked up from the child's working folder, where anyone
// who can write there could put a program of that name.
TEST(Child, OnlyAnAbsoluteProgramPathIsStarted) {
  char pattern[] = "/tmp/tarno-process-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string marker = folder + "/ran";
  {
    std::ofstream planted(folder + "/sh");
    planted << "#!/bin/sh\ntouch " << marker << "\n";
  }
  ::chmod((folder + "/sh").c_str(), 0755);
  run([](std::string dir) -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    for (const char* program : {"sh", "./sh"}) {
      const Command command{.program = program, .working_directory = dir};
      auto child = Child::spawn(ex, command);
      EXPECT_FALSE(child.has_value()) << program;  // a started one is killed as it drops
      if (!child) {
        EXPECT_EQ(child.error(),
                  "cannot start " + std::string(program) + ": the program path is not absolute");
      }
    }
  }(folder));
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::remove_all(folder);
}

asio::awaitable<std::pair<ExitStatus, std::string>> run_to_end(Command command) {
  command.pipe_stdout = true;
  auto child = Child::spawn(co_await asio::this_coro::executor, command);
  if (!child) {
    ADD_FAILURE() << child.error();
    co_return std::pair<ExitStatus, std::string>{};
  }
  auto out = co_await child->stdout_pipe()->read_to_end(1 << 20);
  auto status = co_await child->wait();
  co_return std::pair{status, std::move(out)};
}

// A helper started from a verified descriptor N as "/proc/self/fd/N" holds nothing but its
// three streams and N until its exec (N is close-on-exec, so the helper itself never holds it):
// no descriptor below N or above it reaches it, close-on-exec or not.
TEST(Child, AProgramStartedFromItsDescriptorInheritsNoOtherDescriptor) {
  char pattern[] = "/tmp/tarno-fd-marker-XXXXXX";
  const int below = ::mkstemp(pattern);  // not close-on-exec, below N
  ASSERT_GE(below, 3);
  const int program = ::open("/bin/ls", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(program, 0);
  const int n = ::fcntl(program, F_DUPFD_CLOEXEC, 200);
  const int above = ::fcntl(below, F_DUPFD, 300);  // not close-on-exec, above N
  ASSERT_GT(n, below);
  ASSERT_GT(above, n);
  Command command{.program = "/proc/self/fd/" + std::to_string(n),
                  .arguments = {"-l", "/proc/self/fd/"},
                  .program_descriptor = n};
  const auto [status, listing] = run(run_to_end(std::move(command)));
  EXPECT_TRUE(status.success());
  EXPECT_NE(listing.find(" 2 -> "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("tarno-fd-marker"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("/bin/ls"), std::string::npos) << listing;
  std::size_t held = 0;
  for (std::size_t at = listing.find(" -> "); at != std::string::npos;
       at = listing.find(" -> ", at + 1))
    ++held;
  // The three streams and the folder ls reads.
  EXPECT_EQ(held, 4u) << listing;
  for (const int fd : {below, program, n, above}) ::close(fd);
  ::unlink(pattern);
}

// The child starts in the folder its descriptor names, whatever that folder's path names by
// the time it starts.
TEST(Child, AWorkingFolderGivenAsADescriptorIsTheOneEntered) {
  char pattern[] = "/tmp/tarno-process-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  std::filesystem::create_directory(base + "/chosen");
  const int folder = ::open((base + "/chosen").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::filesystem::rename(base + "/chosen", base + "/moved");
  std::filesystem::create_directory(base + "/chosen");
  Command command{.program = "/bin/pwd", .arguments = {"-P"}, .working_directory_fd = folder};
  const auto [status, printed] = run(run_to_end(std::move(command)));
  EXPECT_TRUE(status.success());
  EXPECT_EQ(printed, std::filesystem::canonical(base + "/moved").string() + "\n");
  ::close(folder);
  std::filesystem::remove_all(base);
}

// Each step the child must take before its program starts (entering its folder, wiring its
// streams, closing what it must not hold) is taken, or nothing is started: not a child in this
// process's own folder, nor one holding its descriptors.
TEST(Child, AStepThatCannotBeAddedStartsNothing) {
  char pattern[] = "/tmp/tarno-process-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const int opened = ::open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  struct Case {
    SpawnStep failing;
    Command command;
  };
  const std::vector<Case> cases = {
      {SpawnStep::fchdir,
       {.program = "/bin/pwd", .working_directory_fd = opened, .pipe_stdout = true}},
      {SpawnStep::chdir, {.program = "/bin/pwd", .working_directory = folder, .pipe_stdout = true}},
      {SpawnStep::dup2, {.program = "/bin/pwd", .working_directory = folder, .pipe_stdout = true}},
      {SpawnStep::open, {.program = "/bin/pwd", .working_directory = folder}},
      {SpawnStep::closefrom,
       {.program = "/bin/pwd", .working_directory = folder, .pipe_stdout = true}},
  };
  for (const auto& [failing, command] : cases) {
    SCOPED_TRACE(static_cast<int>(failing));
    const FailingSpawnStep fault(failing);
    run([](Command command) -> asio::awaitable<void> {
      auto child = Child::spawn(co_await asio::this_coro::executor, command);
      if (child) {
        std::string printed;
        if (child->stdout_pipe()) printed = co_await child->stdout_pipe()->read_to_end(4096);
        co_await child->wait();
        ADD_FAILURE() << "started anyway; it printed " << printed;
      } else {
        EXPECT_EQ(child.error(), "cannot start /bin/pwd: Cannot allocate memory");
      }
    }(command));
  }
  ::close(opened);
  std::filesystem::remove_all(folder);
}

TEST(Child, AWaitRacedByATimeoutLeavesTheChildRunning) {
  run([]() -> asio::awaitable<void> {
    const auto ex = co_await asio::this_coro::executor;
    const Command sleeper{.program = "/bin/sleep", .arguments = {"300"}};
    auto child = Child::spawn(ex, sleeper);
    EXPECT_FALSE((co_await with_timeout(10ms, child->wait())).has_value());
    EXPECT_FALSE(has_ended(child->id()));
    child->kill();
    EXPECT_EQ((co_await child->wait()).signal, SIGKILL);
  }());
}

}  // namespace
}  // namespace tarno::runtime

extern "C" {
using tarno::runtime::g_failing_step;
using tarno::runtime::library_function;
using tarno::runtime::SpawnStep;

int posix_spawn_file_actions_addfchdir_np(posix_spawn_file_actions_t* actions, int fd) noexcept {
  if (g_failing_step == SpawnStep::fchdir) return ENOMEM;
  static const auto pass = library_function<int (*)(posix_spawn_file_actions_t*, int)>(
      "posix_spawn_file_actions_addfchdir_np");
  return pass(actions, fd);
}
int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* actions,
                                         const char* path) noexcept {
  if (g_failing_step == SpawnStep::chdir) return ENOMEM;
  static const auto pass = library_function<int (*)(posix_spawn_file_actions_t*, const char*)>(
      "posix_spawn_file_actions_addchdir_np");
  return pass(actions, path);
}
int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd,
                                     int new_fd) noexcept {
  if (g_failing_step == SpawnStep::dup2) return ENOMEM;
  static const auto pass = library_function<int (*)(posix_spawn_file_actions_t*, int, int)>(
      "posix_spawn_file_actions_adddup2");
  return pass(actions, fd, new_fd);
}
int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd, const char* path,
                                     int flags, mode_t mode) noexcept {
  if (g_failing_step == SpawnStep::open) return ENOMEM;
  static const auto pass =
      library_function<int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t)>(
          "posix_spawn_file_actions_addopen");
  return pass(actions, fd, path, flags, mode);
}
int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions,
                                             int from) noexcept {
  if (g_failing_step == SpawnStep::closefrom) return ENOMEM;
  static const auto pass = library_function<int (*)(posix_spawn_file_actions_t*, int)>(
      "posix_spawn_file_actions_addclosefrom_np");
  return pass(actions, from);
}
}
