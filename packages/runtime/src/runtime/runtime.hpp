#pragma once

// A multi-threaded asynchronous runtime: an Asio I/O context run by its own threads. A thread
// that owns a runtime blocks on one root task (the Station thread, the managed-service entry);
// the task and everything it spawns run on the runtime's threads.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarno::runtime {

class Runtime {
 public:
  // At least one thread; 0 picks the number of processors.
  explicit Runtime(unsigned threads = 0);
  // Stops the context and joins its threads; tasks still suspended are destroyed.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() const;

  // Runs `root` on a strand of this runtime and waits for it on the calling thread (which must
  // not be one of the runtime's). An exception of the task is thrown here.
  template <class T>
  T block_on(boost::asio::awaitable<T> root) {
    if constexpr (std::is_void_v<T>) {
      block_on_void(std::move(root));
    } else {
      std::optional<T> result;
      block_on_void([](boost::asio::awaitable<T> task,
                       std::optional<T>& out) -> boost::asio::awaitable<void> {
        out.emplace(co_await std::move(task));
      }(std::move(root), result));
      return std::move(*result);
    }
  }

 private:
  void block_on_void(boost::asio::awaitable<void> root);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::runtime
