/*
 * Runs one io_context on a set of threads: the work guard keeps them inside run() while idle, and
 * block_on_void starts a coroutine there and blocks the calling thread until it ends.
 */
#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <future>
#include <thread>
#include <vector>

#include "runtime/detail/serial_executor.hpp"

namespace tarno::runtime {
namespace asio = boost::asio;

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>()) {
  // hardware_concurrency may return 0 when the count is unknown; one thread is then used.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  if (threads > 1) detail::mark_run_by_several_threads(impl_->io);
  for (unsigned i = 0; i < threads; ++i)
    impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

Runtime::~Runtime() {
  impl_->work.reset();
  // Handlers still queued are not run. The joins must follow, since destroying a joinable thread
  // terminates the program.
  impl_->io.stop();
  for (auto& thread : impl_->threads) thread.join();
}

asio::any_io_executor Runtime::executor() const {
  return impl_->io.get_executor();
}

void Runtime::block_on_void(asio::awaitable<void> root) {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::co_spawn(asio::make_strand(impl_->io), std::move(root), [&done](std::exception_ptr error) {
    if (error)
      done.set_exception(error);
    else
      done.set_value();
  });
  // Rethrows what the coroutine threw. Called on the runtime's only thread, this would block
  // forever.
  finished.get();
}

}  // namespace tarno::runtime
