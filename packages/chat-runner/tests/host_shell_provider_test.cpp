/*
 * Runs real commands through the host shell provider and checks what they can reach and what is
 * reported back. Most tests build a provider over a temporary folder, execute a tool call with
 * JSON arguments and inspect the output tree or the error text. They cover argument errors, the
 * child's environment and open descriptors, timeout and cancellation. One test races a second
 * thread against the choice of working folder. Some change process-wide state such as environment
 * variables and put it back after the call.
 */
#include "chat_runner/providers/host_shell_provider.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "chat_runner/tools/bounded_process.hpp"
#include "json/value_tree.hpp"
#include "provider_test_support.hpp"
#include "runtime/websocket.hpp"
#include "temp_folder.hpp"
#include "test_service/service.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::execute;
using testing::outcome;

class HostShellTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root / "sub"); }
  HostShellProvider provider() const {
    return HostShellProvider(testing::workspace_of({root.path()}));
  }
  testing::TempFolder root;
};

TEST_F(HostShellTest, ArgumentAndFolderErrors) {
  const auto shell = provider();
  struct Case {
    std::string tool, arguments, expected;
  };
  // The commands given with a bad folder would create a file "ran", so a refusal that came too
  // late would leave a trace. A command of the wrong JSON type gets the same error as a missing
  // one.
  const Case cases[] = {
      {"shell.run", R"({"command":"true"})", R"(UnknownTool("shell.run"))"},
      {"shell.exec", R"({"cmd":"true"})", R"(InvalidArguments("shell.exec requires 'command'"))"},
      {"shell.exec", R"({"command":["true"]})",
       R"(InvalidArguments("shell.exec requires 'command'"))"},
      {"shell.exec", R"({"command":"touch ran","cwd":".."})",
       R"(Execution("path escapes the workspace: .."))"},
      {"shell.exec", R"({"command":"touch ran","cwd":"/tmp"})",
       R"(Execution("absolute paths are not allowed: /tmp"))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(execute(shell, c.tool, c.arguments)), c.expected) << c.arguments;
  // With "..", the file would land in the parent folder, so both places are checked.
  EXPECT_FALSE(std::filesystem::exists(root / "ran"));
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "ran"));
}

TEST_F(HostShellTest, RunsTheCommandTextInTheChamberAndReportsTheProcess) {
  const auto shell = provider();
  // A non-zero exit is still a successful call: the 3 is returned in exit_code, and the two
  // streams are kept apart.
  const auto three = execute(shell, "shell.exec", R"({"command":"pwd; echo e >&2; exit 3"})");
  ASSERT_TRUE(three.has_value()) << three.error();
  const auto& value = three->output.tree();
  EXPECT_EQ(value.at("exit_code"), 3);
  EXPECT_EQ(value.at("stdout"), root.path().string() + "\n");
  EXPECT_EQ(value.at("stderr"), "e\n");
  EXPECT_EQ(value.at("timed_out"), false);
  EXPECT_TRUE(three->changes.empty());

  // A cwd that is not a string is ignored; a folder inside the Chamber is used.
  const auto ignored = execute(shell, "shell.exec", R"({"command":"pwd","cwd":5})");
  EXPECT_EQ(ignored->output.tree().at("stdout"), root.path().string() + "\n");
  const auto sub = execute(shell, "shell.exec", R"({"command":"pwd","cwd":"sub"})");
  EXPECT_EQ(sub->output.tree().at("stdout"), (root / "sub").string() + "\n");
}

TEST_F(HostShellTest, TheChildSeesOnlyThePassedThroughVariables) {
  ::setenv("TARNO_HOST_SHELL_SECRET", "x", 1);
  const auto result = execute(provider(), "shell.exec", R"({"command":"env"})");
  ::unsetenv("TARNO_HOST_SHELL_SECRET");
  ASSERT_TRUE(result.has_value());
  const auto text = result->output.tree().at("stdout").get<std::string>();
  EXPECT_EQ(text.find("TARNO_HOST_SHELL_SECRET"), std::string::npos);
  // Shows that the listing really was printed; the absence checked above would also hold for empty
  // output.
  EXPECT_NE(text.find("PATH="), std::string::npos);
}

// The Station's PATH reaches the child without its empty and relative entries, which would
// name the working folder (a Chamber an action may have written to) or a folder below it.
TEST_F(HostShellTest, TheChildsPathKeepsOnlyAbsoluteFolders) {
  const char* saved = std::getenv("PATH");
  // Copied at once, because the pointer from getenv may no longer be valid after PATH is set
  // again.
  const std::string station_path = saved ? saved : "";
  ::setenv("PATH", ("bin::/usr/bin:./tools:/bin:." + std::string(":") + station_path).c_str(), 1);
  // The entries "bin", the empty one, "./tools" and "." should go, leaving /usr/bin and /bin in
  // their order. The command uses printf, so there is no newline to strip.
  const auto result = execute(provider(), "shell.exec", R"({"command":"printf %s \"$PATH\""})");
  ::setenv("PATH", station_path.c_str(), 1);
  ASSERT_TRUE(result.has_value()) << outcome(result);
  // The station's own PATH is expected back whole, which presumes that it holds only absolute
  // folders.
  EXPECT_EQ(result->output.tree().at("stdout").get<std::string>(),
            "/usr/bin:/bin" + (station_path.empty() ? "" : ":" + station_path));
}

// Another thread keeps swapping the command's working folder with a link to a folder outside
// the Chamber: a command runs in the folder that was checked, or is refused, never outside.
TEST(HostShellSwaps, AWorkingFolderSwappedForALinkNeverRunsACommandOutside) {
  testing::TempFolder folder;
  // Resolved up front because "pwd -P" prints paths without links, and the check below compares by
  // prefix.
  const auto base = std::filesystem::canonical(folder.path());
  const auto root = base / "root";
  const auto outside = base / "outside";
  std::filesystem::create_directories(root / "work");
  std::filesystem::create_directories(outside);
  std::filesystem::create_symlink(outside, root / "work_swap");
  const HostShellProvider shell(testing::workspace_of({root}));

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  // RENAME_EXCHANGE swaps both names in one atomic step, so "work" exists at every moment, either
  // as the real folder or as the link.
  std::thread swapper([&] {
    const auto work = root / "work", swap = root / "work_swap";
    while (!stop.load())
      if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
        ++swaps;
  });
  int ran = 0, outside_runs = 0;
  for (int i = 0; i < 400; ++i) {
    const auto result = execute(shell, "shell.exec", R"({"command":"pwd -P","cwd":"work"})");
    // A refusal is a valid outcome of the race, so only commands that ran are judged.
    if (!result) continue;
    ++ran;
    const auto printed = result->output.tree().at("stdout").get<std::string>();
    // The real folder may print as "work" or "work_swap", depending on the moment, so the test is
    // for anything below the root. A run outside would print the "outside" folder.
    if (!printed.starts_with(root.string() + "/")) ++outside_runs;
  }
  stop = true;
  // Must be reached on every path once the thread has started: destroying a joinable thread
  // terminates the process, so no ASSERT stands between the two.
  swapper.join();
  EXPECT_EQ(outside_runs, 0) << "of " << ran << " commands that ran";
  // Without a swap and without a command that ran, the zero above would prove nothing.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(ran, 0);
  ::testing::Test::RecordProperty("swaps", swaps.load());
  ::testing::Test::RecordProperty("ran", ran);
}

// The descriptors of an "ls -l /proc/self/fd/" listing, without the one ls opened to read it.
std::set<int> listed_descriptors(const std::string& listing) {
  std::set<int> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    // Skips lines without a link target, such as the "total" line that ls prints first.
    if (arrow == std::string::npos) continue;
    // The descriptor ls holds on the listed folder points into /proc; the offset 4 steps over " ->
    // ".
    if (line.compare(arrow + 4, 6, "/proc/") == 0) continue;
    // The number stands between the last space before the arrow and the arrow: in "64 2 ->
    // /dev/null" the search finds the space before 2 and yields "2".
    const auto start = line.rfind(' ', arrow - 1) + 1;
    fds.insert(std::stoi(line.substr(start, arrow - start)));
  }
  return fds;
}

TEST_F(HostShellTest, ChildrenInheritNothingButTheirThreeStreams) {
  auto service = test_service::Service::start();
  ASSERT_TRUE(service) << service.error();
  (*service)->sockets().admit_token("tok-fd");
  const std::string url =
      "ws://127.0.0.1:" + std::to_string((*service)->port()) + "/chat/conversations/c1/ws";
  // Opened without close-on-exec, as any library in the process might.
  const int file = ::open((root / "held.txt").c_str(), O_RDWR | O_CREAT, 0600);
  int pair[2];
  // Made without SOCK_CLOEXEC, so both ends would also survive an exec unless the launcher closes
  // them.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_GE(file, 0);

  const auto shell = provider();
  const auto [from_shell, from_bounded] =
      testing::run_async([&]() -> boost::asio::awaitable<std::pair<std::string, std::string>> {
        const runtime::WebSocketOptions options{.subprotocols = {"tarno.session.v1", "tok-fd"}};
        // The link stays in scope until both listings are done, so its socket is open while the
        // children start.
        auto link = co_await runtime::WebSocket::connect(url, options);
        EXPECT_TRUE(link) << link.error().message;
        auto listed = co_await shell.execute(
            "shell.exec", testing::arguments_of(R"({"command":"ls -l /proc/self/fd/"})"), {}, {});
        // The second listing starts ls directly through the process runner, which checks that path
        // without the provider or a shell.
        runtime::Command ls{.program = "ls", .arguments = {"-l", "/proc/self/fd/"}};
        tools::configure_scrubbed_environment(ls);
        auto bounded = co_await tools::run_bounded_process(std::move(ls), std::chrono::seconds(20),
                                                           runtime::CancellationToken());
        // On failure the error text takes the place of the listing; it should yield no
        // descriptors, so the comparison fails and prints the cause.
        co_return std::pair{listed ? listed->output.tree().at("stdout").get<std::string>()
                                   : listed.error().debug(),
                            bounded ? bounded->stdout_bytes : bounded.error()};
      }());
  ::close(file);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(listed_descriptors(from_shell), (std::set<int>{0, 1, 2})) << from_shell;
  EXPECT_EQ(listed_descriptors(from_bounded), (std::set<int>{0, 1, 2})) << from_bounded;
}

TEST_F(HostShellTest, TimeoutIsASuccessAndCancellationIsCancelled) {
  auto workspace = testing::workspace_of({root.path()});
  // Set on a local workspace, so providers made by the fixture keep their own timeout.
  workspace.process_timeout = std::chrono::seconds(1);
  const HostShellProvider shell(workspace);
  const auto slow = execute(shell, "shell.exec", R"({"command":"sleep 30"})");
  ASSERT_TRUE(slow.has_value()) << slow.error();
  EXPECT_EQ(slow->output.tree().at("timed_out"), true);
  // A command stopped by the timeout has no exit status of its own, and -1 stands in its place.
  EXPECT_EQ(slow->output.tree().at("exit_code"), -1);

  runtime::CancellationToken token;
  // The token is captured by value, and cancelling that copy reaches the one passed to execute, so
  // copies share their state.
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
  // Takes the fixture's provider and not the one above, whose one-second limit could end the
  // command as a timeout.
  const auto cancelled = execute(provider(), "shell.exec", R"({"command":"sleep 30"})", {}, token);
  canceller.join();
  EXPECT_EQ(outcome(cancelled), "Cancelled");
}

TEST_F(HostShellTest, DescriptorAndProbeWarnAboutHostExecution) {
  const auto& descriptor = HostShellProvider::constant_descriptor();
  EXPECT_EQ(descriptor.id, "host-shell");
  EXPECT_EQ(descriptor.display_name, "Host shell (high risk)");
  EXPECT_EQ(descriptor.risk, ProviderRisk::High);
  EXPECT_EQ(descriptor.tools.at(0).capability, ProviderCapability::ProcessExecHost);
  const auto probe = testing::probe(provider());
  // Asserted before entry 1 is read below.
  ASSERT_EQ(probe.permissions.size(), 2u);
  EXPECT_EQ(probe.permissions[1],
            (PermissionProbe{"commands execute directly on the Station host", true,
                             PermissionProbeState::Granted, PermissionKind::HostExecution}));
  // The host-execution permission is a warning and not a barrier: its state is Granted, so the
  // probe still allows commands to run.
  EXPECT_TRUE(probe.permits_execution());
}

}  // namespace
}  // namespace tarno::chat_runner::providers
