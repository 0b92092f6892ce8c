#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tarno::reactive {

// A callable property value. Two callbacks are equal only when they are the
// same callback, so a child whose other properties are unchanged re-renders
// only when its parent hands it a different callback (see use_callback).
template <class... Args>
class Callback {
 public:
  Callback() = default;
  template <class F>
  requires std::is_invocable_v<F&, Args...> &&(!std::is_same_v<std::decay_t<F>, Callback>)
      Callback(F fn)  // NOLINT(google-explicit-constructor): lambdas convert naturally
      : fn_(std::make_shared<std::function<void(Args...)>>(std::move(fn))) {}

  void operator()(Args... args) const {
    if (fn_ && *fn_) (*fn_)(std::forward<Args>(args)...);
  }
  explicit operator bool() const { return fn_ && *fn_; }
  bool operator==(const Callback& other) const { return fn_ == other.fn_; }

  // Swaps the behaviour behind this identity (used by use_callback).
  void replace(std::function<void(Args...)> fn) const {
    if (fn_) *fn_ = std::move(fn);
  }

 private:
  std::shared_ptr<std::function<void(Args...)>> fn_;
};

}  // namespace tarno::reactive
