#pragma once

// A set of tasks that run concurrently and end together: each task runs on its own strand;
// abort_all cancels the set's token and the operation each task is waiting on (a task stops at
// its next wait); join_next hands back finished tasks one by one. Dropping the set aborts what
// still runs without waiting for it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

#include "runtime/cancellation.hpp"

namespace tarno::runtime {

class TaskSet {
 public:
  // The set's token is a child of `parent`: cancelling the parent cancels it, and abort_all
  // cancels it without touching the parent.
  TaskSet(boost::asio::any_io_executor executor, const CancellationToken& parent);
  explicit TaskSet(boost::asio::any_io_executor executor);
  ~TaskSet();
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  const CancellationToken& token() const { return token_; }

  void spawn(boost::asio::awaitable<void> task);

  // Tasks not yet handed back by join_next, running or finished.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  struct Exit {
    std::exception_ptr error;  // what the task threw; null when it returned
    bool aborted = false;      // it ended by cancellation (operation_aborted)
  };
  // The next finished task; std::nullopt when the set holds none. Can be raced.
  boost::asio::awaitable<std::optional<Exit>> join_next();

  void abort_all();
  // abort_all, then waits until every task has ended.
  boost::asio::awaitable<void> shutdown();

  struct State;

 private:
  boost::asio::any_io_executor executor_;
  CancellationToken token_;
  std::shared_ptr<State> state_;
};

}  // namespace tarno::runtime
