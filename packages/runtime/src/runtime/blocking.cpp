#include "runtime/blocking.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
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

asio::awaitable<void> run_blocking(std::move_only_function<void()> work) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&work](auto handler) {
        // Keeps the awaiting task's context running while the work is away.
        auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
        BlockingPool::instance().submit([work = std::move(work), handler = std::move(handler),
                                         guard = std::move(guard)]() mutable {
          work();
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, std::move(handler));
        });
      },
      asio::use_awaitable);
}

}  // namespace tarno::runtime::detail
