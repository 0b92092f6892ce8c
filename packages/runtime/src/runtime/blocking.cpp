#include "runtime/blocking.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/execute.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tarno::runtime::detail {
namespace asio = boost::asio;

namespace {

// Threads are added while work waits and none is idle, up to a cap; an idle thread leaves
// after ten seconds. Never destroyed: threads may still run at process exit.
class BlockingPool {
 public:
  static BlockingPool& instance() {
    static auto* pool = new BlockingPool();
    return *pool;
  }

  BlockingPoolLoad load() {
    std::lock_guard lock(mutex_);
    return {threads_, threads_ - idle_};
  }

  void submit(std::move_only_function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
      wake_.notify_one();
    } else if (threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { run(); }).detach();
    }
  }

 private:
  static constexpr int kMaxThreads = 64;

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (jobs_.empty()) {
        ++idle_;
        const bool woke =
            wake_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  int threads_ = 0;
  int idle_ = 0;
};

}  // namespace

}  // namespace tarno::runtime::detail

namespace tarno::runtime {
BlockingPoolLoad blocking_pool_load() {
  return detail::BlockingPool::instance().load();
}
}  // namespace tarno::runtime

namespace tarno::runtime::detail {

void submit_blocking(std::move_only_function<void()> job) {
  BlockingPool::instance().submit(std::move(job));
}

asio::awaitable<void> run_blocking(std::move_only_function<void()> work,
                                   const std::stop_source* stop) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&work, stop](auto handler) {
        // A cancelled await (a lost race, a passed deadline) asks the work to stop; the handler
        // still runs only when the work has returned. The coroutine clears the slot when it
        // resumes.
        if (auto slot = asio::get_associated_cancellation_slot(handler);
            stop && slot.is_connected())
          slot.assign([source = *stop](asio::cancellation_type) mutable { source.request_stop(); });
        using Handler = decltype(handler);
        using Executor = asio::associated_executor_t<Handler>;
        // Whatever refers to the awaiting task's context goes back to that context and is
        // destroyed there: a copy left on a pool thread could outlive the context, which may
        // be torn down as soon as the handler has run.
        struct Completion {
          Executor executor;
          asio::executor_work_guard<Executor> guard;  // keeps the context running meanwhile
          Handler handler;
          // Held by the pool thread until `execute` has returned: Asio wakes the context's
          // thread after letting go of its queue, so without it the task could resume and end,
          // and its runtime be torn down, while that wake-up still runs here.
          std::mutex handing_over;
        };
        auto executor = asio::get_associated_executor(handler);
        std::unique_ptr<Completion> completion(
            new Completion{executor, asio::make_work_guard(executor), std::move(handler), {}});
        BlockingPool::instance().submit(
            [work = std::move(work), completion = std::move(completion)]() mutable {
              work();
              // `execute` on the executor the completion carries: no executor copy stays here.
              Completion& done = *completion;
              std::lock_guard handing_over(done.handing_over);
              asio::execution::execute(done.executor,
                                       [completion = std::move(completion)]() mutable {
                                         auto finished = std::move(completion);
                                         { std::lock_guard handed_over(finished->handing_over); }
                                         finished->guard.reset();
                                         std::move(finished->handler)();
                                       });
            });
      },
      asio::use_awaitable);
}

}  // namespace tarno::runtime::detail
