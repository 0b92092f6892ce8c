/*
 * Keeps one map from provider id to provider and one from tool name to route, and runs tool calls
 * through them. Registration fills both maps; the lookups and the dispatch only read them. The map
 * keys are string views, so the text behind a descriptor's id and wire names has to outlive the
 * registry. Routes are registered whatever the allowed names and enabled capabilities say, since
 * those gates are applied at dispatch and in announces.
 */
#include "chat_runner/providers/provider_registry.hpp"

#include <algorithm>
#include <variant>

#include "runtime/unless_cancelled.hpp"

namespace tarno::chat_runner::providers {

// Both browser capabilities fold into BrowserAutomate, so at this level observing and controlling
// a browser look the same, while the two computer capabilities stay apart.
core::Capability station_capability(ProviderCapability capability) {
  switch (capability) {
    case ProviderCapability::FilesystemRead:
      return core::Capability::FilesystemRead;
    case ProviderCapability::FilesystemWrite:
      return core::Capability::FilesystemWrite;
    case ProviderCapability::ProcessExecHost:
      return core::Capability::ProcessExecHost;
    case ProviderCapability::ProcessExecSandbox:
      return core::Capability::ProcessExecSandboxed;
    case ProviderCapability::BrowserObserve:
    case ProviderCapability::BrowserControl:
      return core::Capability::BrowserAutomate;
    case ProviderCapability::ComputerObserve:
      return core::Capability::ComputerObserve;
    case ProviderCapability::ComputerControl:
      return core::Capability::ComputerControl;
    case ProviderCapability::LocalModel:
      return core::Capability::ModelLocal;
  }
  // Reached only by a value outside the enumerators, as the switch covers each of them.
  return core::Capability::FilesystemRead;
}

// The vector is taken by value, so its strings can be moved into the set, where duplicates
// collapse. Names are not compared with routes here: an allowed name without a route ends as
// UnknownTool at dispatch.
ProviderRegistry::ProviderRegistry(std::vector<std::string> allowed_tools,
                                   std::set<ProviderCapability> capabilities)
    : allowed_tools_(std::make_move_iterator(allowed_tools.begin()),
                     std::make_move_iterator(allowed_tools.end())),
      capabilities_(std::move(capabilities)) {}

// The provider must not be null, as its descriptor is read at once.
std::expected<void, ProviderError> ProviderRegistry::register_provider(
    std::shared_ptr<const ToolProvider> provider) {
  const ProviderDescriptor& descriptor = provider->descriptor();
  if (providers_.contains(descriptor.id))
    return std::unexpected(ProviderError::InvalidConfiguration{"duplicate provider id: " +
                                                               std::string(descriptor.id)});
  // All names are checked before the first insert, so a clash on the last tool still leaves both
  // maps untouched.
  for (const auto& tool : descriptor.tools) {
    if (routes_.contains(tool.wire_name))
      return std::unexpected(ProviderError::InvalidConfiguration{"duplicate route for tool: " +
                                                                 std::string(tool.wire_name)});
  }
  for (const auto& tool : descriptor.tools)
    routes_.emplace(tool.wire_name, ToolRoute{provider, tool});
  // The move comes last because the loop above copies the pointer into each route.
  providers_.emplace(descriptor.id, std::move(provider));
  return {};
}

std::optional<core::EffectExpectation> ProviderRegistry::effect_expectation_for_tool(
    std::string_view tool) const {
  const auto route = routes_.find(tool);
  if (route == routes_.end()) return std::nullopt;
  return route->second.tool.effect_expectation;
}

std::optional<core::Capability> ProviderRegistry::station_capability_for_tool(
    std::string_view tool) const {
  const auto route = routes_.find(tool);
  if (route == routes_.end()) return std::nullopt;
  return station_capability(route->second.tool.capability);
}

// Points at the descriptor the provider itself hands out, not at a copy.
const ProviderDescriptor* ProviderRegistry::provider_descriptor_for_tool(
    std::string_view tool) const {
  const auto route = routes_.find(tool);
  if (route == routes_.end()) return nullptr;
  return &route->second.provider->descriptor();
}

std::vector<std::shared_ptr<const ToolProvider>> ProviderRegistry::providers() const {
  std::vector<std::shared_ptr<const ToolProvider>> sorted;
  for (const auto& [id, provider] : providers_) sorted.push_back(provider);
  // The hash map has no dependable order. Ids are unique, so sorting by them gives the same
  // sequence on each call.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a->descriptor().id < b->descriptor().id; });
  return sorted;
}

bool ProviderRegistry::announces(const ProviderTool& tool) const {
  return allowed_tools_.contains(std::string(tool.wire_name)) &&
         capabilities_.contains(tool.capability);
}

// The parameters are taken by value so that they live in the coroutine frame across its
// suspensions.
boost::asio::awaitable<ProviderResult> ProviderRegistry::dispatch_with_context(
    std::string tool, json::Value arguments, runtime::CancellationToken cancellation,
    ToolExecutionContext context) const {
  const auto found = routes_.find(tool);
  if (found == routes_.end()) co_return std::unexpected(ProviderError::UnknownTool{tool});
  if (!allowed_tools_.contains(tool)) co_return std::unexpected(ProviderError::ToolDisabled{tool});
  // A copy, whose shared pointer keeps the provider alive through both waits below.
  const ToolRoute route = found->second;
  if (!capabilities_.contains(route.tool.capability))
    co_return std::unexpected(ProviderError::CapabilityDisabled{route.tool.capability});
  if (cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  // The probe may start and check a helper or ask a server: the action's cancellation ends
  // that wait as it ends every other.
  auto probed =
      co_await runtime::unless_cancelled(cancellation, route.provider->probe(cancellation));
  // An empty result means the cancellation ended the wait. The token is read again because it may
  // fire just as the probe finishes, and the tool must not start then.
  if (!probed || cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  const ProviderProbe probe = std::move(*probed);
  if (!probe.permits_execution()) {
    co_return std::unexpected(
        ProviderError::Unavailable{probe.message.value_or(probe.provider_id + " is not ready")});
  }
  // Unlike the probe, this is not wrapped in unless_cancelled: the wait lasts until the provider
  // returns, and the provider gets the token to act on. The moves are fine here because nothing
  // reads these values afterwards.
  co_return co_await route.provider->execute(std::move(tool), std::move(arguments),
                                             std::move(context), std::move(cancellation));
}

}  // namespace tarno::chat_runner::providers
