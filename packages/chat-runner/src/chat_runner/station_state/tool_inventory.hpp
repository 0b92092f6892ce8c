#pragma once

// What the Station tells the service at connection time: the tools it can run right now, each
// with its descriptor, and the state of each capability those tools need. Every Chamber's
// registry answers for itself, and the answers merge into one for the whole Station, where
// the least capable Chamber decides a capability's state.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "chat_runner/providers/provider_registry.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/action/capability_snapshot.hpp"
#include "core/action/permission_snapshot.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::station_state {

using PermissionStates = core::CapabilityMap<core::PermissionState>;
using ToolDescriptors = std::expected<std::vector<core::ToolDescriptor>, RunnerError>;

// The descriptor of one tool of one provider; the hash covers the provider's identity too.
std::expected<core::ToolDescriptor, RunnerError> tool_descriptor(
    const providers::ProviderDescriptor& provider, const providers::ProviderTool& tool);

// Adds a Chamber's descriptors; a name already present must carry an equal descriptor, else
// "Chambers expose incompatible descriptors for {}".
std::expected<void, RunnerError> merge_tool_descriptors(
    std::map<std::string, core::ToolDescriptor>& station,
    const std::vector<core::ToolDescriptor>& chamber);
// Adds a Chamber's states; a present capability takes the new state only when it ranks lower
// (unsupported 0, denied and not_requested 1, granted 2).
void merge_permission_states(PermissionStates& station, const PermissionStates& chamber);

// The probes below take `cancellation`: once it fires they end at once, and what they answer
// is not to be used.
// Every provider of every registry probed at once (the slowest probe decides how long it
// takes, not their sum): one list per registry, in the order of its providers().
boost::asio::awaitable<std::vector<std::vector<providers::ProviderProbe>>> probe_registries(
    std::span<const providers::ProviderRegistry* const> registries,
    runtime::CancellationToken cancellation);

// The whole Station, sorted by name; every name once.
boost::asio::awaitable<ToolDescriptors> station_tool_descriptors(
    std::span<const providers::ProviderRegistry* const> registries,
    runtime::CancellationToken cancellation);
boost::asio::awaitable<PermissionStates> station_permission_states(
    std::span<const providers::ProviderRegistry* const> registries,
    runtime::CancellationToken cancellation);

}  // namespace tarno::chat_runner::station_state
