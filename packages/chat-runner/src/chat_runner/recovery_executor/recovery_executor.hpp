#pragma once

// Carries out an owner-approved recovery command: each targeted change, newest first, gets its
// exact pre-image back, and the run ends in a result signed with the Station's device key. A
// command identity runs at most once (the vault's reservation decides); a repeated delivery gets
// the stored result back. After any failure that leaves a run's effect unknown the executor
// halts for good: only a new executor (a restart) serves recovery again.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "chat_runner/recovery/recovery_vault_error.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_command.hpp"
#include "core/recovery/recovery_result.hpp"

namespace tarno::chat_runner {
class StationDeviceIdentity;
namespace recovery {
class LocalRecoveryVault;
}
}  // namespace tarno::chat_runner

namespace tarno::chat_runner::recovery_executor {

class RecoveryExecutorError {
 public:
  struct StationMismatch {
    bool operator==(const StationMismatch&) const = default;
  };
  struct Halted {
    bool operator==(const Halted&) const = default;
  };
  struct ReservationUnfinished {
    bool operator==(const ReservationUnfinished&) const = default;
  };
  struct Vault {
    recovery::RecoveryVaultError error;
    bool operator==(const Vault&) const = default;
  };
  struct Domain {
    core::DomainError error;
    bool operator==(const Domain&) const = default;
  };
  using Variant = std::variant<StationMismatch, Halted, ReservationUnfinished, Vault, Domain>;

  template <class Alternative>
  requires(!std::is_same_v<std::remove_cvref_t<Alternative>, RecoveryExecutorError> &&
           std::is_constructible_v<Variant, Alternative>)
      RecoveryExecutorError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  const Variant& variant() const { return value_; }
  template <class Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value_);
  }
  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value_);
  }
  std::string message() const;
  bool operator==(const RecoveryExecutorError&) const = default;

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& out, const RecoveryExecutorError& error);

// Per-run state of the target steps.
struct RecoveryRun {
  bool blocked = false;          // a target failed: every later one is left alone
  bool authorised_once = false;  // the check at the point of change has passed once
};

// Built once per start of the Station runtime and shared; takes no lock.
class RecoveryExecutor {
 public:
  using Clock = std::function<std::int64_t()>;

  // `workspaces` is a copy: Chambers added later cannot be recovered by this executor.
  static std::shared_ptr<RecoveryExecutor> create(
      core::StationId station_id, std::map<core::ChamberId, tools::Workspace> workspaces,
      std::shared_ptr<const recovery::LocalRecoveryVault> vault,
      std::shared_ptr<const StationDeviceIdentity> identity, Clock clock = unix_time_ms);

  // Synchronous; blocks on file I/O. Any number of calls may run at once.
  std::expected<core::SignedRecoveryResult, RecoveryExecutorError> execute(
      const core::AuthorizedRecoveryCommand& command);
  // One target of a run that `execute` reserved.
  core::RecoveryEntryOutcome execute_target(const core::AuthorizedRecoveryCommand& command,
                                            const core::RecoveryChangeBinding& target,
                                            RecoveryRun& run) const;

  bool halted() const { return halted_.load(std::memory_order_acquire); }

  RecoveryExecutor(core::StationId station_id,
                   std::map<core::ChamberId, tools::Workspace> workspaces,
                   std::shared_ptr<const recovery::LocalRecoveryVault> vault,
                   std::shared_ptr<const StationDeviceIdentity> identity, Clock clock);

 private:
  // Sets halted and passes the error on.
  RecoveryExecutorError halt(RecoveryExecutorError error);
  // `execute` from the reservation on.
  std::expected<core::SignedRecoveryResult, RecoveryExecutorError> run_reserved(
      const core::AuthorizedRecoveryCommand& command, std::int64_t started);

  core::StationId station_id_;
  std::map<core::ChamberId, tools::Workspace> workspaces_;
  std::shared_ptr<const recovery::LocalRecoveryVault> vault_;
  std::shared_ptr<const StationDeviceIdentity> identity_;
  Clock clock_;
  std::atomic<bool> halted_{false};
};

}  // namespace tarno::chat_runner::recovery_executor
