/*
 * Runs the Station runtime on a thread of its own and turns each start, stop and shutdown into
 * status updates. The runtime slot, guarded by slot_mutex, holds the token, thread, owner,
 * generation and session that these operations share. A start stops what ran before, records a new
 * token, spawns run_station_thread and stores its handle; a stop takes token and thread out of the
 * slot, cancels and joins. start_locked and stop_locked need the lifecycle lock, while
 * shutdown_and_join takes just the slot's mutex and may cut into a start between any two of its
 * steps.
 */
#include "station/supervisor/station_supervisor.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <system_error>
#include <variant>

#include "runtime/blocking.hpp"
#include "station/error_chain.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {
namespace {

using chat_runner::RunnerConfig;

// Returned by the two early checks of start_locked; a start cut off after publishing Starting
// fails with a different sentence.
constexpr const char* kShuttingDown = "authenticated Station lifecycle is shutting down";

StationStatus stopping(std::optional<std::string> owner_user_id) {
  return StationStatus{std::move(owner_user_id), std::nullopt, StationState::Stopping};
}

// Joins and tells whether the thread panicked. A thread that cannot be joined (it is the
// calling one) is let go rather than destroyed joinable.
bool join_station_thread(StationThread& station) {
  try {
    station.thread.join();
  } catch (...) {
    station.thread.detach();
    throw;
  }
  // Read after the join, which guarantees that the thread's own store to the flag is visible here.
  return station.panicked->load();
}

// A start may run a runtime: the supervisor is not shutting down, and the operation holding the
// lifecycle lock (if it holds it for a session) still belongs to the current session.
bool startable_locked(const SupervisorShared& shared) {
  // The caller holds slot_mutex. Without a lock_holder, as run_headless_until_cancelled records
  // none, the shutdown flag alone decides.
  if (shared.shutting_down.load(std::memory_order_acquire)) return false;
  return !shared.slot.lock_holder || session_live_locked(shared, *shared.slot.lock_holder);
}

// The answer can be outdated as soon as the mutex is released, so start_locked asks again under
// the lock in which it records the token.
bool startable(SupervisorShared& shared) {
  std::lock_guard lock(shared.slot_mutex);
  return startable_locked(shared);
}

// Opens the gate on every way out of a start, once its thread exists.
struct GateRelease {
  // open() may run twice: start_locked also opens the gate by hand before it joins a thread it has
  // to give up.
  std::shared_ptr<StartGate> gate;
  ~GateRelease() { gate->open(); }
};

}  // namespace

SupervisorShared::SupervisorShared(std::shared_ptr<StationRuntimeExecutor> executor,
                                   std::shared_ptr<const OwnerReviews> reviews, bool managed,
                                   SupervisorHooks hooks)
    : executor(std::move(executor)),
      reviews(std::move(reviews)),
      status(runtime::make_watch(StationStatus{}).first),
      managed(managed),
      hooks(std::move(hooks)) {}

// Cancels before joining, or the join would wait for a runtime that nobody told to stop. The
// Station thread holds just a weak pointer, which no longer locks at this point, so it ends
// without publishing.
SupervisorShared::~SupervisorShared() {
  std::optional<runtime::CancellationToken> token;
  std::optional<StationThread> thread;
  {
    std::lock_guard lock(slot_mutex);
    token = std::move(slot.token);
    thread = std::move(slot.thread);
  }
  if (token) token->cancel();
  if (!thread || !thread->thread.joinable()) return;
  // The last handle may be dropped by the Station thread itself as it ends.
  if (thread->thread.get_id() == std::this_thread::get_id())
    thread->thread.detach();
  else
    thread->thread.join();
}

void SupervisorShared::publish(StationStatus value) const {
  // The watch is updated first, so a hook that reads the status back finds this value there.
  status.send(value);
  if (hooks.published) hooks.published(value);
}

StationSupervisor::StationSupervisor(std::shared_ptr<StationRuntimeExecutor> executor,
                                     std::shared_ptr<const OwnerReviews> reviews, bool managed,
                                     SupervisorHooks hooks)
    : shared_(std::make_shared<SupervisorShared>(std::move(executor), std::move(reviews), managed,
                                                 std::move(hooks))) {}

StationSupervisor StationSupervisor::desktop(std::shared_ptr<const OwnerReviews> reviews) {
  // approvals() has to be read before `reviews` is moved into the supervisor below.
  auto executor = std::make_shared<ProductionStationRuntime>(reviews->approvals());
  return StationSupervisor(std::move(executor), std::move(reviews), false,
                           SupervisorHooks::production());
}

StationSupervisor StationSupervisor::for_managed_service() {
  auto reviews = refusing_owner_reviews();
  auto executor = std::make_shared<ProductionStationRuntime>(reviews->approvals());
  return StationSupervisor(std::move(executor), std::move(reviews), true,
                           SupervisorHooks::production());
}

StationStatus StationSupervisor::status() const {
  return shared_->status.borrow();
}

runtime::WatchReceiver<StationStatus> StationSupervisor::subscribe() const {
  return shared_->status.subscribe();
}

void StationSupervisor::publish(StationStatus status) const {
  shared_->publish(std::move(status));
}

void StationSupervisor::report_error(const RunnerError& error) const {
  std::optional<std::string> owner;
  {
    std::lock_guard lock(shared_->slot_mutex);
    // Copied out so that the publish happens without the mutex. After a stop the slot has no
    // owner, and the error is then reported without one.
    owner = shared_->slot.owner_user_id;
  }
  publish(StationStatus{std::move(owner), error.message, StationState::NeedsAttention});
}

void StationSupervisor::clear_shutting_down() const {
  runtime::CancellationToken ended;
  {
    std::lock_guard lock(shared_->slot_mutex);
    // Number, end token and flag change under one lock, so no start sees the flag cleared while
    // the old session still counts as current. Going from session 4 to 5, an operation called in 4
    // keeps the 4 and is refused.
    ++shared_->slot.session;
    ended = std::exchange(shared_->slot.session_end, runtime::CancellationToken());
    shared_->shutting_down.store(false, std::memory_order_release);
  }
  ended.cancel();  // the session before, had it not ended yet
}

std::uint64_t StationSupervisor::current_session() const {
  std::lock_guard lock(shared_->slot_mutex);
  return shared_->slot.session;
}

boost::asio::awaitable<std::expected<LifecycleHold, RunnerError>> hold_lifecycle(
    std::shared_ptr<SupervisorShared> shared, std::uint64_t session) {
  auto guard = co_await shared->lifecycle.lock();
  {
    // On refusal `guard` goes out of scope and frees the lifecycle lock for the next waiter.
    std::lock_guard lock(shared->slot_mutex);
    // Waiting may have outlasted the session: the operation is then over before it began.
    if (!session_live_locked(*shared, session)) co_return fail(kSessionEnded);
    // Tells startable_locked whose session a start under this lock belongs to.
    shared->slot.lock_holder = session;
  }
  co_return LifecycleHold(std::move(guard), std::move(shared));
}

// Holds just for the moment of the call: the session may end as soon as the mutex is released, so
// ask again after each suspension.
std::expected<void, RunnerError> still_live(SupervisorShared& shared, std::uint64_t session) {
  std::lock_guard lock(shared.slot_mutex);
  if (!session_live_locked(shared, session)) return fail(kSessionEnded);
  return {};
}

runtime::AsyncLock& StationSupervisor::lifecycle() const {
  return shared_->lifecycle;
}

boost::asio::awaitable<std::expected<StationStatus, RunnerError>> StationSupervisor::start_locked(
    std::string owner_user_id, RunnerConfig config) const {
  const auto shared = shared_;
  // Asked before stopping anything, so a refused start leaves a running Station alone. It is asked
  // again below because stop_locked may suspend, and a shutdown can come in meanwhile.
  if (!startable(*shared)) co_return fail(kShuttingDown);
  if (auto stopped = co_await stop_locked(); !stopped) co_return std::unexpected(stopped.error());
  if (!startable(*shared)) co_return fail(kShuttingDown);
  shared->publish(StationStatus{owner_user_id, std::nullopt, StationState::Starting});

  runtime::CancellationToken token;
  std::uint64_t generation = 0;
  bool recorded = false;
  {
    // Checked and recorded at once: a shutdown (or a new session) after this point finds the
    // token in the slot; one before it keeps the runtime from starting at all.
    std::lock_guard lock(shared->slot_mutex);
    if (startable_locked(*shared)) {
      // Makes threads of earlier starts stale: once this start is 7, the thread of start 6 finds a
      // different number in the slot and publishes nothing.
      generation = ++shared->slot.generation;
      shared->slot.owner_user_id = owner_user_id;
      shared->slot.token = token;
      recorded = true;
    }
  }
  if (!recorded) {
    // No thread exists yet to publish an end, so Off has to replace the Starting sent above.
    shared->publish(StationStatus{});
    co_return fail("authenticated Station lifecycle shut down while starting");
  }
  // Keeps the thread from publishing its end before On is out. Without it, a runtime that fails at
  // once could send NeedsAttention and then be covered by On. The runtime itself does not wait for
  // the gate.
  auto gate = std::make_shared<StartGate>();
  auto panicked = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  try {
    // The thread gets a weak pointer, so a running Station does not keep the supervisor alive and
    // its destructor can still stop the thread.
    thread = std::thread(run_station_thread, std::weak_ptr<SupervisorShared>(shared),
                         shared->executor, generation, std::optional<std::string>(owner_user_id),
                         std::move(config), token, gate, panicked);
  } catch (const std::system_error& error) {
    co_return std::unexpected(with_cause("spawn Station thread", error.what()));
  }
  // From here to the end there is no suspension, so the gate always opens.
  GateRelease release{gate};
  {
    std::lock_guard lock(shared->slot_mutex);
    // Assigning over a joinable std::thread would terminate the process.
    if (shared->slot.thread && shared->slot.thread->thread.joinable())
      shared->slot.thread->thread.detach();
    shared->slot.thread = StationThread{std::move(thread), panicked};
  }
  // A shutdown since the token was recorded may have found the token but no thread to join. The
  // thread is in the slot now, so this start has to join it.
  if (!startable(*shared)) {
    // The joins below would otherwise wait for a thread that is itself waiting at the gate.
    gate->open();
    if (shared->shutting_down.load(std::memory_order_acquire)) {
      if (auto shut = shutdown_and_join(); !shut) co_return std::unexpected(shut.error());
    } else if (auto stopped = co_await stop_locked(); !stopped) {
      // The session this start belonged to ended and a new one began: stopping this runtime
      // must not end the new session too.
      co_return std::unexpected(stopped.error());
    }
    co_return fail("authenticated Station lifecycle shut down while starting");
  }
  std::optional<std::string> owner;
  {
    std::lock_guard lock(shared->slot_mutex);
    owner = shared->slot.owner_user_id;
  }
  StationStatus on{std::move(owner), std::string(kStationOnMessage), StationState::On};
  // Sent while the gate is still closed; `release` opens it as the coroutine returns.
  shared->publish(on);
  co_return on;
}

boost::asio::awaitable<std::expected<void, RunnerError>> StationSupervisor::stop_locked() const {
  const auto shared = shared_;
  // Comes first, as a runtime waiting for the owner's answer could hold up the join.
  shared->reviews->cancel_pending();
  std::optional<runtime::CancellationToken> token;
  std::optional<StationThread> thread;
  std::optional<std::string> owner;
  {
    std::lock_guard lock(shared->slot_mutex);
    // Taken out under one lock, so of a stop and a concurrent shutdown just one gets the thread
    // and joins it. A runtime that ended by itself is still in the slot and is joined here too.
    token = std::exchange(shared->slot.token, std::nullopt);
    thread = std::exchange(shared->slot.thread, std::nullopt);
    owner = std::exchange(shared->slot.owner_user_id, std::nullopt);
  }
  if (!token && !thread) co_return std::expected<void, RunnerError>{};
  // Sent before the cancel, so that the thread's own Off comes after Stopping and is not covered
  // by it.
  shared->publish(stopping(std::move(owner)));
  if (token) token->cancel();
  if (!thread) co_return std::expected<void, RunnerError>{};
  // Named apart from the co_await: g++ 12 destroys a temporary inside it twice.
  auto join = [joined = std::move(*thread)]() mutable { return join_station_thread(joined); };
  bool panicked = false;
  try {
    // The join waits for the runtime to wind down, so it runs on a blocking worker and leaves the
    // awaiting thread free.
    panicked = co_await runtime::spawn_blocking(std::move(join));
  } catch (const std::exception& error) {
    co_return std::unexpected(with_cause("join Station thread task", error.what()));
  }
  if (panicked) co_return fail("Station thread panicked");
  co_return std::expected<void, RunnerError>{};
}

std::expected<void, RunnerError> StationSupervisor::shutdown_and_join() const {
  const auto& shared = shared_;
  runtime::CancellationToken session_end;
  {
    std::lock_guard lock(shared->slot_mutex);
    shared->shutting_down.store(true, std::memory_order_release);
    session_end = shared->slot.session_end;
  }
  // The session's calls in flight end now, so that nothing of it holds the lifecycle lock
  // waiting for an answer.
  session_end.cancel();
  shared->reviews->cancel_pending();
  std::optional<runtime::CancellationToken> running;
  std::optional<std::string> running_owner;
  {
    std::lock_guard lock(shared->slot_mutex);
    // Copied, not taken: the slot is emptied in a separate step below.
    running = shared->slot.token;
    running_owner = shared->slot.owner_user_id;
  }
  if (running) {
    running->cancel();
    shared->publish(stopping(std::move(running_owner)));
  }
  std::optional<runtime::CancellationToken> token;
  std::optional<StationThread> thread;
  std::optional<std::string> owner;
  {
    std::lock_guard lock(shared->slot_mutex);
    token = std::exchange(shared->slot.token, std::nullopt);
    thread = std::exchange(shared->slot.thread, std::nullopt);
    owner = std::exchange(shared->slot.owner_user_id, std::nullopt);
  }
  // Both are empty when nothing ran or when a concurrent stop_locked took them first; that stop
  // then does the join.
  if (!token && !thread) return {};
  shared->publish(stopping(std::move(owner)));
  if (token) token->cancel();
  // A start has recorded its token but not yet stored its thread. It sees the shutdown flag at its
  // last check and joins the thread itself.
  if (!thread) {
    shared->publish(StationStatus{});
    return {};
  }
  bool panicked = false;
  try {
    // Must run without slot_mutex, which the Station thread takes to compare generations before it
    // ends.
    panicked = join_station_thread(*thread);
  } catch (const std::system_error& error) {
    return std::unexpected(with_cause("join Station thread", error.what()));
  }
  if (panicked) return fail("Station thread panicked during identity shutdown");
  // Sent again after the join, since the thread's own Off may have been followed by the Stopping
  // above.
  shared->publish(StationStatus{});
  return {};
}

boost::asio::awaitable<std::expected<void, RunnerError>>
StationSupervisor::restart_after_service_failure(StationServiceCalls& session, LocalConfig config,
                                                 std::filesystem::path config_folder) const {
  // With no owner, a disabled Station or one set to the managed service there is nothing to bring
  // back, which counts as success.
  if (!config.owner_user_id) co_return std::expected<void, RunnerError>{};
  if (!config.enabled ||
      std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value))
    co_return std::expected<void, RunnerError>{};
  // Copied because `config` is moved away in the call that also needs the owner.
  const auto owner = *config.owner_user_id;
  auto prepared =
      co_await shared_->hooks.prepare(std::move(config), session, std::move(config_folder), owner);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto started = co_await start_locked(owner, std::move(*prepared));
  if (!started) co_return std::unexpected(std::move(started.error()));
  co_return std::expected<void, RunnerError>{};
}

boost::asio::awaitable<std::expected<void, RunnerError>>
StationSupervisor::run_headless_until_cancelled(std::string owner_user_id, RunnerConfig config,
                                                runtime::CancellationToken shutdown) const {
  using namespace boost::asio::experimental::awaitable_operators;
  // Kept until the coroutine returns, so other operations that need the lifecycle lock wait for
  // the whole run.
  auto held = co_await shared_->lifecycle.lock();
  auto receiver = subscribe();
  auto started = co_await start_locked(std::move(owner_user_id), std::move(config));
  if (!started) co_return std::unexpected(std::move(started.error()));
  // Starts out as success and stays so when `shutdown` ends the loop.
  std::expected<void, RunnerError> outcome;
  while (true) {
    const auto latest = receiver.borrow_and_update();
    // Off means the runtime's token was cancelled from elsewhere, for instance by
    // shutdown_and_join; a runtime that ends by itself gives NeedsAttention.
    if (latest.state == StationState::Off) {
      outcome = fail("managed Station runtime exited before shutdown");
      break;
    }
    if (latest.state == StationState::NeedsAttention) {
      outcome =
          std::unexpected(with_cause("managed Station runtime failed",
                                     latest.message.value_or("runtime exited with no detail")));
      break;
    }
    // Yields monostate when the token wins and changed()'s bool when the status does. Starting, On
    // and Stopping just lead back to this wait.
    auto woke = co_await (shutdown.cancelled() || receiver.changed());
    if (std::holds_alternative<std::monostate>(woke)) break;  // shutdown came first
    if (!std::get<bool>(woke)) {
      outcome = fail("managed Station status channel closed");
      break;
    }
  }
  // `shutdown` is not the runtime's token, so the runtime is stopped here. This also joins a
  // thread that has already ended.
  auto stopped = co_await stop_locked();
  publish(StationStatus{});
  // A failed stop takes precedence over the outcome of the loop.
  if (!stopped) co_return std::unexpected(std::move(stopped.error()));
  co_return outcome;
}

}  // namespace tarno::station
