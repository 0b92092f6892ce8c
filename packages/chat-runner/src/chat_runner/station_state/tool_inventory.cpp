#include "chat_runner/station_state/tool_inventory.hpp"

#include <algorithm>

namespace tarno::chat_runner::station_state {
namespace {

using core::PermissionState;

PermissionState provider_state(const providers::ProviderProbe& probe) {
  if (probe.permits_execution()) return PermissionState::Granted;
  const bool unsupported = std::any_of(
      probe.permissions.begin(), probe.permissions.end(),
      [](const auto& p) { return p.state == providers::PermissionProbeState::Unsupported; });
  return unsupported ? PermissionState::Unsupported : PermissionState::Denied;
}

int rank(PermissionState state) {
  switch (state) {
    case PermissionState::Unsupported:
      return 0;
    case PermissionState::Denied:
    case PermissionState::NotRequested:
      return 1;
    case PermissionState::Granted:
      return 2;
  }
  return 0;
}

}  // namespace

std::expected<core::ToolDescriptor, RunnerError> tool_descriptor(
    const providers::ProviderDescriptor& provider, const providers::ProviderTool& tool) {
  const providers::DescriptorHashInput input{
      std::string(provider.id),
      provider.boundary,
      provider.risk,
      std::string(tool.wire_name),
      tool.capability,
      tool.effect_expectation == core::EffectExpectation::MayMutate,
      std::string(providers::kProviderVersion)};
  auto hash = input.digest();
  if (!hash) return std::unexpected(RunnerError{hash.error().message()});
  return core::ToolDescriptor{
      std::string(tool.wire_name), providers::station_capability(tool.capability),
      tool.effect_expectation, *hash, std::string(providers::kProviderVersion)};
}

boost::asio::awaitable<ToolDescriptors> chamber_tool_descriptors(
    const providers::ProviderRegistry& registry) {
  std::vector<core::ToolDescriptor> out;
  for (const auto& provider : registry.providers()) {
    const auto& descriptor = provider->descriptor();
    const auto probe = co_await provider->probe();
    if (!probe.permits_execution()) continue;
    for (const auto& tool : descriptor.tools) {
      if (!registry.announces(tool)) continue;
      auto described = tool_descriptor(descriptor, tool);
      if (!described) co_return std::unexpected(std::move(described.error()));
      out.push_back(std::move(*described));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  co_return out;
}

boost::asio::awaitable<PermissionStates> chamber_permission_states(
    const providers::ProviderRegistry& registry) {
  PermissionStates out;
  for (const auto& provider : registry.providers()) {
    const auto& descriptor = provider->descriptor();
    const auto state = provider_state(co_await provider->probe());
    for (const auto& tool : descriptor.tools) {
      if (!registry.announces(tool)) continue;
      const auto [at, added] =
          out.try_emplace(providers::station_capability(tool.capability), state);
      if (added) continue;
      const auto held = at->second;
      if (held == PermissionState::NotRequested || held == PermissionState::Granted ||
          (held == PermissionState::Denied && state == PermissionState::Unsupported))
        at->second = state;
    }
  }
  co_return out;
}

std::expected<void, RunnerError> merge_tool_descriptors(
    std::map<std::string, core::ToolDescriptor>& station,
    const std::vector<core::ToolDescriptor>& chamber) {
  for (const auto& descriptor : chamber) {
    const auto [at, added] = station.try_emplace(descriptor.name, descriptor);
    if (!added && at->second != descriptor)
      return std::unexpected(
          RunnerError{"Chambers expose incompatible descriptors for " + descriptor.name});
  }
  return {};
}

void merge_permission_states(PermissionStates& station, const PermissionStates& chamber) {
  for (const auto& [capability, state] : chamber) {
    const auto [at, added] = station.try_emplace(capability, state);
    if (!added && rank(state) < rank(at->second)) at->second = state;
  }
}

boost::asio::awaitable<ToolDescriptors> station_tool_descriptors(
    std::span<const providers::ProviderRegistry* const> registries) {
  std::map<std::string, core::ToolDescriptor> merged;
  for (const auto* registry : registries) {
    auto chamber = co_await chamber_tool_descriptors(*registry);
    if (!chamber) co_return std::unexpected(std::move(chamber.error()));
    if (auto ok = merge_tool_descriptors(merged, *chamber); !ok)
      co_return std::unexpected(std::move(ok.error()));
  }
  std::vector<core::ToolDescriptor> out;
  out.reserve(merged.size());
  for (auto& [name, descriptor] : merged) out.push_back(std::move(descriptor));
  co_return out;
}

boost::asio::awaitable<PermissionStates> station_permission_states(
    std::span<const providers::ProviderRegistry* const> registries) {
  PermissionStates out;
  for (const auto* registry : registries)
    merge_permission_states(out, co_await chamber_permission_states(*registry));
  co_return out;
}

}  // namespace tarno::chat_runner::station_state
