#pragma once

// Async resources: data loaded elsewhere (a worker, the network) and
// delivered on the UI thread as a signal the component reads.

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "reactive/future.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::reactive {

namespace detail {
template <class F>
struct FutureValue;
template <class T>
struct FutureValue<Future<T>> {
  using type = T;
};

template <class T>
class ResourceState final : public Observer, public std::enable_shared_from_this<ResourceState<T>> {
 public:
  ResourceState(Scope& owner, std::function<Future<T>()> fetch)
      : ui_(owner.runtime().dispatcher().link()), owner_(&owner), fetch_(std::move(fetch)) {}

  void set_fetch(std::function<Future<T>()> fetch) { fetch_ = std::move(fetch); }
  // Loads for new inputs: the old value belongs to the old ones.
  void restart() {
    value_.set(std::nullopt);
    start();
  }

  // Starts a load; a newer load makes an older one's result irrelevant.
  void start() {
    if (disposed_) return;
    const std::uint64_t generation = ++generation_;
    if (current_) current_->cancel();
    if (!loading_.peek()) loading_.set(true);
    clear_sources();
    std::optional<Future<T>> future;
    {
      ObserverScope scope(this);  // the fetch's reads decide when to reload
      future.emplace(fetch_());
    }
    current_ = *future;
    future->then([weak = this->weak_from_this(), ui = ui_, generation](T value) mutable {
      ui.post([weak, generation, value = std::move(value)]() mutable {
        auto self = weak.lock();
        if (!self || self->disposed_ || self->generation_ != generation) return;
        self->current_.reset();
        try {
          self->value_.set(std::move(value));
          self->loading_.set(false);
        } catch (...) {
          // A memo that reads the value threw while recomputing.
          self->owner_->runtime().report_error(self->owner_, std::current_exception());
        }
      });
    });
  }
  void source_changed() override { start(); }
  void dispose() {
    disposed_ = true;
    clear_sources();
    if (current_) current_->cancel();
  }

  Signal<std::optional<T>> value_{std::optional<T>{}};
  Signal<bool> loading_{true};

 private:
  DispatcherLink ui_;
  Scope* owner_;  // valid until dispose()
  std::function<Future<T>()> fetch_;
  std::optional<Future<T>> current_;
  std::uint64_t generation_ = 0;
  bool disposed_ = false;
};
}  // namespace detail

template <class T>
class Resource {
 public:
  explicit Resource(std::shared_ptr<detail::ResourceState<T>> state) : state_(std::move(state)) {}

  // The latest loaded value (kept while a reload runs); subscribes.
  const std::optional<T>& read() const { return state_->value_.read(); }
  // nullptr until a value has arrived; subscribes.
  const T* get() const {
    const auto& v = read();
    return v ? &*v : nullptr;
  }
  bool ready() const { return read().has_value(); }
  bool loading() const { return state_->loading_.read(); }
  // Loads again (the old value stays readable meanwhile).
  void reload() const { state_->start(); }

  bool operator==(const Resource& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::ResourceState<T>> state_;
};

// Starts fetch() on the first render and again whenever a signal that fetch()
// read changes; the result arrives on the UI thread. Unmounting cancels it.
template <class F>
auto use_resource(Scope& cx, F fetch)
    -> Resource<typename detail::FutureValue<std::invoke_result_t<F&>>::type> {
  using T = typename detail::FutureValue<std::invoke_result_t<F&>>::type;
  struct ResourceHook {
    std::shared_ptr<detail::ResourceState<T>> state;
    void dispose() { state->dispose(); }
  };
  auto& slot = cx.hook<ResourceHook>([&] {
    auto state = std::make_shared<detail::ResourceState<T>>(
        cx, std::function<Future<T>()>(std::move(fetch)));
    state->start();
    return ResourceHook{std::move(state)};
  });
  return Resource<T>(slot.state);
}

// Like use_resource, but also loads again when `dependencies` (see deps())
// change, with the latest fetch: a page for "/passages/:id" passes the id.
// The old value is dropped then, since it belongs to the old inputs.
template <class D, class F>
requires std::equality_comparable<D>
auto use_resource(Scope& cx, D dependencies, F fetch)
    -> Resource<typename detail::FutureValue<std::invoke_result_t<F&>>::type> {
  using T = typename detail::FutureValue<std::invoke_result_t<F&>>::type;
  struct ResourceDepsHook {
    std::shared_ptr<detail::ResourceState<T>> state;
    D dependencies;
    void dispose() { state->dispose(); }
  };
  std::function<Future<T>()> latest(std::move(fetch));
  auto& slot = cx.hook<ResourceDepsHook>([&] {
    auto state = std::make_shared<detail::ResourceState<T>>(cx, latest);
    state->start();
    return ResourceDepsHook{std::move(state), dependencies};
  });
  if (!cx.first_render()) {
    slot.state->set_fetch(std::move(latest));
    if (!(slot.dependencies == dependencies)) {
      slot.dependencies = std::move(dependencies);
      slot.state->restart();
    }
  }
  return Resource<T>(slot.state);
}

// True while any of the resources has no value yet (subscribes to each).
template <class... R>
bool any_pending(const R&... resources) {
  return (... | !resources.ready());
}

}  // namespace tarno::reactive
