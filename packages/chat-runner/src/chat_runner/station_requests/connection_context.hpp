#pragma once

// The long-lived objects of the protocol-2 runtime: built once per start of the runtime's
// entry and lent, unchanged, to every connection attempt. Each member is a shared handle.

#include <memory>

#include "runtime/semaphore.hpp"

namespace tarno::runtime {
class NameLookups;
}

namespace tarno::chat_runner {
class RunnerTokenStore;
class StationDeviceIdentity;
namespace station_state {
class StationRuntimeV2;
class TerminalResultCache;
}  // namespace station_state
namespace policy {
class PolicyMirror;
class ApprovalSink;
}  // namespace policy
namespace local_data {
class LocalDataCapsule;
}
namespace artifacts {
class ArtifactStore;
}
namespace recovery {
class LocalRecoveryVault;
}
namespace recovery_executor {
class RecoveryExecutor;
}
}  // namespace tarno::chat_runner

namespace tarno::chat_runner::station_requests {

// The durable local stores. The vault is the same one the runtime state and the recovery
// executor hold.
struct LocalDurability {
  std::shared_ptr<station_state::TerminalResultCache> terminal_results;
  std::shared_ptr<local_data::LocalDataCapsule> local_data;
  std::shared_ptr<artifacts::ArtifactStore> artifacts;
  std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault;
  // Guards no data: held while one recovery or local release review is processed. Waited
  // for as a task, never on a thread.
  runtime::AsyncLock review_lock;
};

struct ConnectionContext {
  std::shared_ptr<station_state::StationRuntimeV2> runtime;
  std::shared_ptr<policy::PolicyMirror> policy;
  std::shared_ptr<const RunnerTokenStore> token_store;
  std::shared_ptr<const StationDeviceIdentity> identity;
  std::shared_ptr<LocalDurability> durability;
  std::shared_ptr<recovery_executor::RecoveryExecutor> recovery_executor;
  std::shared_ptr<const policy::ApprovalSink> approvals;
  // The connection attempts' name lookups, one at a time; none: each attempt's is its own.
  std::shared_ptr<runtime::NameLookups> name_lookups;
};

}  // namespace tarno::chat_runner::station_requests
