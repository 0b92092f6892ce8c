#include "runtime/process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;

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
