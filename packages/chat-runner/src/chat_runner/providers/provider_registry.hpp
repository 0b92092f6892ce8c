#pragma once

// One Chamber's tools: which provider serves each wire tool name, and the owner's gates. A call
// is admitted in a fixed order (a route, the allowed name, the enabled capability, the action's
// cancellation, the provider's probe), and only then reaches the provider. Built once, then
// only read, so calls share it without a lock.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chat_runner/providers/tool_provider.hpp"
#include "core/domain/capability.hpp"

namespace tarno::chat_runner::tools {
struct Workspace;
}
namespace tarno::chat_runner::recovery {
class LocalRecoveryVault;
}

namespace tarno::chat_runner::providers {

struct SandboxPolicy;
struct LocalModelPolicy;
// The owner-reviewed browser and window policies a Chamber may carry.
struct BrowserPolicy;
struct ComputerPolicy;

struct ToolRoute {
  std::shared_ptr<const ToolProvider> provider;
  ProviderTool tool;
};

// The Station capability a tool of this provider capability needs.
core::Capability station_capability(ProviderCapability capability);

class ProviderRegistry {
 public:
  ProviderRegistry(std::vector<std::string> allowed_tools,
                   std::set<ProviderCapability> capabilities);

  // Adds the provider and all its routes, or nothing: a duplicate id ("duplicate provider id:
  // {}") or a tool that already has a route ("duplicate route for tool: {}").
  std::expected<void, ProviderError> register_provider(
      std::shared_ptr<const ToolProvider> provider);

  // By route only, whatever the allowed set says.
  std::optional<core::EffectExpectation> effect_expectation_for_tool(std::string_view tool) const;
  std::optional<core::Capability> station_capability_for_tool(std::string_view tool) const;
  const ProviderDescriptor* provider_descriptor_for_tool(std::string_view tool) const;

  // The registered providers in ascending id order.
  std::vector<std::shared_ptr<const ToolProvider>> providers() const;
  // Whether a tool of a registered provider is both allowed and enabled (and so announced).
  bool announces(const ProviderTool& tool) const;

  boost::asio::awaitable<ProviderResult> dispatch_with_context(
      std::string tool, json::Value arguments, runtime::CancellationToken cancellation,
      ToolExecutionContext context) const;

  // The Chamber registries: the filesystem provider and one shell provider (the container
  // sandbox when `sandboxed`, else the host shell); the protocol-1 form has no recovery vault.
  static std::expected<ProviderRegistry, ProviderError> for_local_execution(
      const tools::Workspace& workspace, const std::vector<std::string>& allowed_tools,
      bool sandboxed, const SandboxPolicy& sandbox_policy,
      std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault);
  static std::expected<ProviderRegistry, ProviderError> for_protocol_v1(
      const tools::Workspace& workspace, const std::vector<std::string>& allowed_tools,
      bool sandboxed, const SandboxPolicy& sandbox_policy);
  // The local registry, then the browser and window providers for the tools the Chamber allows;
  // a browser or window tool allowed without its policy fails the whole registry.
  static std::expected<ProviderRegistry, ProviderError> for_station(
      const tools::Workspace& workspace, const std::vector<std::string>& allowed_tools,
      bool sandboxed, const SandboxPolicy& sandbox_policy, const BrowserPolicy* browser_policy,
      const ComputerPolicy* computer_policy,
      std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault);

  // Builds the local model provider from the policy and registers it.
  std::expected<void, ProviderError> register_local_model(const LocalModelPolicy& policy);

 private:
  std::unordered_map<std::string_view, std::shared_ptr<const ToolProvider>> providers_;
  std::unordered_map<std::string_view, ToolRoute> routes_;
  std::unordered_set<std::string> allowed_tools_;
  std::set<ProviderCapability> capabilities_;
};

}  // namespace tarno::chat_runner::providers
