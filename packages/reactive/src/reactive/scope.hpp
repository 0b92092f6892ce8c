#pragma once

// A mounted component instance as its render function sees it: the hook
// slots (kept by call order), contexts, and the tasks it started.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reactive/detail/runtime.hpp"
#include "reactive/future.hpp"

namespace tarno::reactive {

namespace detail {
struct HookBase {
  virtual ~HookBase() = default;
  virtual void dispose() {}
  const void* tag = nullptr;
};
template <class T>
struct HookSlot final : HookBase {
  template <class... A>
  explicit HookSlot(A&&... args) : value(std::forward<A>(args)...) {}
  void dispose() override {
    if constexpr (requires { value.dispose(); }) value.dispose();
  }
  T value;
};
template <class T>
const void* type_tag() {
  static const char tag = 0;
  return &tag;
}
[[noreturn]] void hook_order_violation(const char* what);
}  // namespace detail

class Scope {
 public:
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // The hook slot at the current call position, created by init() on the
  // first render. Hooks must be called in the same order on every render.
  template <class T, class Init>
  T& hook(Init&& init) {
    if (cursor_ < hooks_.size()) {
      detail::HookBase* slot = hooks_[cursor_++].get();
      if (slot->tag != detail::type_tag<T>())
        detail::hook_order_violation("hook type changed between renders");
      return static_cast<detail::HookSlot<T>*>(slot)->value;
    }
    if (!first_render_) detail::hook_order_violation("more hooks than on the first render");
    auto slot = std::make_unique<detail::HookSlot<T>>(std::forward<Init>(init)());
    slot->tag = detail::type_tag<T>();
    T& value = slot->value;
    hooks_.push_back(std::move(slot));
    ++cursor_;
    return value;
  }

  bool first_render() const { return first_render_; }
  detail::Runtime& runtime() const { return *runtime_; }
  // The instance above this one, or nullptr at the top.
  Scope* parent() const { return parent_; }

  // Contexts: a value provided here is visible to this scope and below.
  void* find_context(const void* tag) const;
  void set_context(const void* tag, void* value);

  // Tasks started by this scope; their results are dropped once it unmounts.
  std::uint64_t add_task(CancelToken token);
  void finish_task(std::uint64_t id);
  std::weak_ptr<void> alive() const { return alive_; }

 protected:
  Scope(detail::Runtime& runtime, Scope* parent);
  ~Scope();

  void begin_render();
  void end_render();
  // Runs every hook's disposal, last hook first, and cancels tasks.
  void dispose();
  // After a render that threw: the hooks it made may be half set up, so they
  // are disposed and the next render starts from a first render.
  void reset_after_failure();

 private:
  detail::Runtime* runtime_;
  Scope* parent_;
  std::vector<std::unique_ptr<detail::HookBase>> hooks_;
  std::size_t cursor_ = 0;
  bool first_render_ = true;
  std::vector<std::pair<const void*, void*>> contexts_;
  std::shared_ptr<void> alive_;
  std::unordered_map<std::uint64_t, CancelToken> tasks_;
  std::uint64_t next_task_ = 1;
};

}  // namespace tarno::reactive
