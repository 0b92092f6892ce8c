#pragma once

// The core of the page fakes: every call is logged as one line ("name arg ..."),
// a call whose line starts with an entry of `failing` is refused, and with
// `hold` set the answers wait until release().

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "api/transport.hpp"
#include "reactive/reactive.hpp"

namespace tarno::ui::testing {

inline api::ServiceCallError refusal(const std::string& what) {
  return api::ServiceCallError::server("refused: " + what, 400);
}

struct ScriptedService {
  std::vector<std::string> log;
  std::set<std::string> failing;
  bool hold = false;
  std::vector<std::function<void()>> pending;

  // Resolves every held answer, in order.
  void release() {
    auto now = std::move(pending);
    pending.clear();
    for (auto& answer : now) answer();
  }

  // A call without a result.
  struct Empty {};

  template <class T>
  auto answer(std::string line, T value) {
    using R = std::conditional_t<std::is_same_v<T, Empty>, void, T>;
    log.push_back(line);
    auto [promise, future] = reactive::make_promise<api::CallResult<R>>();
    auto resolve = [this, line, promise, value = std::move(value)] {
      for (const auto& key : failing) {
        if (line.starts_with(key)) {
          promise.resolve(std::unexpected(refusal(key)));
          return;
        }
      }
      if constexpr (std::is_same_v<R, void>)
        promise.resolve(api::CallResult<void>());
      else
        promise.resolve(value);
    };
    if (hold)
      pending.push_back(std::move(resolve));
    else
      resolve();
    return std::move(future);
  }

  template <class M>
  static auto found(const M& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? typename M::mapped_type{} : it->second;
  }
};

// The answer of a call that has already completed.
template <class T>
api::CallResult<T> settled(reactive::Future<api::CallResult<T>> future) {
  std::optional<api::CallResult<T>> out;
  future.then([&](api::CallResult<T> r) { out = std::move(r); });
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : std::unexpected(api::ServiceCallError{});
}

}  // namespace tarno::ui::testing
