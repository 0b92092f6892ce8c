// Tool calls over the runner tunnel against the local service: the policy mirror, the owner's
// confirmation, the provider registry and the tool_result that answers every call.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "runner_link_harness.hpp"

namespace tarno::chat_runner::testing::runner {
namespace {

// Tests that send two calls tell the answers apart by these ids, and one test sends kCallB twice
// on purpose.
constexpr const char* kCallA = "0b5c0c8e-4a57-4f3c-a6a8-0e7e4f3f7a11";
constexpr const char* kCallB = "1c6d1d9f-5b68-4a4d-b7b9-1f8f5a4a8b22";
constexpr const char* kApproval = "2d7e2ea0-6c79-4b5e-88ca-2a9a6b5b9c33";

// A session that is ready for tool calls: the constructor returns once the tunnel has connected
// and its hello has been answered. Member order matters. The log is attached before the tunnel
// starts, so early events are captured, and on destruction the station's thread is joined before
// the log and the base's service and folders go away.
struct Session : RunnerFixture {
  RunnerLogCapture log;
  std::unique_ptr<RunnerThread> station;
  std::optional<test_service::RunnerLink> link;

  explicit Session(bool owner_answer = false) {
    approvals->set_answer(owner_answer);
    station = start(config());
    link.emplace(greeted_link());
  }

  // Sends one call and blocks for the next tool_result, whichever call it belongs to. It therefore
  // suits one outstanding call at a time; tests with overlapping calls use the link directly. A
  // missing result throws, which ends the test as failed.
  test_service::RunnerToolResultSeen call(const std::string& id, const std::string& tool,
                                          const std::string& args,
                                          std::optional<std::string> approval_id = std::nullopt) {
    link->tool_call(id, tool, args, approval_id);
    auto result = link->tool_result();
    if (!result) throw std::runtime_error(result.error());
    return *result;
  }
};

nlohmann::json output_of(const test_service::RunnerToolResultSeen& result) {
  return nlohmann::json::parse(result.output);
}

TEST(RunnerTunnelToolCalls, AReadRunsAndIsAnsweredWithItsOutput) {
  Session s;
  write_file(s.root / "notes.txt", "hello from the Station");
  const auto result = s.call(kCallA, "fs.read", R"({"path":"notes.txt"})");
  EXPECT_EQ(result.id, kCallA);
  ASSERT_TRUE(result.ok) << result.output;
  EXPECT_EQ(output_of(result)["content"], "hello from the Station");
  // The scripted owner declines by default, so a prompt here would have shown up both as a failed
  // read and in this list.
  EXPECT_TRUE(s.approvals->asked().empty());
}

TEST(RunnerTunnelToolCalls, FailuresAnswerWithAnErrorObject) {
  Session s;
  const auto missing = s.call(kCallA, "fs.read", R"({"path":"absent.txt"})");
  EXPECT_FALSE(missing.ok);
  ASSERT_TRUE(missing.error.has_value()) << missing.output;
  EXPECT_EQ(output_of(missing).size(), 1u);  // only "error"
  // A tool the Station does not allow, put to the owner, who declines.
  const auto disabled = s.call(kCallB, "browser.open", R"({"url":"https://example.org"})");
  // browser.open is not among the tools in the fixture's configuration. The owner's refusal comes
  // back as the policy's own message, with the tool name appended.
  EXPECT_FALSE(disabled.ok);
  EXPECT_EQ(disabled.error, "tool disabled by the Station owner: browser.open");
}

TEST(RunnerTunnelToolCalls, PolicyMessagesUpdateTheMirrorWithoutAReply) {
  Session s;
  s.link->policy("allowlist", {"echo", "ls"}, "auto");
  const core::RunnerPolicy expected{"allowlist", {"echo", "ls"}, "auto"};
  // A policy message gets no reply, so the test has to poll the mirror it shares with the tunnel
  // thread before it sends a call that depends on the new rules.
  ASSERT_TRUE(eventually([&] { return s.policy->policy() == expected; }));
  ASSERT_TRUE(s.log.wait_for("debug policy mirror updated"));

  // The allowlisted command runs without asking anyone; the others still need the owner.
  const auto listed = s.call(kCallA, "shell.exec", R"({"command":"echo allowed"})");
  ASSERT_TRUE(listed.ok) << listed.output;
  EXPECT_EQ(output_of(listed)["stdout"], "allowed\n");
  // Both halves start with the allowlisted echo, yet the command as a whole is refused: an entry
  // in the list does not cover commands chained with a semicolon.
  const auto unlisted = s.call(kCallB, "shell.exec", R"({"command":"echo a; echo b"})");
  EXPECT_FALSE(unlisted.ok);
  EXPECT_EQ(unlisted.error, "shell.exec command is not allowlisted (needs approval)");
  // One prompt for two calls: the listed command added none.
  ASSERT_EQ(s.approvals->asked().size(), 1u);
  // Nothing but the two results went up.
  EXPECT_EQ(s.link->peer().next_frame(300ms), std::nullopt);
}

TEST(RunnerTunnelToolCalls, ACallThePolicyRefusesRunsOnlyWhenTheOwnerConfirms) {
  for (const bool owner : {true, false}) {
    SCOPED_TRACE(owner ? "confirmed" : "declined");
    // Each pass builds its own session with a fresh root, so the marker written in the confirmed
    // pass cannot make the declined pass fail.
    Session s(owner);
    // The redirection leaves a file behind, so the test can check whether the command really ran
    // instead of relying on the result alone. The relative path lands in the workspace root.
    const auto result = s.call(kCallA, "shell.exec", R"({"command":"echo ran > marker.txt"})");
    ASSERT_EQ(s.approvals->asked().size(), 1u);
    EXPECT_EQ(s.approvals->asked()[0].first, "shell.exec");
    EXPECT_EQ(s.approvals->asked()[0].second, "shell.exec: echo ran > marker.txt");
    EXPECT_EQ(result.ok, owner) << result.output;
    EXPECT_EQ(std::filesystem::exists(s.root / "marker.txt"), owner);
    if (!owner) {
      // No policy message was sent in this test, so this is the refusal of the mirror's initial
      // shell mode.
      EXPECT_EQ(result.error, "shell.exec requires approval for every command (ask)");
    }
  }
}

// The service's approval id is not the owner's approval: a call that carries one is checked
// and confirmed like any other.
TEST(RunnerTunnelToolCalls, ABareApprovalIdDoesNotApproveACall) {
  for (const bool owner : {false, true}) {
    SCOPED_TRACE(owner ? "owner confirms" : "owner declines");
    Session s(owner);
    s.link->policy("allowlist", {"ls"});
    // The refusal text depends on the mode. Under the initial mode a declined command would report
    // the "ask" message, not the allowlist one expected below.
    ASSERT_TRUE(eventually([&] { return s.policy->policy().shell_mode == "allowlist"; }));
    const auto shell =
        s.call(kCallA, "shell.exec", R"({"command":"echo ran > marker.txt"})", kApproval);
    EXPECT_EQ(shell.ok, owner) << shell.output;
    EXPECT_EQ(std::filesystem::exists(s.root / "marker.txt"), owner);
    const auto write =
        s.call(kCallB, "fs.write", R"({"path":"out.txt","content":"x"})", kApproval);
    EXPECT_EQ(write.ok, owner) << write.output;
    EXPECT_EQ(std::filesystem::exists(s.root / "out.txt"), owner);
    if (!owner) {
      EXPECT_EQ(shell.error, "shell.exec command is not allowlisted (needs approval)");
      EXPECT_EQ(write.error, "fs.write requires approval (ask_once) for this workspace");
    }
    // One prompt for each call, whatever the answer: the approval id spared neither of them.
    EXPECT_EQ(s.approvals->asked().size(), 2u);
  }
}

TEST(RunnerTunnelToolCalls, AnAskOnceRootStaysApprovedForTheSessionOnly) {
  RunnerFixture f;
  f.approvals->set_answer(true);
  auto station = f.start(f.config());
  auto link = f.greeted_link();
  // Both calls write the same file under the same root. The first one prompts and the second
  // relies on the approval recorded for that root.
  for (const char* id : {kCallA, kCallB}) {
    link.tool_call(id, "fs.write", R"({"path":"out.txt","content":"x"})");
    auto result = link.tool_result();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->ok) << result->output;
  }
  EXPECT_EQ(f.approvals->asked().size(), 1u);  // once for the root

  // A new connection starts with no approved roots.
  link.peer().close(1000);
  // The tunnel reconnects by itself after the close. Its thread and the mirror object are the same
  // as before, so the forgotten approval comes from the change of session and not from a restart.
  auto next = f.greeted_link();
  next.tool_call(kCallA, "fs.write", R"({"path":"out.txt","content":"y"})");
  auto result = next.tool_result();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->ok);
  // One prompt from the first connection plus one from the second.
  EXPECT_EQ(f.approvals->asked().size(), 2u);
}

TEST(RunnerTunnelToolCalls, CallsRunConcurrentlyAndRepeatedIdsRunTwice) {
  Session s;
  s.link->policy("allowlist", {"sleep", "echo"});
  ASSERT_TRUE(eventually([&] { return s.policy->policy().shell_mode == "allowlist"; }));
  s.link->tool_call(kCallA, "shell.exec", R"({"command":"sleep 1"})");
  s.link->tool_call(kCallB, "fs.list", R"({"path":"."})");
  // Same id and same arguments as the call before. The loop below expects three results, so a
  // tunnel that dropped repeated ids would fail here.
  s.link->tool_call(kCallB, "fs.list", R"({"path":"."})");
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    auto result = s.link->tool_result();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->ok) << result->output;
    order.push_back(result->id);
  }
  // The quick listings do not wait for the sleeping command.
  EXPECT_EQ(order, (std::vector<std::string>{kCallB, kCallB, kCallA}));
}

TEST(RunnerTunnelToolCalls, ACallStillRunningWhenTheSessionEndsSendsNothing) {
  RunnerFixture f;
  auto station = f.start(f.config());
  auto link = f.greeted_link();
  link.policy("allowlist", {"sleep"});
  ASSERT_TRUE(eventually([&] { return f.policy->policy().shell_mode == "allowlist"; }));
  // Thirty seconds is far longer than the waits below, so the command cannot finish normally
  // during the test.
  link.tool_call(kCallA, "shell.exec", R"({"command":"sleep 30"})");
  // Nothing on the link tells when the command has started, so a fixed pause gives it time to be
  // running before the close.
  std::this_thread::sleep_for(300ms);
  link.peer().close(1000);
  auto next = f.greeted_link();
  // The next session answers its own calls at once; the cancelled one never answers.
  next.tool_call(kCallB, "fs.list", R"({"path":"."})");
  // The limit is well under the 30 seconds of the sleep, so a session that waited for the old
  // command would time out here.
  auto result = next.tool_result(5s);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->id, kCallB);
  // A late result for kCallA would appear as a frame in this window.
  EXPECT_EQ(next.peer().next_frame(500ms), std::nullopt);
}

}  // namespace
}  // namespace tarno::chat_runner::testing::runner
