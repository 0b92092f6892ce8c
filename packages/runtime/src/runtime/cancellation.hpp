#pragma once

// A cancellation token: a shared flag that is set once and never cleared. Copies share the
// flag. A child token is cancelled with its parent (and with the parent's ancestors); cancelling
// a child never reaches its parent or its siblings.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarno::runtime {

class CancellationToken {
 public:
  // A new, uncancelled root token.
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;

  // A new token cancelled with this one; already cancelled when this one is.
  CancellationToken child() const;

  // Completes once the token is cancelled (at once when it already is). Can be raced against
  // other operations: cancelling the wait itself throws operation_aborted.
  boost::asio::awaitable<void> cancelled() const;

  // Runs `callback` once on cancellation, on the cancelling thread (or at once, here, when the
  // token is already cancelled); dropping the registration first withdraws it. Keep it short
  // and thread-safe: post real work to an executor.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class CancellationToken;
    struct State;
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

  friend bool operator==(const CancellationToken& a, const CancellationToken& b) {
    return a.state_ == b.state_;
  }

 private:
  explicit CancellationToken(std::shared_ptr<Registration::State> state);
  std::shared_ptr<Registration::State> state_;
};

}  // namespace tarno::runtime
