#include "runtime/detail/waiters.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

#include "runtime/detail/serial_executor.hpp"

namespace tarno::runtime::detail {
namespace asio = boost::asio;
using boost::system::error_code;
using Handler = asio::any_completion_handler<void(error_code)>;

// Handlers are only ever move-constructed: any_completion_handler's move assignment recurses
// without end in Boost 1.81.
struct Waiters::Node {
  Node() = default;
  Node(Handler h, asio::any_io_executor ex) : handler(std::move(h)), executor(std::move(ex)) {}
  Handler handler;
  asio::any_io_executor executor;  // the waiting coroutine's
  std::shared_ptr<Node> next;
  Node* prev = nullptr;
  bool linked = false;
};

namespace {

// Completes on the handler's own executor; the cancellation slot is cleared there, where no
// signal can be emitted at the same time.
void complete(Waiters::Node& node, error_code ec) {
  asio::post(node.executor, [handler = std::move(node.handler), ec]() mutable {
    handler.get_cancellation_slot().clear();
    std::move(handler)(ec);
  });
}

}  // namespace

struct Waiters::Canceller {
  Waiters* owner;
  std::weak_ptr<Node> node;
  void operator()(asio::cancellation_type type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none)
      return;
    auto locked = node.lock();
    if (!locked) return;
    std::lock_guard guard(owner->mutex_);
    if (!locked->linked) return;  // already woken; the wake-up completes it
    owner->unlink(*locked);
    complete(*locked, asio::error::operation_aborted);
  }
};

Waiters::Waiters(std::mutex& owner_mutex) : mutex_(owner_mutex), head_(std::make_shared<Node>()) {
  head_->next = head_;
  head_->prev = head_.get();
}

Waiters::~Waiters() {
  std::lock_guard guard(mutex_);
  while (size_ > 0) {
    auto node = head_->next;
    unlink(*node);
    complete(*node, asio::error::operation_aborted);
  }
  head_->next.reset();  // break the cycle
}

void Waiters::unlink(Node& node) {
  auto self = node.prev->next;  // keeps the node alive while relinking
  node.prev->next = node.next;
  node.next->prev = node.prev;
  node.next.reset();
  node.prev = nullptr;
  node.linked = false;
  --size_;
}

void Waiters::throw_aborted() {
  throw boost::system::system_error(asio::error::operation_aborted);
}

// One coroutine for both forms: the locked form awaiting the other crashed under g++ 12.
asio::awaitable<void> Waiters::hop_before_taking(std::unique_lock<std::mutex>* lock) {
  if (!(co_await asio::this_coro::cancellation_state).slot().is_connected()) co_return;
  const auto executor = co_await asio::this_coro::executor;
  require_serial_for_race(executor);
  // On a strand (or one thread) what ended the other side was queued before this post.
  if (lock) lock->unlock();
  co_await asio::post(executor, asio::use_awaitable);
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) throw_aborted();
  if (lock) lock->lock();
}

asio::awaitable<void> Waiters::before_taking(std::unique_lock<std::mutex>& lock) {
  return hop_before_taking(&lock);
}

asio::awaitable<void> Waiters::before_taking() {
  return hop_before_taking(nullptr);
}

asio::awaitable<bool> Waiters::wait(std::unique_lock<std::mutex>& lock) {
  std::mutex* const mutex = lock.mutex();  // an aborted wait may resume after this is gone
  const auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec] = co_await asio::async_initiate<decltype(token), void(error_code)>(
      [this, &lock](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        const bool cancellable = asio::get_associated_cancellation_slot(handler).is_connected();
        if (cancellable) require_serial_for_race(executor);
        auto node = std::make_shared<Node>(Handler(std::move(handler)), std::move(executor));
        node->prev = head_->prev;
        node->next = head_;
        head_->prev->next = node;
        head_->prev = node.get();
        node->linked = true;
        ++size_;
        // The type-erased handler forwards its caller's cancellation to a slot of its own.
        if (cancellable)
          node->handler.get_cancellation_slot().template emplace<Canceller>(Canceller{this, node});
        // Once the mutex is free a waker may resume the caller on another thread, and the
        // caller may end its frame (where `lock` lives) before this returns: `unlock()` would
        // then write to freed memory. Let go of the lock first, the mutex last.
        lock.release()->unlock();
      },
      token);
  lock = std::unique_lock<std::mutex>(*mutex, std::defer_lock);  // as unlock() would leave it
  if (ec) throw boost::system::system_error(ec);
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() == asio::cancellation_type::none;
}

bool Waiters::wake_one() {
  if (size_ == 0) return false;
  auto node = head_->next;
  unlink(*node);
  complete(*node, {});
  return true;
}

std::size_t Waiters::wake_all() {
  std::size_t woken = 0;
  while (wake_one()) ++woken;
  return woken;
}

bool Waiters::empty() const {
  return size_ == 0;
}

std::size_t Waiters::size() const {
  return size_;
}

}  // namespace tarno::runtime::detail
