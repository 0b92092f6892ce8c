/*
 * Builds in memory everything a request handler reads from its connection, and keeps the receiving
 * end of the up queue so that a test can look at the replies. TunnelStation's constructor makes
 * the stores over one token store and one vault, gathers them in a context and turns that into
 * `shared`. A test hands `shared` and up() to the code it exercises, then reads the outcome
 * through sent(), only_message() and boxed(). ScriptedApprovals can be passed in to answer
 * reviews, and service_review_signature() signs with the same service key that `shared` was built
 * with.
 */
#pragma once

// One Station's side of a protocol-2 connection, in process: its runtime state over Chambers in
// a test folder, its own device key and every local store the runtime builds,
// the connection's shared state trusting the custody fixtures' service key, and the up queue
// that the test reads instead of a socket.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery_executor/recovery_executor.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_requests/station_key.hpp"
#include "chat_runner/station_requests/up_messages.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/domain/canonical_json.hpp"
#include "custody_fixtures.hpp"
#include "runtime/channel.hpp"
#include "temp_folder.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::testing {

namespace cf = core::custody_fixtures;

// The owner at this computer, played by the test: every review gets `decision`, after
// `while_deciding` ran (for example a wait past the deadline). Remembers what it was shown.
class ScriptedApprovals final : public policy::ApprovalSink {
 public:
  explicit ScriptedApprovals(policy::ReviewDecision decision) : decision(decision) {}

  // Refuses whatever `decision` holds, so the script steers the two review calls and not this one.
  bool locally_confirm(std::string_view, std::string_view) const override { return false; }
  policy::ReviewDecision review_recovery(const policy::LocalRecoveryReview& review) const override {
    {
      // The lock covers the recording alone: the hook below may call recoveries() or releases(),
      // which take this non-recursive mutex again and would deadlock if it were still held.
      std::lock_guard lock(mutex_);
      recoveries_.push_back(review);
    }
    if (while_deciding) while_deciding();
    // Read after the hook, so a hook that stores a new decision changes the answer to this very
    // review.
    return decision.load();
  }
  policy::ReviewDecision review_local_release(
      const policy::LocalReleaseReview& review) const override {
    {
      std::lock_guard lock(mutex_);
      releases_.push_back(review);
    }
    if (while_deciding) while_deciding();
    return decision.load();
  }

  // Returns a copy made under the lock, so the caller can walk it while another thread records
  // further reviews.
  std::vector<policy::LocalRecoveryReview> recoveries() const {
    std::lock_guard lock(mutex_);
    return recoveries_;
  }
  std::vector<policy::LocalReleaseReview> releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
  }

  std::atomic<policy::ReviewDecision> decision;
  // Not covered by the mutex, so set it before a review can run on another thread. An empty
  // function is skipped.
  std::function<void()> while_deciding;

 private:
  // Mutable, like the two lists, because the review methods are const in the interface and still
  // have to record.
  mutable std::mutex mutex_;
  mutable std::vector<policy::LocalRecoveryReview> recoveries_;
  mutable std::vector<policy::LocalReleaseReview> releases_;
};

// Sleeps until the wall clock has reached `instant_ms`.
inline void sleep_until_ms(std::int64_t instant_ms) {
  while (unix_time_ms() < instant_ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct TunnelStation {
  // Every Chamber works in the same folder, `root`.
  TunnelStation(core::StationId id, std::vector<core::ChamberId> chambers,
                std::optional<core::Uuid> owner = std::nullopt,
                std::shared_ptr<const policy::ApprovalSink> approvals =
                    std::make_shared<policy::HeadlessApprovals>()) {
    StationV2Config config;
    config.config_revision = 1;
    config.station_id = id;
    config.owner_user_id = owner;
    for (const auto& chamber : chambers)
      config.chambers.push_back(LocalChamberConfig{chamber,
                                                   {root.path()},
                                                   {"fs.read", "fs.write"},
                                                   core::DataEgressMode::LocalFirst,
                                                   std::nullopt,
                                                   std::nullopt,
                                                   std::nullopt});
    // One vault object is shared by the runtime, the durability stores and the recovery executor,
    // so all three work on the same instance.
    auto vault =
        std::make_shared<recovery::LocalRecoveryVault>(open_vault(state / "vault").value());
    auto made = station_state::StationRuntimeV2::create(config, store, false,
                                                        providers::SandboxPolicy{}, vault);
    EXPECT_TRUE(made) << made.error().message;
    std::shared_ptr<station_state::StationRuntimeV2> runtime = std::move(*made);
    identity = std::make_shared<const StationDeviceIdentity>(
        StationDeviceIdentity::load_or_create(store).value());
    auto capsule = local_data::LocalDataCapsule::load_or_create(store, state / "runner-token");
    EXPECT_TRUE(capsule) << capsule.error().message;

    station_requests::ConnectionContext context;
    context.runtime = runtime;
    context.identity = identity;
    context.durability = std::make_shared<station_requests::LocalDurability>();
    context.durability->recovery_vault = vault;
    context.durability->local_data = std::move(*capsule);
    context.durability->terminal_results = std::make_shared<station_state::TerminalResultCache>(
        station_state::TerminalResultCache::load(state / "runner-token").value());
    context.durability->artifacts = std::make_shared<artifacts::ArtifactStore>(
        artifacts::ArtifactStore::beside(state / "runner-token"));
    // The same folder and tool names as in each Chamber's configuration above; change both
    // together, or the mirror and the runtime will disagree about what is allowed.
    const std::vector<std::filesystem::path> roots{root.path()};
    context.policy = std::make_shared<policy::PolicyMirror>(
        roots, std::vector<std::string>{"fs.read", "fs.write"});
    context.recovery_executor = recovery_executor::RecoveryExecutor::create(
        id, runtime->recovery_workspaces(), vault, identity);
    context.approvals = std::move(approvals);
    // Comes once every context field is filled in. The key given here is the one
    // service_review_signature() signs with, so the two have to stay the same.
    shared = station_requests::make_shared_state(context, cf::service_key());
  }

  core::SigningKeyMetadata key() const { return station_requests::station_signing_key(*identity); }
  bool paused() const { return shared.paused->load(); }
  const station_requests::UpSender& up() const { return channel.first; }

  // Everything sent up so far, in order.
  std::vector<core::StationUpMsgV2> sent() {
    // Receiving takes messages off the queue, so a second call returns just what came since, and a
    // message another thread has yet to send is not waited for.
    std::vector<core::StationUpMsgV2> out;
    while (auto message = channel.second.try_receive()) out.push_back(std::move(*message));
    return out;
  }

  // Declared first because `store` is initialised from `state`, and because members die in reverse
  // order: this struct lets go of its stores before the folders are removed.
  TempFolder state, root;
  FileTokenStore store{state / "runner-token"};
  std::shared_ptr<const StationDeviceIdentity> identity;
  station_requests::SharedState shared;
  std::pair<station_requests::UpSender, runtime::Receiver<core::StationUpMsgV2>> channel =
      runtime::make_channel<core::StationUpMsgV2>(station_requests::kUpQueueCapacity);
};

// The payload of a boxed up message, or a test failure.
template <class T>
const T& boxed(const core::StationUpMsgV2& message) {
  // Compiles just for types the variant holds inside a Box; a payload held directly has to be read
  // with std::get_if.
  const auto* box = std::get_if<core::Box<T>>(&message);
  if (box == nullptr) {
    ADD_FAILURE() << "up message is variant " << message.index();
    // The failure does not stop the test, so there must be something to return by reference; a
    // static, default-made T outlives the call.
    static const T kEmpty{};
    return kEmpty;
  }
  // The first star follows the pointer and the second opens the box. The reference points into
  // `message`, so keep that message in a variable while using it.
  return **box;
}

// The single message sent, or a test failure.
inline core::StationUpMsgV2 only_message(std::vector<core::StationUpMsgV2> sent) {
  EXPECT_EQ(sent.size(), 1u);
  // EXPECT_EQ lets the function go on, so an empty list must be caught before front(). With two or
  // more messages the test fails and the first is still returned.
  if (sent.empty()) return core::ConfigApplied{};
  return std::move(sent.front());
}

// The service's signature over {"domain", "review", "review_hash"} of a review body.
template <class Body>
core::DetachedSignature service_review_signature(std::string_view domain, const Body& body,
                                                 const core::ContentHash& hash) {
  // The keys stand in sorted order without spaces, as canonical JSON has them: domain "d", body
  // {"a":1} and hash ab give {"domain":"d","review":{"a":1},"review_hash":"ab"}. `domain` is
  // inserted unescaped, so it must hold no quote or backslash.
  const std::string payload = R"({"domain":")" + std::string(domain) + R"(","review":)" +
                              core::canonical_json_bytes(body).value() + R"(,"review_hash":")" +
                              hash.to_hex() + R"("})";
  return cf::service_signer().sign_detached(cf::service_key().key_id, payload);
}

}  // namespace tarno::chat_runner::testing
