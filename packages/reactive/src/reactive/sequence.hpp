#pragma once

// Calls made one after another over one state: each starts from what the
// earlier ones stored, and none starts once nobody waits for the outcome.
//
//   Sequence(Loading{...}, promise.cancel_token())
//       .call([](Loading& l) { return l.calls.account(); },
//             [](Loading& l, CallResult<Account> account) {
//               if (!account) { l.fail(account.error()); return Flow::stop; }
//               l.account = std::move(*account);
//               return Flow::next;
//             })
//       .call(...)
//       .run([](Loading& l) { l.finish(); });
//
// A call's `start` may return std::nullopt to skip it (a call only some
// states need). Answers may arrive on any thread; the steps still run one at
// a time, so the state needs no lock.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "reactive/future.hpp"

namespace tarno::reactive {

// What a call's `take` returns: go on with the next call, or stop here (it
// reported an error itself).
enum class Flow { next, stop };

namespace detail {

template <class R>
struct StartedFuture;
template <class T>
struct StartedFuture<Future<T>> {
  using value = T;
  static std::optional<Future<T>> wrap(Future<T> f) {
    return std::optional<Future<T>>(std::move(f));
  }
};
template <class T>
struct StartedFuture<std::optional<Future<T>>> {
  using value = T;
  static std::optional<Future<T>> wrap(std::optional<Future<T>> f) { return f; }
};

template <class State>
struct SequenceRun {
  State state;
  CancelToken waiting;
  std::vector<std::move_only_function<void(const std::shared_ptr<SequenceRun>&)>> steps;
  std::move_only_function<void(State&)> last;
  std::size_t next = 0;
};

template <class State>
void advance(const std::shared_ptr<SequenceRun<State>>& run) {
  if (run->waiting.cancelled()) return;
  if (run->next == run->steps.size()) {
    auto last = std::move(run->last);
    if (last) last(run->state);
    return;
  }
  run->steps[run->next++](run);
}

template <class State, class Take, class T>
Flow take_answer(Take& take, State& state, T answer) {
  if constexpr (std::is_void_v<std::invoke_result_t<Take&, State&, T>>) {
    take(state, std::move(answer));
    return Flow::next;
  } else {
    return take(state, std::move(answer));
  }
}

// One call per item, one after another; `count` is read when the step is
// reached and again after each answer.
template <class State, class Count, class Start, class Take>
struct EachCall {
  Count count;
  Start start;
  Take take;

  // `this` lives in the run's steps, which `run` keeps.
  void from(const std::shared_ptr<SequenceRun<State>>& run, std::size_t index) {
    if (run->waiting.cancelled()) return;
    if (index >= count(run->state)) return advance(run);
    using T = typename StartedFuture<std::invoke_result_t<Start&, State&, std::size_t>>::value;
    start(run->state, index).then([this, run, index](T answer) {
      if (run->waiting.cancelled()) return;
      auto item = [this, index](State& state, T a) { return take(state, index, std::move(a)); };
      if (take_answer(item, run->state, std::move(answer)) == Flow::stop) return;
      from(run, index + 1);
    });
  }
};

}  // namespace detail

template <class State>
class Sequence {
 public:
  // `waiting` is the waiting side's token: once it is cancelled no further
  // call starts and no further answer is taken.
  Sequence(State state, CancelToken waiting)
      : run_(std::make_shared<detail::SequenceRun<State>>(
            detail::SequenceRun<State>{std::move(state), std::move(waiting), {}, {}, 0})) {}

  // `start(State&)` makes the call (a Future, or an optional one to skip);
  // `take(State&, T)` stores its answer and returns a Flow (or nothing: next).
  template <class Start, class Take>
  Sequence&& call(Start start, Take take) && {
    using Started = detail::StartedFuture<std::invoke_result_t<Start&, State&>>;
    using T = typename Started::value;
    run_->steps.emplace_back([start = std::move(start), take = std::move(take)](
                                 const std::shared_ptr<detail::SequenceRun<State>>& run) mutable {
      auto call = Started::wrap(start(run->state));
      if (!call) return detail::advance(run);
      // `take` lives in the step, which `run` keeps.
      call->then([run, &take](T answer) {
        if (run->waiting.cancelled()) return;
        if (detail::take_answer(take, run->state, std::move(answer)) == Flow::stop) return;
        detail::advance(run);
      });
    });
    return std::move(*this);
  }

  // One call per item, `count(State&)` of them: `start(State&, index)` makes
  // the call, `take(State&, index, T)` stores its answer as `call` does.
  template <class Count, class Start, class Take>
  Sequence&& each(Count count, Start start, Take take) && {
    run_->steps.emplace_back(
        [step = detail::EachCall<State, Count, Start, Take>{std::move(count), std::move(start),
                                                            std::move(take)}](
            const std::shared_ptr<detail::SequenceRun<State>>& run) mutable { step.from(run, 0); });
    return std::move(*this);
  }

  // Starts the first call; `last` runs once every call went on.
  void run(std::move_only_function<void(State&)> last) && {
    auto run = std::move(run_);
    run->last = std::move(last);
    detail::advance(run);
  }

 private:
  std::shared_ptr<detail::SequenceRun<State>> run_;
};

}  // namespace tarno::reactive
