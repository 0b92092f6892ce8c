/*
 * Turns a list of allowed tool names into a ProviderRegistry: names are mapped to capabilities,
 * then providers are registered one after another. for_local_execution builds the base with a
 * filesystem and a shell provider, for_protocol_v1 calls it without a recovery vault, and
 * for_station adds browser and computer providers on top. The first error ends a factory and is
 * returned instead of the partly built registry. The local model provider is added by a separate
 * call, register_local_model.
 */
#include "chat_runner/providers/chamber_registries.hpp"

#include <algorithm>
#include <array>

#include "chat_runner/providers/browser_automation_provider.hpp"
#include "chat_runner/providers/computer/computer_control_provider.hpp"
#include "chat_runner/providers/computer/computer_observe_provider.hpp"
#include "chat_runner/providers/container_sandbox_provider.hpp"
#include "chat_runner/providers/filesystem_provider.hpp"
#include "chat_runner/providers/host_shell_provider.hpp"
#include "chat_runner/providers/local_model_provider.hpp"

namespace tarno::chat_runner::providers {
namespace {

// Holds the observing tools as well as the controlling ones, so membership alone does not tell
// which browser capability a name needs.
constexpr std::array<std::string_view, 7> kBrowserTools = {
    "browser.open",  "browser.fill",     "browser.click",     "browser.press",
    "browser.close", "browser.snapshot", "browser.screenshot"};
constexpr std::array<std::string_view, 4> kComputerTools = {"computer.screenshot", "computer.click",
                                                            "computer.press", "computer.fill"};

bool any_allowed(const std::vector<std::string>& allowed, bool (*is)(std::string_view)) {
  return std::any_of(allowed.begin(), allowed.end(), [is](const std::string& t) { return is(t); });
}

}  // namespace

bool is_browser_tool(std::string_view tool) {
  return std::find(kBrowserTools.begin(), kBrowserTools.end(), tool) != kBrowserTools.end();
}

bool is_computer_tool(std::string_view tool) {
  return std::find(kComputerTools.begin(), kComputerTools.end(), tool) != kComputerTools.end();
}

std::optional<ProviderCapability> capability_of_allowed_tool(std::string_view tool,
                                                             bool sandboxed) {
  if (tool == "fs.read" || tool == "fs.list" || tool == "fs.glob")
    return ProviderCapability::FilesystemRead;
  if (tool == "fs.write") return ProviderCapability::FilesystemWrite;
  if (tool == "shell.exec")
    return sandboxed ? ProviderCapability::ProcessExecSandbox : ProviderCapability::ProcessExecHost;
  // Has to come before the is_browser_tool test, which also matches these two names: the other way
  // round, browser.snapshot would yield BrowserControl. The other five browser names fall through
  // to control.
  if (tool == "browser.snapshot" || tool == "browser.screenshot")
    return ProviderCapability::BrowserObserve;
  if (is_browser_tool(tool)) return ProviderCapability::BrowserControl;
  // The same order rule as for the browser: a name added to kComputerTools counts as control
  // unless it is tested for ahead of is_computer_tool.
  if (tool == "computer.screenshot") return ProviderCapability::ComputerObserve;
  if (is_computer_tool(tool)) return ProviderCapability::ComputerControl;
  if (tool == "model.local.complete") return ProviderCapability::LocalModel;
  return std::nullopt;
}

std::expected<ProviderRegistry, ProviderError> ProviderRegistry::for_local_execution(
    const tools::Workspace& workspace, const std::vector<std::string>& allowed_tools,
    bool sandboxed, const SandboxPolicy& sandbox_policy,
    std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault) {
  std::set<ProviderCapability> capabilities;
  // The result is a set, so fs.read and fs.list together add FilesystemRead once. A name without a
  // capability adds nothing and is not an error here, but it still reaches the registry in
  // allowed_tools.
  for (const auto& tool : allowed_tools) {
    if (const auto capability = capability_of_allowed_tool(tool, sandboxed))
      capabilities.insert(*capability);
  }
  ProviderRegistry registry(allowed_tools, std::move(capabilities));
  // The filesystem provider and one shell provider are registered whatever names are allowed; an
  // empty list still gets both, but no capabilities.
  auto files = std::make_shared<FilesystemProvider>(workspace, std::move(recovery_vault),
                                                    workspace_recoverable_writer());
  if (auto added = registry.register_provider(std::move(files)); !added)
    return std::unexpected(std::move(added.error()));
  std::shared_ptr<const ToolProvider> shell;
  if (sandboxed)
    shell = std::make_shared<ContainerSandboxProvider>(workspace, sandbox_policy);
  else
    shell = std::make_shared<HostShellProvider>(workspace);
  if (auto added = registry.register_provider(std::move(shell)); !added)
    return std::unexpected(std::move(added.error()));
  return registry;
}

std::expected<ProviderRegistry, ProviderError> ProviderRegistry::for_protocol_v1(
    const tools::Workspace& workspace, const std::vector<std::string>& allowed_tools,
    bool sandboxed, const SandboxPolicy& sandbox_policy) {
  return for_local_execution(workspace, allowed_tools, sandboxed, sandbox_policy, nullptr);
}

std::expected<ProviderRegistry, ProviderError> ProviderRegistry::for_station(
    const tools::Workspace& workspace, const std::vector<std::string>& allowed_tools,
    bool sandboxed, const SandboxPolicy& sandbox_policy, const BrowserPolicy* browser_policy,
    const ComputerPolicy* computer_policy,
    std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault) {
  const bool browser = any_allowed(allowed_tools, is_browser_tool);
  auto registry = for_local_execution(workspace, allowed_tools, sandboxed, sandbox_policy,
                                      std::move(recovery_vault));
  if (!registry) return registry;
  if (browser) {
    // The policy matters only once a browser tool is allowed; otherwise a null pointer is accepted
    // and a given policy goes unused.
    if (browser_policy == nullptr)
      return std::unexpected(ProviderError::InvalidConfiguration{
          "browser tools require owner-reviewed allowed origins"});
    auto provider = BrowserAutomationProvider::create(*browser_policy);
    if (!provider) return std::unexpected(std::move(provider.error()));
    if (auto added = registry->register_provider(std::move(*provider)); !added)
      return std::unexpected(std::move(added.error()));
  }
  if (any_allowed(allowed_tools, is_computer_tool)) {
    if (computer_policy == nullptr)
      return std::unexpected(
          ProviderError::InvalidConfiguration{"computer tools require an explicit local policy"});
    const auto allows = [&](std::string_view tool) {
      return std::find(allowed_tools.begin(), allowed_tools.end(), tool) != allowed_tools.end();
    };
    // Observing and controlling are separate providers, each registered only when a name of its
    // own is allowed: with computer.click alone, only the control provider is added.
    if (allows("computer.screenshot")) {
      auto added =
          registry->register_provider(std::make_shared<ComputerObserveProvider>(*computer_policy));
      if (!added) return std::unexpected(std::move(added.error()));
    }
    // These names repeat part of kComputerTools by hand. A new tool listed only there would demand
    // a policy and gain ComputerControl, yet on its own register no provider.
    if (allows("computer.click") || allows("computer.press") || allows("computer.fill")) {
      auto added =
          registry->register_provider(std::make_shared<ComputerControlProvider>(*computer_policy));
      if (!added) return std::unexpected(std::move(added.error()));
    }
  }
  return registry;
}

// None of the factories above calls this, although allowing model.local.complete gives their
// registries the LocalModel capability. It works on a registry that already exists, and a policy
// that create refuses leaves that registry unchanged.
std::expected<void, ProviderError> ProviderRegistry::register_local_model(
    const LocalModelPolicy& policy) {
  auto provider = LocalModelProvider::create(policy);
  if (!provider) return std::unexpected(std::move(provider.error()));
  return register_provider(std::move(*provider));
}

}  // namespace tarno::chat_runner::providers
