#pragma once

// A call the test answers later, in the order the calls were made.

#include <gtest/gtest.h>

#include <deque>

#include "reactive/future.hpp"

namespace tarno::ui::testing {

template <class T>
struct Pending {
  std::deque<reactive::Promise<T>> promises;
  int calls = 0;
  reactive::Future<T> next() {
    ++calls;
    auto [promise, future] = reactive::make_promise<T>();
    promises.push_back(promise);
    return std::move(future);
  }
  void answer(T value) {
    ASSERT_FALSE(promises.empty());
    auto promise = promises.front();
    promises.pop_front();
    promise.resolve(std::move(value));
  }
};

}  // namespace tarno::ui::testing
