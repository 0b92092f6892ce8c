#pragma once

// The state of one accepted protocol-2 connection that request handling and the tasks it starts
// share. A copy shares every member but the service's key (copied), so a pause, an in-flight
// reservation or a recorded custody proof is seen by the session and all its tasks alike; a new
// connection starts with new maps and an unpaused flag.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/station_requests/connection_context.hpp"
#include "core/custody/commit_proof.hpp"
#include "core/custody/custody_action.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/identifiers.hpp"
#include "core/station_link/action_lifecycle.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/semaphore.hpp"

namespace tarno::chat_runner::station_requests {

// A map behind its own mutex. Holders take the lock for one short, non-waiting step.
template <class Map>
struct Locked {
  std::mutex mutex;
  Map map;
};

// What admission remembers of an action in flight under its idempotency key.
struct InFlightAction {
  core::ContentHash action_hash;
  core::ActionReference action;
  // The terminal-result cache has not answered this delivery yet: it may still be answered from
  // the cache rather than run. Repeats that arrive meanwhile wait in `repeats` (each with its
  // custody binding) and get the same answer, once it is known.
  bool deciding = false;
  // While deciding: the cache would reserve it, and it holds one of the running actions' places.
  bool placed = false;
  std::vector<std::optional<core::CustodyActionBinding>> repeats = {};
};

using ActionCancellations = Locked<std::map<core::ActionId, runtime::CancellationToken>>;
using InFlightActions = Locked<std::map<std::string, InFlightAction>>;
using CustodyProofs = Locked<std::map<core::PassageId, core::CustodyCommitProof>>;

// The reviews a connection has in hand, by id: at most one of each kind (see review_tasks.hpp).
struct OpenReviews {
  std::mutex mutex;
  std::optional<core::Uuid> recovery;
  std::optional<core::Uuid> local_release;
};

struct SharedState {
  std::shared_ptr<station_state::StationRuntimeV2> runtime;
  std::shared_ptr<const StationDeviceIdentity> identity;
  // Verifies the service's signatures on this connection.
  core::SigningKeyMetadata cloud_signing_key;
  std::shared_ptr<policy::PolicyMirror> policy;
  std::shared_ptr<station_state::TerminalResultCache> terminal_results;
  std::shared_ptr<local_data::LocalDataCapsule> local_data;
  std::shared_ptr<artifacts::ArtifactStore> artifacts;
  std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault;
  std::shared_ptr<recovery_executor::RecoveryExecutor> recovery_executor;
  std::shared_ptr<const policy::ApprovalSink> approvals;
  // Held while one recovery or local release review is processed; lives in the context's
  // durability record, so reviews of successive connections are serialised too.
  std::shared_ptr<runtime::AsyncLock> review_lock;
  std::shared_ptr<OpenReviews> open_reviews;
  std::shared_ptr<ActionCancellations> action_cancellations;
  std::shared_ptr<InFlightActions> in_flight;
  // Written with release stores, read with acquire loads.
  std::shared_ptr<std::atomic<bool>> paused;
  std::shared_ptr<CustodyProofs> custody_proofs;

  // One more owner of every shared member; the service key is copied.
  SharedState clone() const { return *this; }

  void pause() const { paused->store(true, std::memory_order_release); }
};

// A new state for an accepted connection: the context's objects, the acceptance's service key,
// empty maps and an unpaused flag.
SharedState make_shared_state(const ConnectionContext& context,
                              core::SigningKeyMetadata cloud_signing_key);

}  // namespace tarno::chat_runner::station_requests
