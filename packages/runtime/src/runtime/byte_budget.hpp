#pragma once

// A budget of bytes that the holders of one connection's incoming messages share. The reader
// takes a message's size before it queues the message and the share goes back when the last
// copy of the message is dropped, so while the consumer is busy the reader stops reading
// instead of filling memory.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>

namespace tarno::runtime {

namespace detail {
struct ByteBudgetState;
struct HeldBytes;
}  // namespace detail

// The bytes one holder took; copies share them, and they go back when the last is dropped.
class ByteShare {
 public:
  ByteShare() = default;
  std::size_t bytes() const;

 private:
  friend class ByteBudget;
  explicit ByteShare(std::shared_ptr<const detail::HeldBytes> held) : held_(std::move(held)) {}
  std::shared_ptr<const detail::HeldBytes> held_;
};

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t capacity);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Waits until `bytes` fit beside what is held (a request larger than the whole budget takes
  // the whole budget). Meant for one taker at a time, the connection's reader. None once the
  // budget is closed.
  boost::asio::awaitable<std::optional<ByteShare>> take(std::size_t bytes);
  // Ends every wait, now and later, with none; shares already taken still go back.
  void close();
  std::size_t held() const;

 private:
  std::shared_ptr<detail::ByteBudgetState> state_;
};

}  // namespace tarno::runtime
