#pragma once

#include <functional>
#include <memory>

#include "reactive/detail/runtime.hpp"
#include "reactive/detail/tracking.hpp"

namespace tarno::reactive::detail {

using Cleanup = std::function<void()>;

// An effect runs after the commit that mounted it, and again after any commit
// that follows a change of what it read. Its cleanup runs before each re-run
// and at disposal.
class EffectState final : public Observer, public std::enable_shared_from_this<EffectState> {
 public:
  // Errors the body or its cleanup throw go to `owner`'s error boundary.
  EffectState(Runtime& runtime, std::function<Cleanup()> body, Scope* owner = nullptr)
      : runtime_(&runtime), body_(std::move(body)), owner_(owner) {}

  void set_body(std::function<Cleanup()> body) { body_ = std::move(body); }
  void schedule();
  void run();
  void dispose();
  bool disposed() const { return disposed_; }
  void source_changed() override { schedule(); }

 private:
  Runtime* runtime_;
  std::function<Cleanup()> body_;
  Scope* owner_;
  Cleanup cleanup_;
  bool scheduled_ = false;
  bool disposed_ = false;
};

}  // namespace tarno::reactive::detail
