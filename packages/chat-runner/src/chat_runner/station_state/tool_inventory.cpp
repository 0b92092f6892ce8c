/*
 * Turns a live probe of each provider into two Station-wide answers: the tools that can run now
 * and the state of each capability. Both public coroutines at the end first await
 * probe_registries, which runs the probes together and returns one list per registry, then build
 * each Chamber's part and fold it into a running map. A probe is tied to its provider by index
 * alone, so the order and length of providers() must not change during a call. The registries are
 * read again after the await, so they and the span's storage must stay valid until the coroutine
 * ends.
 */
#include "chat_runner/station_state/tool_inventory.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>

namespace tarno::chat_runner::station_state {
namespace {

namespace asio = boost::asio;

using core::PermissionState;

// A probe that permits execution wins whatever its single permissions say. Otherwise one
// Unsupported permission marks the whole provider Unsupported, and a refusal without one, even
// with an empty permission list, counts as Denied.
PermissionState provider_state(const providers::ProviderProbe& probe) {
  if (probe.permits_execution()) return PermissionState::Granted;
  const bool unsupported = std::any_of(
      probe.permissions.begin(), probe.permissions.end(),
      [](const auto& p) { return p.state == providers::PermissionProbeState::Unsupported; });
  return unsupported ? PermissionState::Unsupported : PermissionState::Denied;
}

// Gives merge_permission_states its order, lower meaning less capable. Denied and NotRequested
// tie, so neither replaces the other there. A value outside the enumerators falls through to 0.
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
  // The provider's id, boundary and risk enter the descriptor only through this hash; the other
  // inputs describe the tool itself and the provider version.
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

namespace {

// One Chamber's descriptors from its providers' probes (in the order of providers()).
ToolDescriptors described_tools(const providers::ProviderRegistry& registry,
                                const std::vector<std::shared_ptr<const providers::ToolProvider>>& all,
                                const std::vector<providers::ProviderProbe>& probes) {
  std::vector<core::ToolDescriptor> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A provider that may not run drops out with all its tools here, while permission_states still
    // reports their capabilities.
    if (!probes[i].permits_execution()) continue;
    const auto& descriptor = all[i]->descriptor();
    for (const auto& tool : descriptor.tools) {
      if (!registry.announces(tool)) continue;
      auto described = tool_descriptor(descriptor, tool);
      // One failed hash gives up the Chamber's whole list instead of silently leaving a tool out.
      if (!described) return std::unexpected(std::move(described.error()));
      out.push_back(std::move(*described));
    }
  }
  // Tools of equal name stay in provider order. Duplicates are kept in this list;
  // merge_tool_descriptors later collapses equal ones and refuses differing ones.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

PermissionStates permission_states(
    const providers::ProviderRegistry& registry,
    const std::vector<std::shared_ptr<const providers::ToolProvider>>& all,
    const std::vector<providers::ProviderProbe>& probes) {
  PermissionStates out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto state = provider_state(probes[i]);
    for (const auto& tool : all[i]->descriptor().tools) {
      if (!registry.announces(tool)) continue;
      // The first announced tool that needs a capability sets its state; later tools with the same
      // capability, from this provider or another, can only lower it.
      const auto [at, added] =
          out.try_emplace(providers::station_capability(tool.capability), state);
      if (added) continue;
      const auto held = at->second;
      // Granted gives way to whatever comes next, Denied only to Unsupported, and Unsupported to
      // nothing. Provider order therefore does not matter: Granted, Denied, Unsupported ends as
      // Unsupported, and so does the reverse.
      if (held == PermissionState::NotRequested || held == PermissionState::Granted ||
          (held == PermissionState::Denied && state == PermissionState::Unsupported))
        at->second = state;
    }
  }
  return out;
}

}  // namespace

boost::asio::awaitable<std::vector<std::vector<providers::ProviderProbe>>> probe_registries(
    std::span<const providers::ProviderRegistry* const> registries,
    runtime::CancellationToken cancellation) {
  const auto executor = co_await asio::this_coro::executor;
  using Probe = decltype(asio::co_spawn(executor,
                                        std::declval<asio::awaitable<providers::ProviderProbe>>(),
                                        asio::deferred));
  // A deferred spawn does not start its probe; all of them start together when the parallel group
  // below is awaited.
  std::vector<Probe> probes;
  // The flat answer list loses the borders between registries, so the number of providers in each
  // is kept to cut it up again.
  std::vector<std::size_t> counts;
  for (const auto* registry : registries) {
    const auto all = registry->providers();
    counts.push_back(all.size());
    for (const auto& provider : all)
      probes.push_back(asio::co_spawn(executor, provider->probe(cancellation), asio::deferred));
  }
  std::vector<providers::ProviderProbe> flat;
  if (!probes.empty()) {
    // The group waits for every probe, even after one has thrown, and returns errors and answers
    // in the order the probes were added, not the order they finished.
    auto [order, errors, answers] =
        co_await asio::experimental::make_parallel_group(std::move(probes))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    // One throwing probe discards all answers; with several, the first in provider order is the
    // one rethrown.
    for (const auto& error : errors)
      if (error) std::rethrow_exception(error);
    flat = std::move(answers);
  }
  std::vector<std::vector<providers::ProviderProbe>> out;
  std::size_t next = 0;
  // Counts of 2, 0 and 1 cut the flat list into [0,2), [2,2) and [2,3), so a registry without
  // providers still gets its own empty list and the indexes keep matching.
  for (const auto count : counts) {
    out.emplace_back(std::make_move_iterator(flat.begin() + next),
                     std::make_move_iterator(flat.begin() + next + count));
    next += count;
  }
  co_return out;
}

std::expected<void, RunnerError> merge_tool_descriptors(
    std::map<std::string, core::ToolDescriptor>& station,
    const std::vector<core::ToolDescriptor>& chamber) {
  // On a mismatch the descriptors added before it remain in the map, so a caller must drop the map
  // after an error.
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
    // Only a strictly lower rank replaces: Granted (2) then Denied (1) gives Denied, and a later
    // Granted leaves it so. A capability that a Chamber does not list is not lowered by it.
    if (!added && rank(state) < rank(at->second)) at->second = state;
  }
}

boost::asio::awaitable<ToolDescriptors> station_tool_descriptors(
    std::span<const providers::ProviderRegistry* const> registries,
    runtime::CancellationToken cancellation) {
  const auto probes = co_await probe_registries(registries, std::move(cancellation));
  // Keyed by name, the map both removes duplicates across Chambers and yields the final sorted
  // order.
  std::map<std::string, core::ToolDescriptor> merged;
  for (std::size_t i = 0; i < registries.size(); ++i) {
    auto chamber = described_tools(*registries[i], registries[i]->providers(), probes[i]);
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
    std::span<const providers::ProviderRegistry* const> registries,
    runtime::CancellationToken cancellation) {
  const auto probes = co_await probe_registries(registries, std::move(cancellation));
  PermissionStates out;
  for (std::size_t i = 0; i < registries.size(); ++i)
    merge_permission_states(out,
                            permission_states(*registries[i], registries[i]->providers(), probes[i]));
  co_return out;
}

}  // namespace tarno::chat_runner::station_state
