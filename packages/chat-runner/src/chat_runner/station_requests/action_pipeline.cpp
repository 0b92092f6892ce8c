/*
 * Runs one admitted action from its last checks to its single answer, and rebuilds an answer for
 * an action whose run was lost. Control goes from run_action to run_steps, which checks the
 * action, awaits the provider, and hands the outcome to finish on a blocking thread. There the
 * output is transformed and bounded, the effect described, and the body signed, bound to the
 * recovery log for file writes, stored in the terminal-result cache and only then wrapped for
 * sending. That order matters: each step works on what the previous one fixed, and a failed bind,
 * store or wrap pauses the Station and sends a denial instead. Tasks share the Station's state,
 * including the two mutex-guarded maps that run_action clears before it sends.
 */
#include "chat_runner/station_requests/action_pipeline.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/station_requests/custody_messages.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "chat_runner/unix_time.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unless_cancelled.hpp"

namespace tarno::chat_runner::station_requests {
namespace {

using providers::ProviderError;
using providers::ProviderErrorKind;
using providers::ProviderResult;

// Travels only inside an Execution error. safe_provider_message drops that text, so a timeout
// leaves the Station as "execution_failed" with the general provider sentence.
constexpr std::string_view kTimedOut = "action timed out";
// This tool takes its own path in three places: await_write instead of race_dispatch, the recovery
// binding of its result, and "file_content_unchanged" when it completes without change records.
constexpr std::string_view kWriteTool = "fs.write";

json::Value empty_object() { return json::parse("{}").value(); }

// "No summary": nothing transformed and nothing to release.
core::LocalDataTransformSummary no_local_data(const core::BoundedActionIntent& intent) {
  // Only the mode is set; the other fields keep their defaults. output_answer starts from this
  // value too and replaces it once a transform has succeeded.
  core::LocalDataTransformSummary summary;
  summary.mode = intent.data_egress;
  return summary;
}

// Copies just the identity fields and the action hash that tie a result to its signed action.
// Outcome, output, effect, execution and local data are left for the caller to fill in before
// sign_result, because the signature covers the body as it stands then.
core::ActionResultBody body_for(const core::ActionEnvelope& envelope) {
  const auto& intent = envelope.action.intent;
  core::ActionResultBody body;
  body.action_id = intent.action_id;
  body.passage_id = intent.passage_id;
  body.step_id = intent.step_id;
  body.station_id = intent.station_id;
  body.chamber_id = intent.chamber_id;
  body.action_hash = envelope.action_hash;
  return body;
}

// Where signing failed: preparing the bytes, or assembling the signed result.
struct SigningError {
  // True when the signing bytes could not be built, which finish reports as
  // "result_validation_failed"; false gives "result_signing_failed". effect_unknown_result looks
  // only at the message.
  bool bytes = false;
  std::string message;
};

std::expected<core::ActionResult, SigningError> sign_result(const SharedState& state,
                                                            core::ActionResultBody body) {
  // The bytes are taken from the body before it is moved into make, so nothing may alter the body
  // between these steps or the signature would no longer match it.
  auto bytes = core::ActionResult::signing_bytes_for(body);
  if (!bytes) return std::unexpected(SigningError{true, bytes.error().message()});
  auto signature = state.identity->sign(*bytes);
  auto result = core::ActionResult::make(std::move(body), std::move(signature));
  if (!result) return std::unexpected(SigningError{false, result.error().message()});
  return std::move(*result);
}

// Binds a file write's effect log to its signed result. A changed result needs a log.
std::expected<void, RunnerError> bind_recovery(const SharedState& state,
                                               const core::ActionResult& result,
                                               std::int64_t completed_at_ms) {
  // Stays false both without a vault and when the vault holds no log for this action. A write with
  // two change records then fails below, while one with no change records passes, since it has
  // nothing to recover.
  bool bound = false;
  if (state.recovery_vault) {
    auto found = state.recovery_vault->bind_result_if_present(result.result.action_id,
                                                              result.result_hash, completed_at_ms);
    if (!found) return std::unexpected(RunnerError{found.error().message()});
    bound = *found;
  }
  if (!result.result.changes.empty() && !bound)
    return std::unexpected(RunnerError{"changed filesystem result has no local recovery WAL"});
  return {};
}

// What the provider's answer becomes before the effect is described.
struct Answer {
  // An answer may carry an outcome other than Completed and still hold change records: withholding
  // output must not hide that files were changed.
  core::ActionOutcome outcome;
  json::Value output;
  std::vector<core::ActionArtifact> artifacts;
  std::vector<core::ChangeDetails> changes;
  core::LocalDataTransformSummary local_data;
};

core::ActionOutcome withheld(std::string_view code, std::string_view message) {
  return {core::ActionOutcome::CompletedOutputWithheld{std::string(code), std::string(message)}};
}

core::ActionOutcome over_the_limit() {
  return withheld(
      "output_limit_exceeded",
      "The action completed, but its protected result exceeded the approved output limit.");
}

// What a frame holds around a result's body: the envelope, the result hash, the device
// signature and, under custody, the custody binding and its signature; together well under
// this.
constexpr std::size_t kResultFrameRoom = 16 * 1024;

// A result whose frame would be over the send limit could never reach the service: it would
// end the session every time it is sent, and be sent again from the cache after every
// reconnect. Its output is withheld instead, as an output over the action's own limit is.
void fit_a_frame(core::ActionResultBody& body) {
  // The 16 * 1024 = 16384 bytes of room are added to the body's own text, so a body of exactly
  // kMaxFrameBytes - 16384 bytes still passes and one byte more does not. A body that cannot be
  // serialised is treated like one that is too large.
  const auto text = json::to_text(body);
  if (text && text->size() + kResultFrameRoom <= kMaxFrameBytes) return;
  // Only a plain Completed is rewritten. A failure, an unknown effect or an already withheld
  // outcome says more than "over the limit" and is kept, though output and artifacts are dropped
  // in each case. Changes, effect and the local data summary stay in the body.
  if (std::holds_alternative<core::ActionOutcome::Completed>(body.outcome.value))
    body.outcome = over_the_limit();
  body.output = empty_object();
  body.artifacts.clear();
}

// The change list is empty here, so describe_effect sees a count of zero. For an action that may
// mutate, any failure but RecoveryUnavailable therefore ends as "effect_unknown", and the Failed
// outcome built here survives only for the other actions.
Answer failed_answer(const core::BoundedActionIntent& intent, const ProviderError& error) {
  return {{core::ActionOutcome::Failed{std::string(provider_error_code(error)),
                                       std::string(safe_provider_message(error))}},
          empty_object(),
          {},
          {},
          no_local_data(intent)};
}

// Tokenises or keeps back local data, bounds the output and retains the artifacts. Blocking.
Answer output_answer(const SharedState& state, const core::BoundedActionIntent& intent,
                     const core::ContentHash& action_hash, artifacts::ProviderOutput output) {
  // The change records are moved in first, so every early return below still reports them. The
  // output starts as an empty object and is filled in on the last step, which means a withheld
  // answer carries none of the provider's output.
  Answer answer{{core::ActionOutcome::Completed{}}, empty_object(), {}, std::move(output.changes),
                no_local_data(intent)};
  const bool local_first = intent.data_egress == core::DataEgressMode::LocalFirst;
  std::optional<local_data::LocalReleaseContext> release;
  // The release context is built only for LocalFirst. It takes its artifact description from
  // output.artifacts, which are not retained in that mode, as the branch further down shows.
  if (local_first) {
    release = local_data::LocalReleaseContext{
        intent.tool,
        local_data::local_release_artifacts(output.artifacts),
        state.runtime->station_id(),
        intent.contract_hash,
        action_hash,
        intent.resource_limits.max_output_bytes,
        intent.required_capability};
  }
  auto transformed =
      state.local_data->transform_output(intent.passage_id, intent.action_id, intent.data_egress,
                                         output.output, unix_time_ms(), release);
  if (!transformed) {
    answer.outcome =
        withheld("local_data_transform_failed",
                 "The action completed, but the Station could not safely release its local result.");
    return answer;
  }
  // Taken before the size check, so an answer withheld for its size still reports what the
  // transform did.
  answer.local_data = std::move(transformed->summary);
  const auto limit = intent.resource_limits.max_output_bytes;
  const auto text = json::to_text(transformed->output);
  // The limit applies to the transformed text, not to what the provider returned, and is
  // inclusive: text of exactly max_output_bytes passes. Text that cannot be produced counts as
  // over the limit.
  if (!text || text->size() > limit) {
    answer.outcome = over_the_limit();
    return answer;
  }
  if (!local_first) {
    // Artifacts share one budget with the output text: with a limit of 1000 bytes and 300 bytes of
    // text, 700 remain for them. The check above has already ensured that the text is no longer
    // than the limit, so the subtraction cannot wrap around.
    auto retained = state.artifacts->retain(std::move(output.artifacts), limit - text->size());
    if (!retained) {
      answer.outcome = withheld("artifact_retention_failed",
                                "The action completed, but its local artifact could not be "
                                "retained within the approved limits.");
      return answer;
    }
    answer.artifacts = std::move(*retained);
  }
  answer.output = std::move(transformed->output);
  return answer;
}

// Milliseconds from now to the action's deadline; none when that would overflow.
std::optional<runtime::Clock::duration> deadline_of(const core::BoundedActionIntent& intent) {
  // A value that turns negative in this cast, or exceeds half of the clock's range, yields
  // nullopt. Callers then run with no deadline at all, and only cancellation can end the action
  // early. An ordinary value such as 1500 becomes a limit of 1.5 seconds.
  const auto timeout_ms = static_cast<std::int64_t>(intent.resource_limits.timeout_ms);
  using Ms = std::chrono::milliseconds;
  if (timeout_ms < 0 ||
      timeout_ms > std::chrono::duration_cast<Ms>(runtime::Clock::duration::max()).count() / 2)
    return std::nullopt;
  return std::chrono::duration_cast<runtime::Clock::duration>(Ms(timeout_ms));
}

// Any tool but a file write: cancellation first, then the dispatch within its deadline; the
// loser is dropped.
boost::asio::awaitable<ProviderResult> race_dispatch(boost::asio::awaitable<ProviderResult> dispatch,
                                                     const runtime::CancellationToken& cancel,
                                                     std::optional<runtime::Clock::duration> limit) {
  // An already cancelled action returns here without the dispatch ever being awaited.
  if (cancel.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  if (!limit) {
    auto answer = co_await runtime::unless_cancelled(cancel, std::move(dispatch));
    if (!answer) co_return std::unexpected(ProviderError::Cancelled{});
    co_return std::move(*answer);
  }
  // Two wrappers give two layers to unpack: an empty outer value means the token was cancelled, an
  // empty inner one that the limit passed. Only beneath both lies the provider's own result, which
  // may itself be an error.
  auto raced = co_await runtime::unless_cancelled(
      cancel, runtime::with_timeout(*limit, std::move(dispatch)));
  if (!raced) co_return std::unexpected(ProviderError::Cancelled{});
  auto bounded = std::move(*raced);
  if (!bounded) co_return std::unexpected(ProviderError::Execution{std::string(kTimedOut)});
  co_return std::move(*bounded);
}

// A file write is never abandoned half-way: at its deadline its token is cancelled and its own
// answer is awaited; a write cancelled that way is reported as timed out.
boost::asio::awaitable<ProviderResult> await_write(boost::asio::awaitable<ProviderResult> dispatch,
                                                   const runtime::CancellationToken& cancel,
                                                   std::optional<runtime::Clock::duration> limit) {
  // Shared ownership is needed because the timer coroutine is detached and may still be finishing
  // after this frame is gone.
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  runtime::CancellationToken finished;
  if (limit) {
    auto executor = co_await boost::asio::this_coro::executor;
    // Everything the timer uses is passed as a parameter, not captured: parameters are kept in the
    // coroutine's frame, whereas captures would live in a temporary closure that is destroyed
    // while the timer sleeps.
    boost::asio::co_spawn(
        executor,
        [](runtime::Clock::duration limit, runtime::CancellationToken cancel,
           runtime::CancellationToken finished,
           std::shared_ptr<std::atomic<bool>> timed_out) -> boost::asio::awaitable<void> {
          const bool slept =
              co_await runtime::unless_cancelled(finished, runtime::sleep_for(limit));
          // The sleep may end at the same moment as the write, so the finished token is checked
          // once more before anything is cancelled.
          if (slept && !finished.is_cancelled()) {
            // The flag is set before the token is cancelled, so that a write woken by the
            // cancellation cannot answer while the flag still reads false and be reported as an
            // ordinary cancellation.
            timed_out->store(true);
            cancel.cancel();
          }
        }(*limit, cancel, finished, timed_out),
        boost::asio::detached);
  }
  auto answer = co_await std::move(dispatch);
  // Wakes the timer so that it ends now instead of sleeping out the limit and cancelling the token
  // of a write that has already answered.
  finished.cancel();
  // Only a Cancelled error is relabelled. A write that completes just after its deadline keeps its
  // success and its change records, and a write that failed for another reason keeps that error.
  if (timed_out->load() && !answer && answer.error().kind() == ProviderErrorKind::Cancelled)
    answer = std::unexpected(ProviderError::Execution{std::string(kTimedOut)});
  co_return answer;
}

// The final message of a run that reached the provider (steps after execution). Blocking.
core::StationUpMsgV2 finish(const ActionTask& task,
                            const station_state::LocalChamberRuntime& chamber,
                            ProviderResult answer_or_error, std::int64_t started_at_ms,
                            std::int64_t completed_at_ms) {
  const auto& state = task.state;
  const auto& intent = task.envelope.action.intent;
  const auto action_id = intent.action_id.to_string();

  Answer answer;
  // Points into answer_or_error, which must stay in place until describe_effect has used the
  // pointer. On success it is null, and the value is moved out instead.
  const ProviderError* error = answer_or_error ? nullptr : &answer_or_error.error();
  if (error) {
    answer = failed_answer(intent, *error);
    // Without recovery evidence further writes must not go ahead, so the Station pauses. This
    // action still continues below and gets a signed, stored result.
    if (error->kind() == ProviderErrorKind::RecoveryUnavailable) state.pause();
  } else {
    answer = output_answer(state, intent, task.envelope.action_hash, std::move(*answer_or_error));
  }

  // The change count is read here, before the list is moved into the body. The outcome goes
  // through describe_effect because a missing account of the effect can replace it.
  auto described = describe_effect(intent, answer.changes.size(), error, std::move(answer.outcome));
  auto body = body_for(task.envelope);
  body.outcome = std::move(described.outcome);
  body.effect = std::move(described.effect);
  body.output = std::move(answer.output);
  body.artifacts = std::move(answer.artifacts);
  body.changes = std::move(answer.changes);
  // A tool with no descriptor in the registry is still reported, under the id "unknown-provider",
  // instead of losing the result.
  const auto* descriptor = chamber.registry.provider_descriptor_for_tool(intent.tool);
  body.execution = {descriptor ? std::string(descriptor->id) : std::string("unknown-provider"), 1,
                    started_at_ms, completed_at_ms, std::nullopt};
  body.local_data = std::move(answer.local_data);
  // Has to run before signing, since it may change outcome, output and artifacts. It comes after
  // describe_effect, so the effect already recorded is not affected by output being withheld for
  // size.
  fit_a_frame(body);

  auto result = sign_result(state, std::move(body));
  if (!result) {
    // Neither signing failure pauses the Station, unlike the later ones. Nothing has been bound or
    // stored at this point.
    if (result.error().bytes)
      return denied(task.action, "result_validation_failed",
                    "The Station could not validate the local result.");
    return denied(task.action, "result_signing_failed", "The Station could not sign the local result.");
  }
  if (intent.tool == kWriteTool) {
    // Binding comes before the insert below, so a write's result does not enter the cache while
    // its recovery log is still unbound.
    if (auto bound = bind_recovery(state, *result, completed_at_ms); !bound) {
      tunnel_log().error("local recovery result binding failed action_id={} error={}", action_id,
                    bound.error().message);
      state.pause();
      return denied(task.action, "local_recovery_binding_failed",
                    "The Station paused because it could not bind the signed result to local "
                    "recovery evidence.");
    }
  }
  // Stored before any message is built, so a result that is sent is also in the cache and can be
  // given again if the session drops. If storing fails, the signed result is discarded and a
  // denial goes out in its place.
  if (auto stored =
          state.terminal_results->insert(task.idempotency_key, task.envelope, *result, completed_at_ms);
      !stored) {
    tunnel_log().error("terminal Station result cache persistence failed action_id={} error={}",
                  action_id, stored.error().message);
    state.pause();
    return denied(task.action, "result_persistence_failed",
                  "The Station paused because it could not safely persist the terminal result.");
  }
  // The cache holds the plain result; the custody form is made only for this delivery. A failure
  // here therefore denies the delivery while the stored result remains.
  auto message = result_message(state, *result, task.custody);
  if (!message) {
    tunnel_log().error("custody result signing failed action_id={} error={}", action_id,
                  message.error().message);
    state.pause();
    return denied(task.action, "custody_result_signing_failed",
                  "The Station paused because it could not bind the result to current custody.");
  }
  return std::move(*message);
}

// Steps up to the provider's answer; a refusal before the provider ran is the final message.
boost::asio::awaitable<core::StationUpMsgV2> run_steps(const ActionTask& task) {
  const auto& state = task.state;
  const auto& intent = task.envelope.action.intent;
  // Admission checked the signature with this connection's key.
  auto chamber = state.runtime->revalidate_action(task.envelope, unix_time_ms());
  // This refusal and the next two come before the dispatch is created, so the provider has not
  // been asked to do anything when they are sent.
  if (!chamber)
    co_return denied(task.action, "action_validation_failed",
                     "The signed action no longer matches local Station policy.");
  // Resolved values go into a separate object. The envelope keeps its tokens and so still matches
  // its hash and signature.
  auto arguments = state.local_data->detokenize_arguments(intent.arguments, intent.passage_id);
  if (!arguments)
    co_return denied(task.action, "local_data_token_invalid",
                     "The action contains a local data token this Passage cannot use.");
  // The policy is asked about the resolved arguments, the same ones the provider receives; with
  // the tokens alone it could not judge real values such as a path.
  if (auto permitted = state.policy->permits_signed_action(
          intent, *arguments, task.envelope.action.approval_grants, unix_time_ms());
      !permitted)
    co_return denied(task.action, "local_policy_denied",
                     "The Station owner policy denied this action.");

  // Taken after the checks, so the reported execution time covers the provider's run and not the
  // validation before it.
  const std::int64_t started_at_ms = unix_time_ms();
  providers::ToolExecutionContext context;
  context.station_id = intent.station_id;
  context.chamber_id = intent.chamber_id;
  context.passage_id = intent.passage_id;
  context.step_id = intent.step_id;
  context.action_id = intent.action_id;
  context.action_hash = task.envelope.action_hash;
  // True only if the egress mode is Standard and the action carries at least one approval grant;
  // Standard without grants gives false.
  context.standard_egress_exact_gate = intent.data_egress == core::DataEgressMode::Standard &&
                                       !task.envelope.action.approval_grants.empty();
  // The arguments are moved away here, after their last use by the policy. The provider also
  // receives the cancellation token itself, which is how await_write can ask a running write to
  // stop.
  auto dispatch = (*chamber)->registry.dispatch_with_context(intent.tool, std::move(*arguments),
                                                            task.cancel, std::move(context));
  const auto limit = deadline_of(intent);
  ProviderResult answer = std::unexpected(ProviderError::Cancelled{});
  if (intent.tool == kWriteTool)
    answer = co_await await_write(std::move(dispatch), task.cancel, limit);
  else
    answer = co_await race_dispatch(std::move(dispatch), task.cancel, limit);
  const std::int64_t completed_at_ms = unix_time_ms();
  const station_state::LocalChamberRuntime& runtime_chamber = **chamber;
  // finish signs, writes to stores and may retain artifacts, so it runs off the executor thread.
  // Capturing by reference works because this coroutine stays suspended, with its locals alive,
  // until finish returns.
  co_return co_await runtime::spawn_blocking([&] {
    return finish(task, runtime_chamber, std::move(answer), started_at_ms, completed_at_ms);
  });
}

}  // namespace

// Several kinds share a code: a disabled tool and a disabled capability both read
// "local_policy_denied". The switch has no default, which lets a compiler warn about a new kind;
// the return after it covers values outside the enumeration.
std::string_view provider_error_code(const ProviderError& error) {
  switch (error.kind()) {
    case ProviderErrorKind::UnknownTool:
      return "unknown_tool";
    case ProviderErrorKind::ToolDisabled:
    case ProviderErrorKind::CapabilityDisabled:
      return "local_policy_denied";
    case ProviderErrorKind::Unavailable:
      return "provider_unavailable";
    case ProviderErrorKind::InvalidConfiguration:
    case ProviderErrorKind::StationDescriptor:
      return "provider_configuration";
    case ProviderErrorKind::InvalidArguments:
      return "invalid_arguments";
    case ProviderErrorKind::Execution:
      return "execution_failed";
    case ProviderErrorKind::Cancelled:
      return "cancelled";
    case ProviderErrorKind::RecoveryUnavailable:
      return "local_recovery_unavailable";
  }
  return "execution_failed";
}

// Returns views of string literals, so they outlive the error. Kinds without a sentence of their
// own, such as Execution or UnknownTool, share the general one.
std::string_view safe_provider_message(const ProviderError& error) {
  switch (error.kind()) {
    case ProviderErrorKind::Unavailable:
      return "The selected local provider is unavailable.";
    case ProviderErrorKind::InvalidArguments:
      return "The signed action arguments do not match the local provider schema.";
    case ProviderErrorKind::Cancelled:
      return "The local action was cancelled.";
    case ProviderErrorKind::RecoveryUnavailable:
      return "The Station could not prepare durable local recovery evidence.";
    default:
      return "The local provider could not complete the action.";
  }
}

// The first matching rule wins. A mutating action with one change is Changed, and a completed
// fs.write with none is NoChange. Another mutating tool that succeeds with no change records
// matches no rule and becomes EffectUnknown, since silence from it proves nothing.
EffectDescription describe_effect(const core::BoundedActionIntent& intent,
                                  std::size_t change_count, const ProviderError* error,
                                  core::ActionOutcome outcome) {
  using Effect = core::EffectReport;
  const bool may_mutate = intent.effect_expectation == core::EffectExpectation::MayMutate;
  // Withheld output counts as completed: the action itself ran to its end, and only its output was
  // kept back.
  const bool completed =
      !error && (std::holds_alternative<core::ActionOutcome::Completed>(outcome.value) ||
                 std::holds_alternative<core::ActionOutcome::CompletedOutputWithheld>(outcome.value));
  if (may_mutate && change_count > 0) return {std::move(outcome), {Effect::Changed{}}};
  if (may_mutate && error && error->kind() == ProviderErrorKind::RecoveryUnavailable)
    return {std::move(outcome), {Effect::NoChange{"pre_mutation_recovery_failed"}}};
  if (may_mutate && intent.tool == kWriteTool && completed)
    return {std::move(outcome), {Effect::NoChange{"file_content_unchanged"}}};
  // Keeps whatever outcome came in, so a read-only action that failed stays Failed. If such an
  // action does bring change records, it contradicts its signed expectation and falls through to
  // the unknown effect.
  if (!may_mutate && change_count == 0)
    return {std::move(outcome), {Effect::NoChange{"read_only_provider"}}};
  // The incoming outcome is dropped here, including the code and message of a provider failure.
  return {{core::ActionOutcome::EffectUnknown{
              "The Station cannot prove a complete side-effect record for this action. It will "
              "not mark the Passage successful or retry automatically."}},
          {Effect::Unknown{"complete_effect_evidence_unavailable"}}};
}

std::expected<core::ActionResult, RunnerError> effect_unknown_result(
    const SharedState& state, const core::ActionEnvelope& envelope, std::int64_t reserved_at_ms) {
  const auto now_ms = unix_time_ms();
  const auto& intent = envelope.action.intent;
  auto body = body_for(envelope);
  body.outcome = {core::ActionOutcome::EffectUnknown{
      "The Station restarted after reserving this action and cannot prove whether its local "
      "side effect completed. It will not retry automatically."}};
  body.output = empty_object();
  body.effect = {core::EffectReport::Unknown{"restart_after_action_reservation"}};
  // The wall clock may have been set back since the reservation. Reserved at 5000 with a present
  // time of 4000, the result completes at 5000, so it does not end before it started.
  const auto completed_at_ms = std::max(now_ms, reserved_at_ms);
  // Names the recovery step and not a provider, because this function runs no provider.
  body.execution = {"station-recovery", 1, reserved_at_ms, completed_at_ms, std::nullopt};
  body.local_data = no_local_data(intent);
  auto result = sign_result(state, std::move(body));
  if (!result) return std::unexpected(RunnerError{result.error().message});
  // A write cut short before its outcome leaves a log that can take no result: it stays
  // unbound, so nothing in it is ever offered for recovery, and this answer (no change records,
  // an unknown effect) is what the owner sees.
  if (intent.tool == kWriteTool && state.recovery_vault) {
    // As in finish, the log is dealt with before the result is stored. An error returns early,
    // leaving the key without a terminal result.
    auto bound = state.recovery_vault->bind_unknown_effect_result(
        intent.action_id, result->result_hash, completed_at_ms);
    if (!bound) return std::unexpected(RunnerError{bound.error().message()});
  }
  if (auto stored = state.terminal_results->insert(intent.idempotency_key, envelope, *result,
                                                   completed_at_ms);
      !stored)
    return std::unexpected(std::move(stored.error()));
  return std::move(*result);
}

std::expected<core::StationUpMsgV2, RunnerError> result_message(
    const SharedState& state, const core::ActionResult& result,
    const std::optional<core::CustodyActionBinding>& custody) {
  // Both forms leave the caller's result intact: the plain message holds its own copy, so one
  // stored result can be wrapped again for a later delivery.
  if (custody) return custody_result_message(state, result, *custody);
  return core::StationUpMsgV2(core::Box<core::ActionResult>(result));
}

// The task is taken by value so that the envelope, state and token live in this coroutine's frame
// for the whole run; run_steps only borrows them.
boost::asio::awaitable<void> run_action(ActionTask task) {
  auto message = co_await run_steps(task);
  {
    // Each lock is held for one erase, they are not nested, and neither is held across a co_await.
    // The in-flight entry goes only after run_steps has returned, when a successful result is
    // already in the cache, so that key passes from in flight to answered with no gap.
    std::lock_guard lock(task.state.action_cancellations->mutex);
    task.state.action_cancellations->map.erase(task.action.action_id);
  }
  {
    std::lock_guard lock(task.state.in_flight->mutex);
    task.state.in_flight->map.erase(task.idempotency_key);
  }
  // A failed send is only logged. A result that was stored stays in the cache; a denial is not
  // stored by this code.
  if (!co_await task.up.send(std::move(message)))
    tunnel_log().debug("session ended before Station result send action_id={}",
                  task.action.action_id.to_string());
}

}  // namespace tarno::chat_runner::station_requests
