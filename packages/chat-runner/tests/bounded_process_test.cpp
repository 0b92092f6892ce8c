/*
 * Runs real programs, mostly small shell scripts, through the bounded process runner and checks
 * what it reports and what it leaves behind. A helper starts a coroutine on a fresh runtime, waits
 * for it and returns either the captured output or an error text. The first tests cover output
 * limits, exit status, environment and program lookup. The later ones cover deadlines and
 * cancellation, where child processes carry a marker in their environment so that survivors can be
 * counted afterwards.
 */
#include "chat_runner/tools/bounded_process.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "async_run.hpp"
#include "json/value_tree.hpp"
#include "runtime/time.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::marked_after_settling;
using testing::processes_marked;
using testing::run_async;
using Result = std::expected<ProcessOutput, std::string>;

// With "-s" the shell reads its script from standard input, so a test's script also exercises the
// path that feeds input to the program.
runtime::Command shell() {
  runtime::Command command{.program = "sh", .arguments = {"-s"}};
  configure_scrubbed_environment(command);
  return command;
}

// Runs `script` with the shell reading it from standard input.
Result run_script(std::string script, std::chrono::steady_clock::duration limit = 20s,
                  runtime::CancellationToken token = {}) {
  // The lambda captures nothing and takes its values as parameters, so the coroutine's own frame
  // holds them for as long as it is suspended.
  return run_async([](std::string text, std::chrono::steady_clock::duration bound,
                      runtime::CancellationToken cancel) -> asio::awaitable<Result> {
    auto command = shell();
    co_return co_await run_bounded_process_with_stdin(std::move(command), bound, std::move(text),
                                                      std::move(cancel));
  }(std::move(script), limit, std::move(token)));
}

// The text has the form NAME=value so that `env` can put it into a child's environment. The
// process ID keeps test programs running at the same time from counting each other's children.
std::string unique_marker(std::string_view what) {
  return "TARNO_TEST_MARK=" + std::string(what) + "-" + std::to_string(::getpid());
}

// Both streams share 262,144 bytes (256 KiB), and standard output is served first. With 300 KiB of
// output nothing is left for errors; 100 + 100 KiB fits whole; after 200 KiB of output the errors
// keep 56 of their 100 KiB.
TEST(BoundedProcess, OneCapCoversBothStreamsStandardOutputFirst) {
  struct Case {
    std::size_t out, err, kept_out, kept_err;
  };
  const Case cases[] = {
      {300 * 1024, 10 * 1024, 262'144, 0},
      {100 * 1024, 100 * 1024, 100 * 1024, 100 * 1024},
      {200 * 1024, 100 * 1024, 200 * 1024, 262'144 - 200 * 1024},
  };
  for (const auto& c : cases) {
    const auto result = run_script("head -c " + std::to_string(c.out) + " /dev/zero; head -c " +
                                   std::to_string(c.err) + " /dev/zero >&2");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->stdout_bytes.size(), c.kept_out) << c.out << "/" << c.err;
    EXPECT_EQ(result->stderr_bytes.size(), c.kept_err) << c.out << "/" << c.err;
    // Going over the cap is not an error. What exceeds it must still be read from the pipe, since
    // otherwise `head` would block on a full pipe until the deadline.
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_FALSE(result->timed_out);
  }
}

TEST(BoundedProcess, ExitStatusSignalAndInputAreReported) {
  const auto three = run_script("echo out; echo err >&2; exit 3");
  ASSERT_TRUE(three.has_value()) << three.error();
  EXPECT_EQ(three->exit_code, 3);
  EXPECT_EQ(three->stdout_bytes, "out\n");
  EXPECT_EQ(three->stderr_bytes, "err\n");

  const auto killed = run_script("kill -9 $$");
  ASSERT_TRUE(killed.has_value()) << killed.error();
  // A program ended by a signal has no exit code and is reported as -1. A run stopped at its
  // deadline reports -1 too, so `timed_out` is what tells the two apart.
  EXPECT_EQ(killed->exit_code, -1);
  EXPECT_FALSE(killed->timed_out);

  // Without input bytes standard input is the null device: cat ends at once.
  const auto no_input = run_async([]() -> asio::awaitable<Result> {
    runtime::Command command{.program = "cat"};
    configure_scrubbed_environment(command);
    co_return co_await run_bounded_process(std::move(command), 20s, runtime::CancellationToken());
  }());
  ASSERT_TRUE(no_input.has_value()) << no_input.error();
  EXPECT_EQ(no_input->exit_code, 0);
  EXPECT_EQ(no_input->stdout_bytes, "");
}

// The byte 0xff can never occur in UTF-8, so it becomes the replacement character U+FFFD, which is
// ef bf bd in the dump, while the "a" before it is kept.
TEST(BoundedProcess, TheJsonFormHasAllFourMembersAndReplacesInvalidUtf8) {
  ProcessOutput output{.stdout_bytes = "a\xff", .stderr_bytes = "", .exit_code = 2};
  EXPECT_EQ(output.into_json().dump(),
            "{\"exit_code\":2,\"stderr\":\"\",\"stdout\":\"a\xef\xbf\xbd\",\"timed_out\":false}");
}

TEST(BoundedProcess, OnlyTheFivePassedVariablesReachTheProgram) {
  ::setenv("TARNO_TEST_SECRET", "leak", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  const char* term = std::getenv("TERM");
  // The value is copied because the pointer from `getenv` need not stay valid once the variable is
  // removed.
  const std::optional<std::string> saved_term =
      term ? std::optional<std::string>(term) : std::nullopt;
  ::unsetenv("TERM");
  const auto result = run_script("env");
  // The environment is restored before the first assertion, since a failing ASSERT returns at once
  // and would leave later tests with a changed environment.
  if (saved_term) ::setenv("TERM", saved_term->c_str(), 1);
  ::unsetenv("TARNO_TEST_SECRET");
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string& env = result->stdout_bytes;
  EXPECT_EQ(env.find("TARNO_TEST_SECRET"), std::string::npos) << env;
  EXPECT_EQ(env.find("TERM="), std::string::npos) << env;
  EXPECT_NE(env.find("LANG=C.UTF-8\n"), std::string::npos) << env;
  EXPECT_NE(env.find("PATH="), std::string::npos) << env;
  for (std::size_t start = 0; start < env.size();) {
    const auto end = env.find('\n', start);
    // The name is what stands before the "=". For "LANG=C.UTF-8" the four characters up to it give
    // "LANG".
    const auto name = env.substr(start, env.find('=', start) - start);
    // The shell itself adds PWD (and some add SHLVL and _).
    EXPECT_TRUE(name == "PATH" || name == "HOME" || name == "LANG" || name == "TMPDIR" ||
                name == "PWD" || name == "SHLVL" || name == "_")
        << name;
    // If the last line has no newline, the start moves to the end of the text and the loop stops.
    start = end == std::string::npos ? env.size() : end + 1;
  }
}

// A program that cannot be started gives an error, not a ProcessOutput with some exit code, so
// callers can tell it from a program that ran and failed.
TEST(BoundedProcess, AMissingProgramReportsTheSystemError) {
  const auto result = run_async([]() -> asio::awaitable<Result> {
    runtime::Command command{.program = "tarno-no-such-program"};
    configure_scrubbed_environment(command);
    co_return co_await run_bounded_process(std::move(command), 5s, runtime::CancellationToken());
  }());
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("No such file or directory"), std::string::npos) << result.error();
}

// "sh -s" with only `search` as PATH, in `folder`.
Result run_shell_in(std::string search, std::string folder) {
  return run_async([](std::string path, std::string dir) -> asio::awaitable<Result> {
    // The environment is set by hand here, not by `configure_scrubbed_environment`, so that PATH
    // is exactly the text under test.
    runtime::Command command{.program = "sh",
                             .arguments = {"-s"},
                             .environment = {"PATH=" + path},
                             .working_directory = dir};
    std::string input = "echo real\n";
    co_return co_await run_bounded_process_with_stdin(std::move(command), 20s, std::move(input),
                                                      runtime::CancellationToken());
  }(std::move(search), std::move(folder)));
}

// "sh" missing from the cleaned PATH must not become the "sh" of the working folder (a
// Chamber anyone's action may write to); a relative PATH entry names no fixed folder either.
TEST(BoundedProcess, AProgramIsFoundOnlyInTheAbsoluteFoldersOfThePath) {
  // The folder the program runs in holds an executable "sh" that would print "planted", so a
  // lookup that falls back to the working folder betrays itself in the output.
  testing::TempFolder chamber;
  const auto planted = chamber / "sh";
  std::ofstream(planted) << "#!/bin/sh\necho planted\n";
  ::chmod(planted.c_str(), 0755);
  std::filesystem::create_directory(chamber / "bin");
  const std::string empty = (chamber / "empty").string();
  // An absolute folder that was never created, the working folder itself as ".", and a relative
  // folder followed by the missing one. None may yield a program, and the error is the same as for
  // a name that does not exist.
  for (const std::string& path : {empty, std::string("."), "bin:" + empty}) {
    const auto result = run_shell_in(path, chamber.path().string());
    ASSERT_FALSE(result.has_value()) << path << ": " << result->stdout_bytes;
    EXPECT_EQ(result.error(), "cannot start sh: No such file or directory") << path;
  }
  // Found in an absolute folder of the PATH, the program runs from there.
  std::filesystem::copy_file("/bin/sh", chamber / "bin" / "sh");
  // The script fed to the shell prints "real", which the planted file never does, so the output
  // proves which of the two ran.
  const auto found = run_shell_in((chamber / "bin").string(), chamber.path().string());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->stdout_bytes, "real\n");
}

// The shell exits at once, but its background `sleep` has inherited the output pipes and keeps
// them open. The run is not over until they close, so the one-second limit ends it, and the result
// reports the timeout and not the shell's exit code of 0.
TEST(BoundedProcess, AnExitedProgramWhoseChildHoldsThePipesRunsIntoTheDeadline) {
  const auto marker = unique_marker("deadline");
  const auto result = run_script("env " + marker + " sleep 300 & echo started; exit 0", 1s);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->timed_out);
  EXPECT_EQ(result->exit_code, -1);
  EXPECT_EQ(result->stdout_bytes, "");  // what came before the deadline is dropped
  // The remaining child has to be killed as well, although its parent had already exited normally.
  EXPECT_EQ(marked_after_settling(marker), 0);
}

TEST(BoundedProcess, CancellingWhileInputIsStillBeingWrittenKillsAndReaps) {
  runtime::CancellationToken token;
  const auto result = run_async([](runtime::CancellationToken cancel) -> asio::awaitable<Result> {
    using namespace asio::experimental::awaitable_operators;
    runtime::Command command{.program = "sleep", .arguments = {"300"}};
    configure_scrubbed_environment(command);
    std::string input(4 << 20, 'x');  // far more than a pipe holds: the write never completes
    // Cancels after a short delay, so that the program is running and the write is stuck by then.
    // The `&&` below waits for both coroutines, and since this one returns nothing, the combined
    // result is that of the run alone.
    auto canceller = [](runtime::CancellationToken t) -> asio::awaitable<void> {
      co_await runtime::sleep_for(200ms);
      t.cancel();
    };
    co_return co_await (
        run_bounded_process_with_stdin(std::move(command), 20s, std::move(input), cancel) &&
        canceller(cancel));
  }(token));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "tool execution cancelled");
}

// Starts the script and cancels the run once a process carrying the marker exists.
Result run_and_cancel_when_marked(std::string script, const std::string& marker) {
  return run_async([](std::string text, std::string mark) -> asio::awaitable<Result> {
    using namespace asio::experimental::awaitable_operators;
    runtime::CancellationToken token;
    auto command = shell();
    auto canceller = [](runtime::CancellationToken t, std::string m) -> asio::awaitable<void> {
      const auto give_up = runtime::Clock::now() + 10s;
      // Waiting for the marked process makes sure that there is a grandchild to kill when the
      // cancellation comes. After ten seconds it cancels anyway, so a script that never starts one
      // cannot hang the test.
      while (processes_marked(m) == 0 && runtime::Clock::now() < give_up)
        co_await runtime::sleep_for(2ms);
      t.cancel();
    };
    // The 60-second limit is well above the canceller's ten, so the cancellation ends the run and
    // not the deadline.
    co_return co_await (
        run_bounded_process_with_stdin(std::move(command), 60s, std::move(text), token) &&
        canceller(token, std::move(mark)));
  }(std::move(script), marker));
}

// The cancellation races with the shell starting its child, so one round proves little. The marker
// is the same in all the rounds, so the single count at the end finds a survivor from any of them.
TEST(BoundedProcess, NoGrandchildOutlivesAHundredCancelledRuns) {
  const auto marker = unique_marker("cancel");
  for (int i = 0; i < 100; ++i) {
    const auto result =
        run_and_cancel_when_marked("env " + marker + " sleep 300 & echo $!; wait", marker);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "tool execution cancelled");
  }
  EXPECT_EQ(marked_after_settling(marker), 0);
}

}  // namespace
}  // namespace tarno::chat_runner::tools
