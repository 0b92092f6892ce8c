/*
 * Implements the timer, cleanup and id hooks on top of the slots cx.hook() keeps. use_interval()
 * and use_timeout() share use_timer(), which creates a TimerState on the first render, arms it
 * once and afterwards only swaps its callback. Disposing the slot stops the timer.
 */
#include "reactive/hooks.hpp"

namespace tarno::reactive {
namespace {

struct TimerState : std::enable_shared_from_this<TimerState> {
  Timers* timers = nullptr;
  Scope* owner = nullptr;  // valid until stop(), which its unmount calls
  TimerId id = 0;
  Milliseconds period{0};
  bool repeat = false;
  bool stopped = false;
  std::function<void()> fn;

  void arm() {
    // Holds a weak pointer, so a pending timer does not keep the state alive.
    id = timers->start(period, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->stopped) return;
      // Rearming first stores the next timer's id, so a callback that ends up in stop() cancels
      // that one, and a throwing tick does not end the interval.
      if (self->repeat) self->arm();
      auto fn = self->fn;  // the callback may replace self->fn by re-rendering
      try {
        fn();
      } catch (...) {
        self->owner->runtime().report_error(self->owner, std::current_exception());
      }
    });
  }
  void stop() {
    stopped = true;
    timers->cancel(id);
  }
};

struct TimerHook {
  std::shared_ptr<TimerState> state;
  void dispose() { state->stop(); }
};

void use_timer(Scope& cx, Milliseconds delay, bool repeat, std::function<void()> fn) {
  auto& slot = cx.hook<TimerHook>([&] {
    auto state = std::make_shared<TimerState>();
    state->timers = &cx.runtime().timers();
    state->owner = &cx;
    state->period = delay;
    state->repeat = repeat;
    return TimerHook{std::move(state)};
  });
  slot.state->fn = std::move(fn);
  // Later renders neither restart the timer nor change its period: a delay of 500 followed by 200
  // stays 500.
  if (cx.first_render()) slot.state->arm();
}

struct CleanupHook {
  std::function<void()> fn;
  void dispose() {
    if (fn) fn();
  }
};

struct IdHook {
  std::string id;
};

}  // namespace

std::string use_id(Scope& cx, std::string_view prefix) {
  return cx
      .hook<IdHook>([&] {
        return IdHook{std::string(prefix) + "-" + std::to_string(cx.runtime().unique_number())};
      })
      .id;
}

void on_cleanup(Scope& cx, std::function<void()> fn) {
  cx.hook<CleanupHook>([] { return CleanupHook{}; }).fn = std::move(fn);
}

void use_interval(Scope& cx, Milliseconds period, std::function<void()> tick) {
  use_timer(cx, period, true, std::move(tick));
}

void use_timeout(Scope& cx, Milliseconds delay, std::function<void()> fire) {
  use_timer(cx, delay, false, std::move(fire));
}

// Not a hook: it takes no slot, and each call starts its own timer.
Future<Done> sleep_for(Scope& cx, Milliseconds delay) {
  auto [promise, future] = make_promise<Done>();
  cx.runtime().timers().start(delay, [promise = std::move(promise)] { promise.resolve(Done{}); });
  return std::move(future);
}

}  // namespace tarno::reactive
