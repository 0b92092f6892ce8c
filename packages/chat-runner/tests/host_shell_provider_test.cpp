#include "chat_runner/providers/host_shell_provider.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "json/value_tree.hpp"
#include "provider_test_support.hpp"
#include "temp_folder.hpp"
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
  EXPECT_FALSE(std::filesystem::exists(root / "ran"));
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "ran"));
}

TEST_F(HostShellTest, RunsTheCommandTextInTheChamberAndReportsTheProcess) {
  const auto shell = provider();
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
  EXPECT_NE(text.find("PATH="), std::string::npos);
}

TEST_F(HostShellTest, TimeoutIsASuccessAndCancellationIsCancelled) {
  auto workspace = testing::workspace_of({root.path()});
  workspace.process_timeout = std::chrono::seconds(1);
  const HostShellProvider shell(workspace);
  const auto slow = execute(shell, "shell.exec", R"({"command":"sleep 30"})");
  ASSERT_TRUE(slow.has_value()) << slow.error();
  EXPECT_EQ(slow->output.tree().at("timed_out"), true);
  EXPECT_EQ(slow->output.tree().at("exit_code"), -1);

  runtime::CancellationToken token;
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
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
  ASSERT_EQ(probe.permissions.size(), 2u);
  EXPECT_EQ(probe.permissions[1],
            (PermissionProbe{"commands execute directly on the Station host", true,
                             PermissionProbeState::Granted, PermissionKind::HostExecution}));
  EXPECT_TRUE(probe.permits_execution());
}

}  // namespace
}  // namespace tarno::chat_runner::providers
