#pragma once

// Async data for pages: use_query loads a value that can fail (a service
// call), use_action runs a change on demand. Results come back on the UI
// thread; unmounting cancels what is still running.
//
//   auto passage = use_query(cx, deps(p.id), [id = p.id] { return fetch_passage(id); });
//   if (passage.loading()) ...; if (auto* e = passage.error()) ...; passage.data()
//
//   auto save = use_action<std::string>(cx, [](std::string title) { return rename(title); });
//   h("button").flag("disabled", save.busy()).on_click([=](auto&) { save.run(title); })

#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "reactive/future.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::reactive {

namespace detail {
template <class F>
struct ExpectedFuture;
template <class T, class E>
struct ExpectedFuture<Future<std::expected<T, E>>> {
  using value = T;
  using error = E;
};

// Delivers `future` on the UI thread to `deliver`, unless `state` is gone or
// a later call started meanwhile (`generation` moved on).
template <class State, class R, class F>
void deliver_latest(const std::shared_ptr<State>& state, Future<R>& future,
                    std::uint64_t generation, F deliver) {
  future.then([weak = std::weak_ptr<State>(state), ui = state->ui, generation,
               deliver = std::move(deliver)](R result) mutable {
    ui.post([weak, generation, deliver = std::move(deliver), result = std::move(result)]() mutable {
      auto self = weak.lock();
      if (!self || self->disposed || self->generation != generation) return;
      self->running.reset();
      try {
        deliver(*self, std::move(result));
      } catch (...) {
        self->owner->runtime().report_error(self->owner, std::current_exception());
      }
    });
  });
}

template <class T, class E>
struct QueryState final : Observer, std::enable_shared_from_this<QueryState<T, E>> {
  using Result = std::expected<T, E>;
  QueryState(Scope& scope, std::function<Future<Result>()> f)
      : ui(scope.runtime().dispatcher().link()), owner(&scope), fetch(std::move(f)) {}

  void start() {
    if (disposed) return;
    const std::uint64_t g = ++generation;
    if (running) running->cancel();
    loading.set(true);
    clear_sources();
    std::optional<Future<Result>> future;
    {
      ObserverScope scope(this);  // signals the fetch reads reload it too
      future.emplace(fetch());
    }
    running = *future;
    deliver_latest(this->shared_from_this(), *future, g, [](QueryState& self, Result result) {
      if (result) {
        self.error.set(std::nullopt);
        self.data.set(std::move(*result));
      } else {
        self.error.set(std::move(result.error()));
      }
      self.loading.set(false);
    });
  }
  void source_changed() override { start(); }
  // A value put in place by hand wins over a load still running.
  void put(T value) {
    ++generation;
    if (running) running->cancel();
    running.reset();
    error.set(std::nullopt);
    data.set(std::move(value));
    loading.set(false);
  }
  void dispose() {
    disposed = true;
    clear_sources();
    if (running) running->cancel();
  }

  DispatcherLink ui;
  Scope* owner;
  std::function<Future<Result>()> fetch;
  std::optional<Future<Result>> running;
  std::uint64_t generation = 0;
  bool disposed = false;
  Signal<std::optional<T>> data{std::optional<T>{}};
  Signal<std::optional<E>> error{std::optional<E>{}};
  Signal<bool> loading{true};
};
}  // namespace detail

template <class T, class E>
class Query {
 public:
  explicit Query(std::shared_ptr<detail::QueryState<T, E>> s) : state_(std::move(s)) {}

  // The latest value (kept while a reload runs, dropped when the inputs
  // change); nullptr before the first. Subscribes.
  const T* data() const {
    const auto& v = state_->data.read();
    return v ? &*v : nullptr;
  }
  // The last load's error, until a load succeeds; nullptr otherwise. Subscribes.
  const E* error() const {
    const auto& e = state_->error.read();
    return e ? &*e : nullptr;
  }
  bool loading() const { return state_->loading.read(); }
  // Loads again; the value stays readable meanwhile.
  void reload() const { state_->start(); }
  // Replaces the value (after a change the page made itself), dropping any
  // load still running.
  void set(T value) const { state_->put(std::move(value)); }

  bool operator==(const Query& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::QueryState<T, E>> state_;
};

// Calls fetch() (returning Future<std::expected<T, E>>) on the first render,
// when `dependencies` change (dropping the old value and error) and when a
// signal it read changes. Only the latest call's result is kept.
template <class D, class F>
requires std::equality_comparable<D>
auto use_query(Scope& cx, D dependencies, F fetch)
    -> Query<typename detail::ExpectedFuture<std::invoke_result_t<F&>>::value,
             typename detail::ExpectedFuture<std::invoke_result_t<F&>>::error> {
  using T = typename detail::ExpectedFuture<std::invoke_result_t<F&>>::value;
  using E = typename detail::ExpectedFuture<std::invoke_result_t<F&>>::error;
  using State = detail::QueryState<T, E>;
  struct QueryHook {
    std::shared_ptr<State> state;
    D dependencies;
    void dispose() { state->dispose(); }
  };
  std::function<Future<std::expected<T, E>>()> latest(std::move(fetch));
  auto& slot = cx.hook<QueryHook>([&] {
    auto state = std::make_shared<State>(cx, latest);
    state->start();
    return QueryHook{std::move(state), dependencies};
  });
  if (!cx.first_render()) {
    slot.state->fetch = std::move(latest);
    if (!(slot.dependencies == dependencies)) {
      slot.dependencies = std::move(dependencies);
      slot.state->data.set(std::nullopt);
      slot.state->error.set(std::nullopt);
      slot.state->start();
    }
  }
  return Query<T, E>(slot.state);
}

// ---- actions ----

namespace detail {
// What an action keeps of a result: Done for one that only succeeds or fails.
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Done, T>;
template <class T>
struct SuccessFn {
  using type = std::function<void(const T&)>;
};
template <>
struct SuccessFn<void> {
  using type = std::function<void()>;
};

template <class T, class E, class... Args>
struct ActionState final : std::enable_shared_from_this<ActionState<T, E, Args...>> {
  using Result = std::expected<T, E>;
  explicit ActionState(Scope& scope) : ui(scope.runtime().dispatcher().link()), owner(&scope) {}

  DispatcherLink ui;
  Scope* owner;
  std::function<Future<Result>(Args...)> call;
  typename SuccessFn<T>::type on_success;
  std::optional<Future<Result>> running;
  std::uint64_t generation = 0;
  bool disposed = false;
  Signal<bool> busy{false};
  Signal<std::optional<E>> error{std::optional<E>{}};
  Signal<std::optional<Stored<T>>> value{std::optional<Stored<T>>{}};

  void dispose() {
    disposed = true;
    if (running) running->cancel();
  }
};
}  // namespace detail

template <class T, class E, class... Args>
class Action {
 public:
  using State = detail::ActionState<T, E, Args...>;
  explicit Action(std::shared_ptr<State> s) : state_(std::move(s)) {}

  // Starts the call, unless one is still running (a double click sends
  // once); returns whether it started.
  bool run(Args... args) const {
    auto& s = *state_;
    if (s.disposed || s.busy.peek()) return false;
    const std::uint64_t g = ++s.generation;
    s.error.set(std::nullopt);
    s.busy.set(true);
    std::optional<Future<std::expected<T, E>>> started;
    try {
      started.emplace(s.call(std::move(args)...));
    } catch (...) {
      s.busy.set(false);
      throw;
    }
    Future<std::expected<T, E>> future = std::move(*started);
    s.running = future;
    detail::deliver_latest(state_, future, g, [](State& self, std::expected<T, E> result) {
      self.busy.set(false);
      if (!result) {
        self.error.set(std::move(result.error()));
        return;
      }
      if constexpr (std::is_void_v<T>) {
        self.value.set(Done{});
        if (self.on_success) self.on_success();
      } else {
        self.value.set(std::move(*result));
        if (self.on_success) self.on_success(*self.value.peek());
      }
    });
    return true;
  }
  bool busy() const { return state_->busy.read(); }
  // The failure of the last run, until the next run starts. Subscribes.
  const E* error() const {
    const auto& e = state_->error.read();
    return e ? &*e : nullptr;
  }
  // The result of the last successful run (Done for a void result). Subscribes.
  const detail::Stored<T>* value() const {
    const auto& v = state_->value.read();
    return v ? &*v : nullptr;
  }

  bool operator==(const Action& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<State> state_;
};

// An operation the page starts on demand: `call(args...)` returns
// Future<std::expected<T, E>>; `on_success` (optional) runs on the UI thread
// with the value. The latest `call` and `on_success` are used.
template <class... Args, class F>
auto use_action(Scope& cx, F call,
                typename detail::SuccessFn<typename detail::ExpectedFuture<
                    std::invoke_result_t<F&, Args...>>::value>::type on_success = {})
    -> Action<typename detail::ExpectedFuture<std::invoke_result_t<F&, Args...>>::value,
              typename detail::ExpectedFuture<std::invoke_result_t<F&, Args...>>::error, Args...> {
  using T = typename detail::ExpectedFuture<std::invoke_result_t<F&, Args...>>::value;
  using E = typename detail::ExpectedFuture<std::invoke_result_t<F&, Args...>>::error;
  using State = detail::ActionState<T, E, Args...>;
  struct ActionHook {
    std::shared_ptr<State> state;
    void dispose() { state->dispose(); }
  };
  auto& slot = cx.hook<ActionHook>([&] { return ActionHook{std::make_shared<State>(cx)}; });
  slot.state->call = std::move(call);
  slot.state->on_success = std::move(on_success);
  return Action<T, E, Args...>(slot.state);
}

}  // namespace tarno::reactive
