#pragma once

// The one owner of this process's Station runtime: it starts the runtime on its own thread
// ("tarno-station"), stops and joins it, and publishes the Station's state on a watch channel
// that the settings view and the headless managed service follow.
//
// Each whole operation belongs to the signed-in session current when it is called (call it on
// the UI thread, where sessions begin and end). Once that session has ended it does nothing
// more: its service calls are refused, it stores and publishes nothing, and it never starts a
// runtime, so one account's Station cannot run for the next.
//
// Lock order: the lifecycle lock (held across awaits by every operation that starts or stops
// the runtime, except shutdown_and_join) before the runtime slot's mutex (field moves only)
// before the status channel's lock. Nothing is published with the slot's mutex held.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/runner_error.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/watch.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/native_service.hpp"
#include "station/runner/pairing.hpp"
#include "station/runner/reviewed_chambers.hpp"
#include "station/service_calls.hpp"
#include "station/supervisor/owner_reviews.hpp"
#include "station/supervisor/runtime_executor.hpp"
#include "station/supervisor/station_status.hpp"
#include "station/supervisor/supervisor_hooks.hpp"

namespace tarno::station {

struct SupervisorShared;

// A cheap handle: copies share one supervisor.
class StationSupervisor {
 public:
  // The desktop's supervisor: the real runtime, asking the owner through `reviews`.
  static StationSupervisor desktop(std::shared_ptr<const OwnerReviews> reviews);
  // The headless managed service's: every review refused, a failed runtime reported without
  // its error text.
  static StationSupervisor for_managed_service();
  StationSupervisor(std::shared_ptr<StationRuntimeExecutor> executor,
                    std::shared_ptr<const OwnerReviews> reviews, bool managed,
                    SupervisorHooks hooks);

  // --- Status
  StationStatus status() const;
  // Sees the latest value first, then is woken by every later publish.
  runtime::WatchReceiver<StationStatus> subscribe() const;
  void publish(StationStatus status) const;
  // NeedsAttention with the error's text and the running owner's id, if any.
  void report_error(const chat_runner::RunnerError& error) const;
  // Begins a new signed-in session: the supervisor is startable again after shutdown_and_join,
  // and operations of earlier sessions stay inert.
  void clear_shutting_down() const;

  // Held by every operation that starts or stops the runtime.
  runtime::AsyncLock& lifecycle() const;

  // --- Primitives; the caller holds the lifecycle lock.
  // Stops what runs, then runs `config` for `owner_user_id`; the published On status.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>> start_locked(
      std::string owner_user_id, chat_runner::RunnerConfig config) const;
  // Refuses pending reviews, cancels the runtime and joins its thread off this thread. The
  // Station thread itself publishes Off as it ends.
  boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>> stop_locked() const;

  // --- Whole operations
  // Ends the current session and marks the supervisor as shutting down (every later start fails
  // until clear_shutting_down), cancels the runtime and joins its thread on this thread. Takes
  // no lifecycle lock, so it can run while an operation holds it; the operations in flight stop
  // at their next step.
  std::expected<void, chat_runner::RunnerError> shutdown_and_join() const;
  // After a failed hand-over to the managed background service: brings the in-app Station
  // back when it is enabled for this app. The caller holds the lifecycle lock.
  boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>>
  restart_after_service_failure(StationServiceCalls& session, LocalConfig config,
                                std::filesystem::path config_folder) const;
  // The managed service's run: holds the lifecycle lock, starts, and waits for `shutdown`; a
  // runtime that ends first is an error.
  boost::asio::awaitable<std::expected<void, chat_runner::RunnerError>>
  run_headless_until_cancelled(std::string owner_user_id, chat_runner::RunnerConfig config,
                               runtime::CancellationToken shutdown) const;

  // Brings back a Station the owner enabled, or publishes why it stays off.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>> resume_if_enabled(
      StationServiceCalls& session) const;
  // Checks the owner's reviewed setup, stores it and starts the Station. The checks run
  // before the lifecycle lock is taken and change nothing.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>> activate(
      StationServiceCalls& session, std::string name, std::vector<ReviewedChamber> chambers,
      std::vector<std::string> shared_user_ids, LocalAvailability availability,
      LocalSharingMode sharing_mode) const;

  // Pauses this computer as a Station: stops the runtime and stores `enabled` false, keeping
  // the rest; the published Off. Refused while the background service owns the Station.
  Outcome<StationStatus> deactivate() const;
  // Hands the Station over to the managed background service. A failure stores the current
  // configuration again (or, once the service may have seen the new one, a rollback with a
  // higher revision) and brings the in-app Station back.
  Outcome<managed_service::ManagedServiceSnapshot> install_managed_service(
      StationServiceCalls& session) const;
  // Stops the in-app runtime, if any, and establishes the background service again.
  Outcome<managed_service::ManagedServiceSnapshot> repair_managed_service(
      StationServiceCalls& session) const;
  // Takes the Station back from the background service and runs it in the app again.
  Outcome<managed_service::ManagedServiceSnapshot> remove_managed_service(
      StationServiceCalls& session) const;
  // The background service's state; the in-app runtime is not touched.
  Outcome<managed_service::ManagedServiceSnapshot> managed_service_status(
      StationServiceCalls& session) const;
  // The signed-in account's user id when `config` is handed to the background service and
  // owned by that account. Takes no lock: its callers hold the lifecycle lock.
  Outcome<std::string> verify_managed_service_owner(StationServiceCalls& session,
                                                    LocalConfig config) const;

  const std::shared_ptr<SupervisorShared>& shared() const { return shared_; }

  // The per-user configuration folder the supervisor reads and writes; none without one.
  std::optional<std::filesystem::path> config_folder() const;
  // For a configuration file that cannot be read: stops the in-app runtime and moves the file
  // aside (renamed in its folder, never deleted) so that a new setup can start; the file's new
  // path. A file that reads is left alone.
  boost::asio::awaitable<std::expected<std::filesystem::path, chat_runner::RunnerError>>
  move_config_aside() const;

  // Stores a pairing the owner confirmed with the service as this computer's new registration
  // (disabled, unreviewed, without Chambers), then resumes as resume_if_enabled does, both
  // under the lifecycle lock so no other operation writes the configuration meanwhile.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>>
  install_pairing_and_resume(StationServiceCalls& session, std::string owner_user_id,
                             std::string pairing_id, std::string human_code,
                             IntendedStation intended) const;

 private:
  std::uint64_t current_session() const;

  // The operations' bodies, for the session they were called in. Each public operation runs its
  // body on a copy of this handle, so the operation may outlive the handle it was called on.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>> resume_in_session(
      std::uint64_t session_id, StationServiceCalls& session) const;
  // After the lock: whether and how the stored configuration runs.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>> resume_locked(
      std::uint64_t session_id, StationServiceCalls& session) const;
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>>
  activate_in_session(std::uint64_t session_id, StationServiceCalls& session, std::string name,
                      std::vector<ReviewedChamber> chambers,
                      std::vector<std::string> shared_user_ids, LocalAvailability availability,
                      LocalSharingMode sharing_mode) const;
  // After the lock: the rest of activation.
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>> activate_locked(
      std::uint64_t session_id, StationServiceCalls& session, std::string name,
      std::vector<ReviewedChamber> chambers, std::vector<std::string> shared_user_ids,
      LocalAvailability availability, LocalSharingMode sharing_mode,
      std::vector<std::string> summary) const;
  Outcome<StationStatus> deactivate_in_session(std::uint64_t session_id) const;
  Outcome<managed_service::ManagedServiceSnapshot> install_managed_service_in_session(
      std::uint64_t session_id, StationServiceCalls& session) const;
  Outcome<managed_service::ManagedServiceSnapshot> repair_managed_service_in_session(
      std::uint64_t session_id, StationServiceCalls& session) const;
  Outcome<managed_service::ManagedServiceSnapshot> remove_managed_service_in_session(
      std::uint64_t session_id, StationServiceCalls& session) const;
  Outcome<managed_service::ManagedServiceSnapshot> managed_service_status_in_session(
      std::uint64_t session_id, StationServiceCalls& session) const;
  boost::asio::awaitable<std::expected<std::filesystem::path, chat_runner::RunnerError>>
  move_config_aside_in_session(std::uint64_t session_id) const;
  boost::asio::awaitable<std::expected<StationStatus, chat_runner::RunnerError>>
  install_pairing_in_session(std::uint64_t session_id, StationServiceCalls& session,
                             std::string owner_user_id, std::string pairing_id,
                             std::string human_code, IntendedStation intended) const;

  std::shared_ptr<SupervisorShared> shared_;
};

// The desktop's process-wide supervisor, made on first use with the reviews installed by then.
StationSupervisor station_supervisor();
// The desktop shell's review broker; takes effect only before the first station_supervisor().
// False when the supervisor exists already.
bool install_desktop_owner_reviews(std::shared_ptr<const OwnerReviews> reviews);

}  // namespace tarno::station
