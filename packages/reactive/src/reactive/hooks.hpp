#pragma once

// Hooks: per-instance state kept by call order. Call them unconditionally,
// in the same order, on every render of a component.

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "reactive/callback.hpp"
#include "reactive/detail/effect.hpp"
#include "reactive/future.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "reactive/timers.hpp"

namespace tarno::reactive {

// A state cell owned by the instance, created from `initial` on first render.
template <class T>
Signal<T> use_signal(Scope& cx, T initial) {
  return cx.hook<Signal<T>>([&] { return Signal<T>(std::move(initial)); });
}

// Like use_signal, but computes the initial value only on the first render.
template <class F>
auto use_signal_with(Scope& cx, F init) -> Signal<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  return cx.hook<Signal<T>>([&] { return Signal<T>(init()); });
}

// A dependency list: the values a hook's work was made from, usually props
// or route parameters. When it compares unequal to the last render's, the
// hook runs its work again (signals read by the work still count too).
template <class... A>
auto deps(A&&... values) {
  return std::make_tuple(std::forward<A>(values)...);
}

// A value derived from signals. The latest `compute` is kept, but it re-runs
// only when a signal it read changes.
template <class F>
auto use_memo(Scope& cx, F compute) -> Memo<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  struct MemoHook {
    Memo<T> memo;
    void dispose() { memo.state()->dispose(); }
  };
  auto& slot = cx.hook<MemoHook>([&] { return MemoHook{make_memo(compute)}; });
  if (!cx.first_render()) slot.memo.state()->set_compute(std::function<T()>(std::move(compute)));
  return slot.memo;
}

// Like use_memo, but also recomputes when `dependencies` change.
template <class D, class F>
requires std::equality_comparable<D>
auto use_memo(Scope& cx, D dependencies, F compute) -> Memo<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  struct MemoDepsHook {
    Memo<T> memo;
    D dependencies;
    void dispose() { memo.state()->dispose(); }
  };
  auto& slot = cx.hook<MemoDepsHook>([&] {
    return MemoDepsHook{make_memo(compute), dependencies};
  });
  if (!cx.first_render()) {
    slot.memo.state()->set_compute(std::function<T()>(std::move(compute)));
    if (!(slot.dependencies == dependencies)) {
      slot.dependencies = std::move(dependencies);
      slot.memo.state()->source_changed();
    }
  }
  return slot.memo;
}

namespace detail {
template <class F>
std::function<Cleanup()> effect_body(F body) {
  return [body = std::move(body)]() mutable -> Cleanup {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
      return {};
    } else {
      return Cleanup(body());
    }
  };
}
}  // namespace detail

// Runs `body` after the commit that mounts the instance, and after any later
// commit once a signal it read has changed. `body` may return a cleanup,
// which runs before the next run and when the instance unmounts.
template <class F>
void use_effect(Scope& cx, F body) {
  std::function<detail::Cleanup()> wrapped = detail::effect_body(std::move(body));
  struct EffectHook {
    std::shared_ptr<detail::EffectState> state;
    void dispose() { state->dispose(); }
  };
  auto& slot = cx.hook<EffectHook>([&] {
    return EffectHook{std::make_shared<detail::EffectState>(cx.runtime(), wrapped, &cx)};
  });
  if (cx.first_render()) {
    slot.state->schedule();
  } else {
    slot.state->set_body(std::move(wrapped));
  }
}

// Like use_effect, but also runs again (cleanup first) after a commit in
// which `dependencies` changed.
template <class D, class F>
requires std::equality_comparable<D>
void use_effect(Scope& cx, D dependencies, F body) {
  std::function<detail::Cleanup()> wrapped = detail::effect_body(std::move(body));
  struct EffectDepsHook {
    std::shared_ptr<detail::EffectState> state;
    D dependencies;
    void dispose() { state->dispose(); }
  };
  auto& slot = cx.hook<EffectDepsHook>([&] {
    return EffectDepsHook{std::make_shared<detail::EffectState>(cx.runtime(), wrapped, &cx),
                          dependencies};
  });
  if (cx.first_render()) {
    slot.state->schedule();
    return;
  }
  slot.state->set_body(std::move(wrapped));
  if (!(slot.dependencies == dependencies)) {
    slot.dependencies = std::move(dependencies);
    slot.state->schedule();
  }
}

// A callback with a stable identity whose behaviour follows the latest
// render, so passing it down does not defeat the children's props check.
template <class... Args, class F>
Callback<Args...> use_callback(Scope& cx, F fn) {
  auto& cb = cx.hook<Callback<Args...>>([&] { return Callback<Args...>(fn); });
  if (!cx.first_render()) cb.replace(std::move(fn));
  return cb;
}

// Runs the latest `fn` when the instance unmounts.
void on_cleanup(Scope& cx, std::function<void()> fn);

// Makes `value` (taken on the first render) visible to this instance and
// everything below it, looked up by its type.
template <class T>
T& provide_context(Scope& cx, T value) {
  struct ContextHook {
    T value;
  };
  auto& slot = cx.hook<ContextHook>([&] { return ContextHook{std::move(value)}; });
  cx.set_context(detail::type_tag<T>(), &slot.value);
  return slot.value;
}

// The nearest provided value of type T, or nullptr.
template <class T>
T* use_context(Scope& cx) {
  return static_cast<T*>(cx.find_context(detail::type_tag<T>()));
}

namespace detail {
template <class T>
struct ContextValue {
  Signal<T> value;
};
}  // namespace detail

// A context whose value follows the provider's renders: readers below (see
// use_context_value) re-render when it changes, even where the components
// between them do not.
template <class T>
void provide_context_value(Scope& cx, T value) {
  auto& slot =
      cx.hook<detail::ContextValue<T>>([&] { return detail::ContextValue<T>{Signal<T>(value)}; });
  cx.set_context(detail::type_tag<detail::ContextValue<T>>(), &slot);
  if (!cx.first_render()) slot.value.set(std::move(value));
}

// The nearest value provided with provide_context_value, or nullptr;
// subscribes to it.
template <class T>
const T* use_context_value(Scope& cx) {
  auto* slot = use_context<detail::ContextValue<T>>(cx);
  return slot ? &slot->value.read() : nullptr;
}

// An id unique in the page and stable for the instance's life, for
// label-for, aria-labelledby and the like: "{prefix}-{n}".
std::string use_id(Scope& cx, std::string_view prefix = "id");

// Delivers the future's value to `on_done` on the UI thread, unless the
// instance has unmounted by then; unmounting also cancels the future.
template <class T, class F>
void spawn(Scope& cx, Future<T> future, F on_done) {
  const std::uint64_t id = cx.add_task(future.cancel_token());
  future.then([alive = cx.alive(), scope = &cx, ui = cx.runtime().dispatcher().link(), id,
               fn = std::move(on_done)](T value) mutable {
    ui.post([alive, scope, id, fn = std::move(fn), value = std::move(value)]() mutable {
      if (alive.expired()) return;
      scope->finish_task(id);
      try {
        fn(std::move(value));
      } catch (...) {
        scope->runtime().report_error(scope, std::current_exception());
      }
    });
  });
}

// Calls `tick` every `period` while the instance is mounted.
void use_interval(Scope& cx, Milliseconds period, std::function<void()> tick);
// Calls `fire` once, `delay` after the first render, unless unmounted first.
void use_timeout(Scope& cx, Milliseconds delay, std::function<void()> fire);
// Completes on the UI thread after `delay`.
Future<Done> sleep_for(Scope& cx, Milliseconds delay);

// Marks the instance as waiting for data: it renders nothing, and the nearest
// suspense boundary above shows its fallback until no instance below it is
// suspended. Return its result from the render function.
Node suspend(Scope& cx);

}  // namespace tarno::reactive
