/*
 * Checks how a ProviderRegistry is put together from a workspace, a list of allowed tool names, a
 * shell flag and optional policies, and what it then reports and dispatches. Registries come from
 * for_local_execution, for_protocol_v1 and for_station; the tests compare the ordered provider
 * ids, the station capability of a tool and the exact debug text of errors. Real calls go through
 * registry_dispatch, which runs the coroutine to its end, so the tests themselves stay
 * synchronous. The fixture's temporary folder is the workspace root and, in the window tests, also
 * the storage root of the computer policy.
 */
#include "chat_runner/providers/chamber_registries.hpp"

#include <gtest/gtest.h>

#include "chat_runner/providers/computer/computer_policy.hpp"
#include "chat_runner/providers/local_model_policy.hpp"
#include "chat_runner/providers/sandbox_policy.hpp"
#include "fixture_values.hpp"
#include "json/value_tree.hpp"
#include "provider_test_support.hpp"
#include "temp_folder.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::outcome;

// Keeps the registry's own order, so the comparisons below fail on a changed order as well as on a
// missing or extra provider. The expected lists are alphabetical.
std::vector<std::string> ids(const ProviderRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& provider : registry.providers()) out.emplace_back(provider->descriptor().id);
  return out;
}

ProviderResult registry_dispatch(const ProviderRegistry& registry, std::string tool,
                                 std::string arguments) {
  // The lambda takes parameters instead of captures because a coroutine moves its by-value
  // parameters into its own frame, whereas captures stay in the lambda object and dangle once that
  // is gone. The registry is passed by reference and has to outlive the run.
  return testing::run_async([](const ProviderRegistry& r, std::string name,
                               std::string text) -> boost::asio::awaitable<ProviderResult> {
    json::Value args = testing::arguments_of(text);
    // Token and context live in the coroutine frame, so they last until the awaited dispatch has
    // finished. The token is not cancelled and the context carries no action data.
    runtime::CancellationToken token;
    ToolExecutionContext context;
    co_return co_await r.dispatch_with_context(std::move(name), std::move(args), token, context);
  }(registry, std::move(tool), std::move(arguments)));
}

class ChamberRegistryTest : public ::testing::Test {
 protected:
  // Builds a new Workspace over the same folder on each call, so several registries within one
  // test see the same files.
  tools::Workspace workspace() const { return testing::workspace_of({root.path()}); }
  testing::TempFolder root;
};

TEST_F(ChamberRegistryTest, TheShellChoiceDecidesProviderAndStationCapability) {
  const std::vector<std::string> allowed = {"fs.read", "shell.exec"};
  // The third argument picks the shell: true gives the container sandbox, false further down gives
  // the host shell, with the allowed names unchanged.
  const auto sandboxed =
      ProviderRegistry::for_local_execution(workspace(), allowed, true, SandboxPolicy{}, nullptr);
  ASSERT_TRUE(sandboxed.has_value());
  EXPECT_EQ(ids(*sandboxed),
            (std::vector<std::string>{"container-sandbox-shell", "workspace-filesystem"}));
  EXPECT_EQ(sandboxed->provider_descriptor_for_tool("shell.exec")->id, "container-sandbox-shell");
  EXPECT_EQ(sandboxed->station_capability_for_tool("shell.exec"),
            core::Capability::ProcessExecSandboxed);
  EXPECT_TRUE(
      sandboxed->announces(sandboxed->provider_descriptor_for_tool("shell.exec")->tools.at(0)));

  const auto host = ProviderRegistry::for_protocol_v1(workspace(), allowed, false, SandboxPolicy{});
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(ids(*host), (std::vector<std::string>{"host-shell", "workspace-filesystem"}));
  EXPECT_EQ(host->station_capability_for_tool("shell.exec"), core::Capability::ProcessExecHost);
  // This runs a real command on the host. The expected output ends in a newline because echo adds
  // one.
  const auto ran = registry_dispatch(*host, "shell.exec", R"({"command":"echo ok"})");
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->output.tree().at("stdout"), "ok\n");
}

TEST_F(ChamberRegistryTest, AllowedNamesGateUseAndUnknownNamesFailOnlyAtDispatch) {
  const auto registry = ProviderRegistry::for_protocol_v1(workspace(), {"fs.read", "fs.delete"},
                                                          false, SandboxPolicy{});
  ASSERT_TRUE(registry.has_value());
  // fs.delete is on the allowed list but has no provider. Building the registry still succeeds,
  // and the call fails with UnknownTool, while fs.write below has a provider but is not allowed
  // and so gives ToolDisabled.
  EXPECT_EQ(outcome(registry_dispatch(*registry, "fs.delete", "{}")),
            R"(UnknownTool("fs.delete"))");
  EXPECT_EQ(outcome(registry_dispatch(*registry, "fs.write", R"({"path":"a","content":"x"})")),
            R"(ToolDisabled("fs.write"))");
  // Routed and allowed, but its capability comes only from an allowed name.
  const auto shell =
      ProviderRegistry::for_protocol_v1(workspace(), {"fs.read"}, false, SandboxPolicy{});
  // The lookup finds a descriptor for shell.exec although only fs.read is allowed, so finding one
  // does not mean that the tool may be used; announces tells the two apart.
  EXPECT_FALSE(shell->announces(shell->provider_descriptor_for_tool("shell.exec")->tools.at(0)));
}

TEST_F(ChamberRegistryTest, BrowserAndComputerToolsNeedTheirPolicies) {
  struct Case {
    std::vector<std::string> allowed;
    std::string expected;
  };
  // The second row lacks both policies and reports the browser one, which fixes the order of the
  // two checks. The last row shows that neither a local model name without its policy nor an
  // unknown name such as teleport stops construction.
  const Case cases[] = {
      {{"fs.read", "browser.snapshot"},
       R"(InvalidConfiguration("browser tools require owner-reviewed allowed origins"))"},
      {{"browser.open", "computer.click"},
       R"(InvalidConfiguration("browser tools require owner-reviewed allowed origins"))"},
      {{"computer.click"},
       R"(InvalidConfiguration("computer tools require an explicit local policy"))"},
      {{"computer.screenshot"},
       R"(InvalidConfiguration("computer tools require an explicit local policy"))"},
      {{"fs.read", "model.local.complete", "teleport"}, "ok"},
  };
  for (const auto& c : cases) {
    const auto registry = ProviderRegistry::for_station(workspace(), c.allowed, false,
                                                        SandboxPolicy{}, nullptr, nullptr, nullptr);
    // Success is folded into the text "ok", so one comparison covers both outcomes and a mismatch
    // prints the actual error. The failure message uses the first allowed name, so a row needs at
    // least one.
    EXPECT_EQ(registry ? std::string("ok") : registry.error().debug(), c.expected)
        << c.allowed.front();
  }
}

TEST_F(ChamberRegistryTest, TheWindowProvidersComeFromTheComputerPolicyByAllowedTool) {
  const auto policy =
      ComputerPolicy::with_allowed_bundle_ids(ComputerPolicy{.storage_root = root.path()}, {"a.b"})
          .value();
  // Changes only the allowed names from call to call; the policy stays the same, so differences in
  // the provider list come from the names alone.
  const auto registry_for = [&](std::vector<std::string> allowed) {
    return ProviderRegistry::for_station(workspace(), allowed, false, SandboxPolicy{}, nullptr,
                                         &policy, nullptr)
        .value();
  };
  // One allowed control tool brings in the whole control provider: computer.fill has its
  // capability although only computer.click was listed. The host shell is registered too, without
  // shell.exec being allowed.
  const auto control = registry_for({"computer.click"});
  EXPECT_EQ(ids(control), (std::vector<std::string>{"host-shell", "macos-window-control",
                                                    "workspace-filesystem"}));
  EXPECT_EQ(control.station_capability_for_tool("computer.fill"),
            core::Capability::ComputerControl);
  const auto both = registry_for({"computer.screenshot", "computer.fill"});
  EXPECT_EQ(ids(both), (std::vector<std::string>{"host-shell", "macos-window-control",
                                                 "macos-window-observer", "workspace-filesystem"}));
  EXPECT_EQ(both.provider_descriptor_for_tool("computer.screenshot")->display_name,
            "macOS target-window observation");
  // A policy without any allowed window tool is ignored.
  EXPECT_EQ(ids(registry_for({"fs.read"})),
            (std::vector<std::string>{"host-shell", "workspace-filesystem"}));
}

TEST(ChamberRegistries, CapabilityOfAllowedNames) {
  // Matching is exact and case-sensitive: "Fs.read" and the bare prefix "shell" have no
  // capability. Actions on browser or computer count as control, while screenshots count as
  // observation.
  const std::pair<std::string_view, std::optional<ProviderCapability>> table[] = {
      {"fs.glob", ProviderCapability::FilesystemRead},
      {"fs.write", ProviderCapability::FilesystemWrite},
      {"browser.open", ProviderCapability::BrowserControl},
      {"browser.close", ProviderCapability::BrowserControl},
      {"browser.screenshot", ProviderCapability::BrowserObserve},
      {"computer.fill", ProviderCapability::ComputerControl},
      {"computer.screenshot", ProviderCapability::ComputerObserve},
      {"model.local.complete", ProviderCapability::LocalModel},
      {"Fs.read", std::nullopt},
      {"shell", std::nullopt},
  };
  for (const auto& [tool, capability] : table)
    EXPECT_EQ(capability_of_allowed_tool(tool, false), capability) << tool;
  // For shell.exec the second argument decides the capability: true means sandbox, false means
  // host.
  EXPECT_EQ(capability_of_allowed_tool("shell.exec", true), ProviderCapability::ProcessExecSandbox);
  EXPECT_EQ(capability_of_allowed_tool("shell.exec", false), ProviderCapability::ProcessExecHost);
}

TEST_F(ChamberRegistryTest, TheLocalModelIsRegisteredOnceFromItsPolicy) {
  // The tool name is allowed from the start, but the provider is added later through
  // register_local_model, so the registry here must not be const.
  auto registry = ProviderRegistry::for_station(workspace(), {"model.local.complete"}, true,
                                                SandboxPolicy{}, nullptr, nullptr, nullptr);
  ASSERT_TRUE(registry.has_value());
  auto policy = LocalModelPolicy::ollama("http://127.0.0.1:11434/", "m",
                                         core::fixture_values::hash_of("m"), 4096, 64);
  ASSERT_TRUE(policy.has_value());
  auto broken = *policy;
  // Zero lies just below the accepted range of 1 ms to 10 minutes. The change is made on a copy,
  // so the valid policy can still be registered afterwards.
  broken.request_timeout = std::chrono::milliseconds(0);
  EXPECT_EQ(registry->register_local_model(broken).error().debug(),
            R"(InvalidConfiguration("local model timeout must be between 1 ms and 10 minutes"))");
  // Succeeds only if the refused attempt above left nothing behind, since a provider kept from it
  // would already hold the id.
  ASSERT_TRUE(registry->register_local_model(*policy).has_value());
  EXPECT_EQ(registry->station_capability_for_tool("model.local.complete"),
            core::Capability::ModelLocal);
  // A second registration of the same valid policy is refused by provider id rather than replacing
  // the first.
  EXPECT_EQ(registry->register_local_model(*policy).error().debug(),
            R"(InvalidConfiguration("duplicate provider id: station-local-model"))");
}

}  // namespace
}  // namespace tarno::chat_runner::providers
