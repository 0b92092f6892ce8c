/*
 * Runs each spawned task on its own strand and collects how it ended. A task's completion handler
 * moves it from running to finished and wakes a joiner; join_next takes the exits in the order the
 * tasks ended. The handlers share ownership of the state, so tasks can still finish after the set
 * is gone. shutdown aborts first, then joins until nothing is left.
 */
#include "runtime/task_set.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <deque>
#include <map>
#include <mutex>

#include "runtime/detail/waiters.hpp"

namespace tarno::runtime {
namespace asio = boost::asio;

namespace {

bool is_abort(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The mutex guards all members. A spawned task is in exactly one of running or finished until it
// is joined, so both being empty means there is nothing to wait for.
struct TaskSet::State {
  struct Running {
    asio::strand<asio::any_io_executor> strand;
    std::shared_ptr<asio::cancellation_signal> signal;
  };
  mutable std::mutex mutex;
  std::map<std::uint64_t, Running> running;
  std::deque<Exit> finished;
  std::uint64_t next_id = 0;
  detail::Waiters waiters{mutex};
};

TaskSet::TaskSet(asio::any_io_executor executor, const CancellationToken& parent)
    : executor_(std::move(executor)), token_(parent.child()), state_(std::make_shared<State>()) {}

TaskSet::TaskSet(asio::any_io_executor executor) : TaskSet(std::move(executor), {}) {}

TaskSet::~TaskSet() {
  abort_all();
}

void TaskSet::spawn(asio::awaitable<void> task) {
  auto strand = asio::make_strand(executor_);
  auto signal = std::make_shared<asio::cancellation_signal>();
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    // Registered before co_spawn: a task that ended first on another thread would find nothing to
    // erase, and its entry would then stay in running and keep join_next waiting.
    state_->running.emplace(id, State::Running{strand, signal});
  }
  asio::co_spawn(strand, std::move(task),
                 asio::bind_cancellation_slot(
                     signal->slot(), [state = state_, id, signal](std::exception_ptr error) {
                       std::lock_guard lock(state->mutex);
                       state->running.erase(id);
                       state->finished.push_back(Exit{error, is_abort(error)});
                       state->waiters.wake_one();
                     }));
}

std::size_t TaskSet::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.size() + state_->finished.size();
}

asio::awaitable<std::optional<TaskSet::Exit>> TaskSet::join_next() {
  // This copy keeps the mutex and queue alive while the coroutine is suspended, even if the set is
  // destroyed.
  auto state = state_;
  std::unique_lock lock(state->mutex);
  if (!state->finished.empty()) co_await detail::Waiters::before_taking(lock);
  while (true) {
    if (!state->finished.empty()) {
      auto exit = std::move(state->finished.front());
      state->finished.pop_front();
      co_return exit;
    }
    if (state->running.empty()) co_return std::nullopt;
    if (!co_await state->waiters.wait(lock)) {
      lock.lock();
      // The wake-up announced an exit this caller will not take, so it is passed on to another
      // joiner.
      state->waiters.wake_one();
      detail::Waiters::throw_aborted();
    }
    // wait returns with the mutex released; the loop checks again because another joiner may have
    // taken the exit.
    lock.lock();
  }
}

void TaskSet::abort_all() {
  token_.cancel();
  std::lock_guard lock(state_->mutex);
  // A cancellation signal is not thread-safe, so each one is emitted on its task's strand, never
  // alongside the task's own steps.
  for (auto& [id, task] : state_->running)
    asio::post(task.strand,
               [signal = task.signal] { signal->emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> TaskSet::shutdown() {
  abort_all();
  // g++ 12 miscompiles co_await inside a loop condition: keep it in the body.
  while (true) {
    auto exit = co_await join_next();
    if (!exit) break;
  }
}

}  // namespace tarno::runtime
