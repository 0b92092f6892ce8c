#pragma once

// The interface every tool provider implements, and the values it hands back: its constant
// descriptor, the probe of its health and permissions, and the result of one tool call.
// Providers are shared by the registry's routes and by calls in flight.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/artifacts/provider_output.hpp"
#include "chat_runner/providers/local_capability.hpp"
#include "chat_runner/providers/provider_error.hpp"
#include "chat_runner/providers/provider_vocabulary.hpp"
#include "core/action/effect_expectation.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "json/value.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::providers {

using artifacts::ProviderOutput;
using ProviderResult = std::expected<ProviderOutput, ProviderError>;

struct ProviderTool {
  std::string_view wire_name = {};
  ProviderCapability capability = ProviderCapability::FilesystemRead;
  core::EffectExpectation effect_expectation = core::EffectExpectation::ReadOnly;
};

struct ProviderDescriptor {
  std::string_view id = {};
  std::string_view display_name = {};
  std::vector<ProviderTool> tools = {};  // in the provider's declared order
  ExecutionBoundary boundary = ExecutionBoundary::WorkspaceFilesystem;
  ProviderRisk risk = ProviderRisk::Low;
};

// The identity of the signed action a call serves; empty for the older runner tunnel.
struct ToolExecutionContext {
  std::optional<core::StationId> station_id = {};
  std::optional<core::ChamberId> chamber_id = {};
  std::optional<core::PassageId> passage_id = {};
  std::optional<core::StepId> step_id = {};
  std::optional<core::ActionId> action_id = {};
  std::optional<core::ContentHash> action_hash = {};
  bool standard_egress_exact_gate = false;

  bool has_full_identity() const {
    return station_id && chamber_id && passage_id && step_id && action_id && action_hash;
  }
};

enum class PermissionProbeState : std::uint8_t { Granted, Missing, Denied, Unsupported };
enum class PermissionKind : std::uint8_t {
  WorkspaceRoots,
  HostExecution,
  ContainerRuntime,
  BrowserBoundary,
  Accessibility,
  ScreenRecording,
  LocalModel,
};
enum class ProviderAvailability : std::uint8_t { Available, Degraded, Unavailable };

struct PermissionProbe {
  std::string detail = {};
  bool required = false;  // only a required permission can block a call
  PermissionProbeState state = PermissionProbeState::Granted;
  PermissionKind kind = PermissionKind::WorkspaceRoots;
  bool operator==(const PermissionProbe&) const = default;
};

struct ProviderProbe {
  std::string provider_id = {};
  std::vector<PermissionProbe> permissions = {};
  std::optional<std::string> message = {};
  ProviderAvailability availability = ProviderAvailability::Available;
  bool operator==(const ProviderProbe&) const = default;

  // False when Unavailable, or when a required permission is Missing, Denied or Unsupported.
  bool permits_execution() const;
};

// The declaration order is the value of LocalCapabilityStatus::state_code.
enum class CapabilityReadiness : std::uint8_t { Ready, NeedsSetup, Blocked, Unsupported };

// Ready when the probe permits execution; otherwise Unsupported when any permission is, else
// NeedsSetup when any is Missing, else Blocked. The message is the probe's, or "Local capability
// is ready".
LocalCapabilityStatus status_from_probe(const ProviderProbe& probe);

class ToolProvider {
 public:
  virtual ~ToolProvider() = default;

  virtual const ProviderDescriptor& descriptor() const = 0;
  // Never fails: a failure shows inside the probe. `cancellation` ends whatever the probe waits
  // on (a helper, a server); the answer of a cancelled probe is not to be used.
  virtual boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const = 0;
  virtual boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const = 0;
};

// The reference that file change records carry in place of a path.
inline constexpr std::string_view kOpaqueFileTargetRef = "workspace-file-target";
inline std::string opaque_file_target_ref() {
  return std::string(kOpaqueFileTargetRef);
}

// "{} requires '{}'": a required key is absent or not a string.
ProviderError missing_argument(std::string_view tool, std::string_view key);

// The string member `key` of an object, none when absent, not a string, or not an object.
std::optional<std::string> string_argument(const json::Value& arguments, std::string_view key);

}  // namespace tarno::chat_runner::providers
