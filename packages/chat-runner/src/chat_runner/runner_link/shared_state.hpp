#pragma once

// What one runner-tunnel session shares with its tool-call tasks: the run's registry, policy
// mirror and approval sink, and the workspace roots the owner approved for writing during this
// session. Approvals never outlive the connection they were given on.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/providers/provider_registry.hpp"
#include "core/station_link/runner_link.hpp"
#include "runtime/channel.hpp"
#include "runtime/name_lookups.hpp"

namespace tarno::chat_runner::runner_link {

// A task that failed while holding the lock poisons the set: the roots it left may be half
// changed, so later calls are refused instead of trusting them.
struct ApprovedRoots {
  std::mutex mutex;
  std::set<std::filesystem::path> roots;
  bool poisoned = false;
};

struct SharedState {
  std::shared_ptr<const providers::ProviderRegistry> registry;
  std::shared_ptr<policy::PolicyMirror> policy;
  std::shared_ptr<const policy::ApprovalSink> approvals;
  std::shared_ptr<ApprovedRoots> approved_roots = std::make_shared<ApprovedRoots>();
  // The run's connection attempts look the service up one at a time.
  std::shared_ptr<runtime::NameLookups> name_lookups = std::make_shared<runtime::NameLookups>();
};

// The sending end of the session's outgoing queue (16 messages).
using UpSender = runtime::Sender<core::RunnerUpMsg>;
inline constexpr std::size_t kOutgoingCapacity = 16;

}  // namespace tarno::chat_runner::runner_link
