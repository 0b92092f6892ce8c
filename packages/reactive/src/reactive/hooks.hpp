#pragma once

// Hooks: per-instance state kept by call order. Call them unconditionally,
// in the same order, on every render of a component.

#include <functional>
#include <memory>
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

// Runs `body` after the commit that mounts the instance, and after any later
// commit once a signal it read has changed. `body` may return a cleanup,
// which runs before the next run and when the instance unmounts.
template <class F>
void use_effect(Scope& cx, F body) {
  std::function<detail::Cleanup()> wrapped = [body = std::move(body)]() mutable -> detail::Cleanup {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
      return {};
    } else {
      return detail::Cleanup(body());
    }
  };
  struct EffectHook {
    std::shared_ptr<detail::EffectState> state;
    void dispose() { state->dispose(); }
  };
  auto& slot = cx.hook<EffectHook>(
      [&] { return EffectHook{std::make_shared<detail::EffectState>(cx.runtime(), wrapped)}; });
  if (cx.first_render()) {
    slot.state->schedule();
  } else {
    slot.state->set_body(std::move(wrapped));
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

// Delivers the future's value to `on_done` on the UI thread, unless the
// instance has unmounted by then; unmounting also cancels the future.
template <class T, class F>
void spawn(Scope& cx, Future<T> future, F on_done) {
  const std::uint64_t id = cx.add_task(future.cancel_token());
  Dispatcher* dispatcher = &cx.runtime().dispatcher();
  future.then([alive = cx.alive(), scope = &cx, dispatcher, id,
               fn = std::move(on_done)](T value) mutable {
    dispatcher->post([alive, scope, id, fn = std::move(fn), value = std::move(value)]() mutable {
      if (alive.expired()) return;
      scope->finish_task(id);
      fn(std::move(value));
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
