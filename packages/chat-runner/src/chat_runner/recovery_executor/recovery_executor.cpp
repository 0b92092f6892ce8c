/*
 * Turns an authorised command into restored files and a signed result. execute refuses a halted
 * executor or another station's command, then run_reserved reserves the command in the vault
 * before anything is touched, walks the targets in the command's order through execute_target,
 * signs the collected outcomes and stores them before returning them. The targets share one
 * RecoveryRun, so the first one that is not restored blocks those after it. A target's failure is
 * an outcome inside the signed result and leaves the executor serving; an error of the run itself
 * sets the halted flag, which nothing here clears.
 */
#include "chat_runner/recovery_executor/recovery_executor.hpp"

#include <algorithm>
#include <ostream>

#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/tools/restore_preimage.hpp"

namespace tarno::chat_runner::recovery_executor {
namespace {

using core::RecoveryEntryStatus;

// Tells a lapsed command from other domain errors, so that execute_target can report
// authorization_expired instead of a more general reason.
bool is_expiry(const core::DomainError& error) {
  return error.kind() == core::DomainErrorKind::RecoveryCommandExpired;
}

core::RecoveryEntryOutcome failed(const core::RecoveryChangeBinding& target, std::string reason) {
  return {target, RecoveryEntryStatus::Failed, std::nullopt, std::move(reason)};
}

}  // namespace

std::string RecoveryExecutorError::message() const {
  // One overload per alternative of the variant: a new alternative without its text here does not
  // compile.
  struct Describe {
    std::string operator()(const StationMismatch&) const {
      return "recovery command is for another Station";
    }
    std::string operator()(const Halted&) const { return "recovery executor is halted"; }
    std::string operator()(const ReservationUnfinished&) const {
      return "recovery command was reserved by a run that did not finish";
    }
    std::string operator()(const Vault& v) const {
      return "recovery vault failed: " + v.error.message();
    }
    std::string operator()(const Domain& d) const {
      return "recovery result failed: " + d.error.message();
    }
  };
  return std::visit(Describe{}, value_);
}

std::ostream& operator<<(std::ostream& out, const RecoveryExecutorError& error) {
  return out << error.message();
}

RecoveryExecutor::RecoveryExecutor(core::StationId station_id,
                                   std::map<core::ChamberId, tools::Workspace> workspaces,
                                   std::shared_ptr<const recovery::LocalRecoveryVault> vault,
                                   std::shared_ptr<const StationDeviceIdentity> identity,
                                   Clock clock)
    : station_id_(std::move(station_id)),
      workspaces_(std::move(workspaces)),
      vault_(std::move(vault)),
      identity_(std::move(identity)),
      clock_(std::move(clock)) {}

std::shared_ptr<RecoveryExecutor> RecoveryExecutor::create(
    core::StationId station_id, std::map<core::ChamberId, tools::Workspace> workspaces,
    std::shared_ptr<const recovery::LocalRecoveryVault> vault,
    std::shared_ptr<const StationDeviceIdentity> identity, Clock clock) {
  return std::make_shared<RecoveryExecutor>(std::move(station_id), std::move(workspaces),
                                            std::move(vault), std::move(identity),
                                            std::move(clock));
}

RecoveryExecutorError RecoveryExecutor::halt(RecoveryExecutorError error) {
  // The release pairs with the acquire in halted(). A call already past the check in execute
  // carries on; only later calls are refused.
  halted_.store(true, std::memory_order_release);
  return error;
}

std::expected<core::SignedRecoveryResult, RecoveryExecutorError> RecoveryExecutor::execute(
    const core::AuthorizedRecoveryCommand& command) {
  // These two refusals come before the reservation, so they use nothing up, and a command for
  // another station does not halt this executor.
  if (halted()) return std::unexpected(RecoveryExecutorError::Halted{});
  const auto& body = command.command();
  if (body.station_id != station_id_)
    return std::unexpected(RecoveryExecutorError::StationMismatch{});
  // Read outside the try: a clock that throws here reaches the caller and halts nothing, because
  // no reservation exists yet.
  const auto started = clock_();

  // From the reservation on, anything that throws leaves a reservation without a result: the
  // run's effect is unknown, as after a crash.
  try {
    return run_reserved(command, started);
  } catch (...) {
    return std::unexpected(halt(RecoveryExecutorError::ReservationUnfinished{}));
  }
}

std::expected<core::SignedRecoveryResult, RecoveryExecutorError> RecoveryExecutor::run_reserved(
    const core::AuthorizedRecoveryCommand& command, std::int64_t started) {
  const auto& body = command.command();
  // The reservation picks one of three paths: a stored result to hand back, an earlier run that
  // never finished, or a fresh run. A vault error halts as well.
  auto state = vault_->reserve_recovery_command(command, started);
  if (!state) return std::unexpected(halt(RecoveryExecutorError::Vault{std::move(state.error())}));
  if (auto* completed = std::get_if<recovery::RecoveryReservationState::Completed>(&state->value)) {
    const core::SigningKeyMetadata own_key{identity_->key_id(), core::SignatureAlgorithm::Ed25519,
                                           identity_->public_key()};
    // A stored result must verify for this command under this device's own key before it is handed
    // back; otherwise the executor halts and the result is withheld.
    if (auto verified = completed->result.verify_for_command(command, own_key); !verified)
      return std::unexpected(halt(RecoveryExecutorError::Domain{std::move(verified.error())}));
    return std::move(completed->result);
  }
  if (std::holds_alternative<recovery::RecoveryReservationState::Unfinished>(state->value))
    return std::unexpected(halt(RecoveryExecutorError::ReservationUnfinished{}));

  RecoveryRun run;
  core::RecoveryResultBody result;
  result.command_id = body.command_id;
  result.command_hash = command.command_hash();
  result.station_id = station_id_;
  result.passage_id = body.passage_id;
  result.started_at_ms = started;
  // One outcome is recorded per target, blocked ones included, so the result has as many outcomes
  // as the command has targets.
  for (const auto& target : body.targets)
    result.outcomes.push_back(execute_target(command, target, run));
  // A clock that stepped back must not end the run before it began.
  result.completed_at_ms = std::max(started, clock_());

  // The signature is made over bytes taken from the finished body, so every field must be set
  // before this step, and the body is moved away only after it.
  auto bytes = core::SignedRecoveryResult::signing_bytes_for(result);
  if (!bytes) return std::unexpected(halt(RecoveryExecutorError::Domain{std::move(bytes.error())}));
  auto signed_result = core::SignedRecoveryResult::make(std::move(result), identity_->sign(*bytes));
  if (!signed_result)
    return std::unexpected(halt(RecoveryExecutorError::Domain{std::move(signed_result.error())}));
  // Stored before it is returned, so that a repeated delivery finds it. If storing fails, the
  // caller gets the vault error instead of the result, although files may already have changed.
  if (auto stored = vault_->complete_recovery_command(command, *signed_result); !stored)
    return std::unexpected(halt(RecoveryExecutorError::Vault{std::move(stored.error())}));
  return std::move(*signed_result);
}

core::RecoveryEntryOutcome RecoveryExecutor::execute_target(
    const core::AuthorizedRecoveryCommand& command, const core::RecoveryChangeBinding& target,
    RecoveryRun& run) const {
  if (run.blocked) return failed(target, "blocked_by_newer_recovery_failure");
  // Every other outcome but a restore blocks the older targets.
  run.blocked = true;
  if (target.operation == core::RecoveryOperation::Compensate)
    return failed(target, "compensation_unsupported");
  const auto workspace = workspaces_.find(target.chamber_id);
  if (workspace == workspaces_.end()) return failed(target, "chamber_unavailable");

  // The time is read afresh for each target, so a command can lapse in the middle of a run: that
  // target reports authorization_expired and the ones after it are blocked.
  auto bound = vault_->load_preimage_for_target(command, target.journal_entry_id, clock_());
  if (!bound) {
    const auto* domain = bound.error().get_if<recovery::RecoveryVaultError::Domain>();
    return failed(target, domain != nullptr && is_expiry(domain->error)
                              ? "authorization_expired"
                              : "recovery_binding_failed");
  }
  // Passed to restore_bound_preimage as the check at the point of change. Its first success is
  // remembered in the run, so a command that lapses afterwards no longer fails this check for
  // later targets. A failure is not remembered as a pass.
  const auto recheck = [&]() -> std::expected<void, tools::RecoveryApplyError> {
    if (run.authorised_once) return {};
    if (auto current = command.ensure_current(clock_()); !current)
      return std::unexpected(tools::RecoveryApplyError(std::move(current.error())));
    run.authorised_once = true;
    return {};
  };
  auto restored = workspace->second.restore_bound_preimage(*bound, recheck);
  if (!restored) {
    const auto& error = restored.error();
    // The domain error is the kind recheck produces, hence the authorization reasons; binding
    // errors and the remaining ones get their own codes below.
    if (const auto* domain = error.get_if<tools::RecoveryApplyError::Domain>())
      return failed(target,
                    is_expiry(domain->error) ? "authorization_expired" : "authorization_invalid");
    if (error.is<tools::RecoveryApplyError::Binding>())
      return failed(target, "recovery_binding_failed");
    return failed(target, "recovery_io_failed");
  }
  // A conflict keeps the reason code of the restore step and is not counted as Failed, yet
  // run.blocked stays true, so it stops the later targets too.
  if (const auto* conflict = std::get_if<tools::RestoreOutcome::Conflict>(&restored->value))
    return {target, RecoveryEntryStatus::Conflict, std::nullopt, conflict->reason_code};
  // Only this path lifts the block. With targets A, B and C where B conflicts, A is Restored, B is
  // Conflict and C fails with blocked_by_newer_recovery_failure.
  run.blocked = false;
  return {target, RecoveryEntryStatus::Restored,
          std::get<tools::RestoreOutcome::Restored>(restored->value).evidence_hash,
          "restored_exact_preimage"};
}

}  // namespace tarno::chat_runner::recovery_executor
