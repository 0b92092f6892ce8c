/*
 * Sets up a Station that has already applied a policy, makes signed actions for it and plays them
 * through the down-message handler on a real runtime. A test builds a StationFixture, takes an
 * action from intent(), changes what it needs and only then calls sign(), which hashes and signs
 * the content as it stands. A Session made from the fixture's `shared` takes the envelope through
 * down() and gives the replies back through next() or poll(); run_to_end() does both for one
 * action. payload() opens a reply. The trusted key in `shared` and the signatures from sign()
 * agree because both come from service_signer().
 */
#pragma once

// A whole Station in test folders (runtime state with one Chamber, device key, policy mirror,
// result cache, local data capsule, artifacts, recovery vault) behind one connection's shared
// state, a service key of the test's own that signs its actions, and a session that feeds down
// messages through handle_down and collects what is sent up.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/station_requests/down_dispatch.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/crypto/verify_signature.hpp"
#include "json/read.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "runtime/timeout.hpp"
#include "runtime_state_fixture.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::testing {

// The seed is constant, so each call gives the same key pair, and signer and trusted key match
// without being stored anywhere.
inline core::Ed25519Signer service_signer() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x5e);
  return core::Ed25519Signer::from_seed(seed);
}
inline core::KeyId service_key_id() { return core::KeyId::from_text("test-service-7").value(); }
inline core::SigningKeyMetadata service_key() {
  return {service_key_id(), core::SignatureAlgorithm::Ed25519, service_signer().public_key()};
}

struct StationFixture {
  TempFolder state, root;
  // Has to stay between `state`, which it is built from, and `store`, which is built from it. The
  // result cache, the capsule and the artifact store are opened from this path as well.
  std::filesystem::path state_path = state / "runner-token";
  FileTokenStore store{state_path};
  station_requests::SharedState shared;

  // `policy` must parse as JSON and also read as a RunnerPolicy, because the same value goes to
  // the runtime's snapshot and to the policy mirror; `.value()` is taken on both results.
  explicit StationFixture(core::DataEgressMode ceiling = core::DataEgressMode::Standard,
                          std::string policy = R"({"shell_mode":"allowlist",
              "shell_allowlist":["echo","sleep"],"fs_write_mode":"auto"})") {
    // Used for the Chamber's configuration and for the mirror, so both know the same tools.
    const std::vector<std::string> tools = {"fs.read", "fs.write", "shell.exec"};
    StationV2Config config;
    config.config_revision = 1;
    config.station_id = station_id();
    config.chambers = {LocalChamberConfig{chamber_id(), {root.path()}, tools, ceiling,
                                          std::nullopt, std::nullopt, std::nullopt}};
    auto vault = std::make_shared<recovery::LocalRecoveryVault>(
        open_vault(state / "vault").value());
    station_requests::ConnectionContext context;
    context.runtime = station_state::StationRuntimeV2::create(config, store, false,
                                                              providers::SandboxPolicy{}, vault)
                          .value();
    auto snap = snapshot();
    snap.policy = json::parse(policy).value();
    EXPECT_TRUE(context.runtime->apply_config_snapshot(snap));
    const std::vector<std::filesystem::path> roots = {root.path()};
    context.policy = std::make_shared<policy::PolicyMirror>(roots, tools);
    // Nothing here links the mirror to the runtime, so it is given the snapshot's policy itself;
    // without this line the two would hold different policies.
    EXPECT_TRUE(context.policy->try_set(json::from_value<core::RunnerPolicy>(snap.policy).value()));
    context.identity = std::make_shared<const StationDeviceIdentity>(
        StationDeviceIdentity::load_or_create(store).value());
    context.durability = std::make_shared<station_requests::LocalDurability>();
    context.durability->terminal_results = std::make_shared<station_state::TerminalResultCache>(
        station_state::TerminalResultCache::load(state_path).value());
    context.durability->local_data =
        local_data::LocalDataCapsule::load_or_create(store, state_path).value();
    context.durability->artifacts = std::make_shared<artifacts::ArtifactStore>(
        artifacts::ArtifactStore::beside(state_path));
    context.durability->recovery_vault = vault;
    // This context leaves the recovery executor and the approvals at their defaults; TunnelStation
    // is the fixture that fills them in.
    shared = station_requests::make_shared_state(context, service_key());
  }

  // The Station's key as the service trusts it.
  core::SigningKeyMetadata device_key() const {
    return {shared.identity->key_id(), core::SignatureAlgorithm::Ed25519,
            shared.identity->public_key()};
  }

  // A fresh action of `tool` on this Station's Chamber, valid for ten minutes from now.
  static core::BoundedActionIntent intent(std::string tool, std::string arguments) {
    auto out = af::intent();
    out.action_id = core::ActionId::new_v4();
    out.tool = std::move(tool);
    out.arguments = json::parse(arguments).value();
    // Derived from the new action id, so two calls give two separate actions. To test a repeat,
    // send the same envelope again or copy the key before signing.
    out.idempotency_key = "idem-" + out.action_id.to_string();
    out.pinned_skills.clear();
    out.data_egress = core::DataEgressMode::Standard;
    const auto now = unix_time_ms();
    // Issued one second back, so that a check against the clock finds the issue time already
    // passed. With now = 1,000,000 the action runs from 999,000 to 1,600,000.
    out.issued_at_ms = now - 1'000;
    out.expires_at_ms = now + 600'000;
    // Capabilities and expected effect follow the tool name. A name that is neither of the two
    // tested here, even an unknown one, becomes a read-only filesystem action.
    if (out.tool == "fs.write") {
      out.required_capability = core::Capability::FilesystemWrite;
      out.required_capabilities = {core::Capability::FilesystemWrite};
      out.effect_expectation = core::EffectExpectation::MayMutate;
    } else if (out.tool == "shell.exec") {
      // Two capabilities are listed below, but this single one is what sign() binds a grant to.
      out.required_capability = core::Capability::ProcessExecHost;
      out.required_capabilities = {core::Capability::ProcessExecHost,
                                   core::Capability::NetworkEgress};
      out.effect_expectation = core::EffectExpectation::MayMutate;
    } else {
      out.required_capability = core::Capability::FilesystemRead;
      out.required_capabilities = {core::Capability::FilesystemRead};
      out.effect_expectation = core::EffectExpectation::ReadOnly;
    }
    return out;
  }

  // The service's signature over the action, with a one-off Gate grant when `granted`.
  static core::ActionEnvelope sign(core::BoundedActionIntent intent, bool granted = false) {
    core::ActionEnvelope out{core::BoundedAction{std::move(intent), {}}, {}, {}};
    // Refers to the intent inside the envelope, since the parameter has been moved from by now.
    const auto& i = out.action.intent;
    // Computed before the grant, whose binding contains this hash. Changing the intent afterwards
    // leaves hash, grant and signature describing the old content.
    out.action_hash = core::ContentHash::of_canonical(i).value();
    if (granted) {
      core::GateGrant grant;
      grant.gate_id = core::GateId::new_v4();
      // Ties the grant to this one action, its hash, place and capability. Its times are copied
      // from the action, so it cannot run out earlier than the action does.
      grant.binding = {i.action_id, out.action_hash, i.passage_id,
                       i.station_id, i.chamber_id, i.required_capability};
      grant.scope = {core::GateScope::Once{}};
      grant.approved_by = {core::ActorKind::User, af::id<core::Uuid>(af::kApprover)};
      grant.approved_at_ms = i.issued_at_ms;
      grant.expires_at_ms = i.expires_at_ms;
      out.action.approval_grants.push_back(std::move(grant));
    }
    // Signed last, when the hash and any grant are in place, so the bytes are taken from the
    // finished envelope.
    out.cloud_signature = service_signer().sign_detached(service_key_id(), out.signing_bytes().value());
    return out;
  }
};

// Left without a body, so using it with anything but a std::variant fails to compile.
template <class T, class Variant>
struct is_alternative;
// True when T is exactly one of the alternatives: for variant<A, Box<B>> it is true for Box<B> and
// false for B.
template <class T, class... Alternatives>
struct is_alternative<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};

// The message's payload of type T, unboxed; null for another variant.
template <class T>
const T* payload(const core::StationUpMsgV2& message) {
  // std::get_if does not compile for a type the variant lacks, so the choice is made at compile
  // time and the other branch is dropped.
  if constexpr (is_alternative<core::Box<T>, core::StationUpMsgV2>::value) {
    const auto* boxed = std::get_if<core::Box<T>>(&message);
    // Points into `message`, so it is valid only while that message lives.
    return boxed ? &**boxed : nullptr;
  } else {
    return std::get_if<T>(&message);
  }
}

namespace session_detail {
// Being a coroutine, this makes handle_down run on the session's runtime. The arguments are taken
// by value because the body starts after the call has returned; `tasks` is a reference and must
// outlive the run, which Session sees to.
inline boost::asio::awaitable<void> down(station_requests::SharedState state,
                                         core::StationDownMsgV2 message,
                                         station_requests::UpSender up, runtime::TaskSet& tasks,
                                         runtime::CancellationToken cancel) {
  station_requests::handle_down(state, std::move(message), up, tasks, cancel);
  co_return;
}
inline boost::asio::awaitable<std::optional<core::StationUpMsgV2>> next(
    runtime::Receiver<core::StationUpMsgV2>& receiver, std::chrono::milliseconds limit) {
  auto received = co_await runtime::with_timeout(limit, receiver.receive());
  // Running out of time gives an empty result, not an error.
  if (!received) co_return std::nullopt;
  co_return std::move(*received);
}
}  // namespace session_detail

// One connection: its task set, cancellation token and up queue (as long as the session's).
class Session {
 public:
  explicit Session(station_requests::SharedState state)
      : state_(std::move(state)),
        tasks_(runtime_.executor(), cancel_),
        channel_(runtime::make_channel<core::StationUpMsgV2>(station_requests::kUpQueueCapacity)) {}
  ~Session() {
    // Cancelling first lets actions that watch the token see it; whatever remains is then aborted
    // before the queue and the runtime are destroyed.
    cancel_.cancel();
    tasks_.abort_all();
  }

  void down(core::StationDownMsgV2 message) {
    auto task = session_detail::down(state_, std::move(message), channel_.first, tasks_, cancel_);
    // Returns when handle_down has returned. Work it put into the task set may still be running,
    // so replies are collected with next().
    runtime_.block_on(std::move(task));
  }
  // The next message sent up, none when nothing comes within `limit`.
  std::optional<core::StationUpMsgV2> next(
      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto task = session_detail::next(channel_.second, limit);
    return runtime_.block_on(std::move(task));
  }
  // Whatever is queued now.
  std::optional<core::StationUpMsgV2> poll() { return channel_.second.try_receive(); }
  // Ends the session as the tunnel does: every running action's token, then the up queue.
  void end() {
    // Unlike the destructor this aborts nothing, so a test can watch how running actions finish
    // once their token is cancelled and the queue is closed.
    cancel_.cancel();
    channel_.second.close();
  }

  const station_requests::SharedState& state() const { return state_; }
  const runtime::CancellationToken& token() const { return cancel_; }

 private:
  station_requests::SharedState state_;
  // The order of these members matters: the task set is built from the runtime's executor and the
  // token, and is destroyed before both.
  runtime::Runtime runtime_{2};
  runtime::CancellationToken cancel_;
  runtime::TaskSet tasks_;
  std::pair<station_requests::UpSender, runtime::Receiver<core::StationUpMsgV2>> channel_;
};

// "action_accepted", then the final message of the action's task.
inline std::optional<core::StationUpMsgV2> run_to_end(Session& session,
                                                      const core::ActionEnvelope& envelope) {
  // The alternative is picked by position, so this index must follow any change in the order of
  // StationDownMsgV2.
  session.down(core::StationDownMsgV2(std::in_place_index<5>, envelope));
  auto first = session.next();
  // Anything but an acceptance is already the outcome and is returned as it is, as is none on a
  // timeout. Two waits of 30 seconds each make 60 seconds the longest wait for replies.
  if (!first || !payload<core::ActionReference>(*first)) return first;
  return session.next();
}

}  // namespace tarno::chat_runner::testing
