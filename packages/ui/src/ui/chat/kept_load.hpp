#pragma once

// What a page that refreshes itself shows: the content of its newest successful load, and the
// failure of a refresh that came after it. A failed refresh never takes a loaded page away; it
// shows beside it.

#include <expected>
#include <optional>
#include <type_traits>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::chat {

template <class T, class E>
struct KeptLoad {
  const T* content = nullptr;  // none until a load has succeeded
  const E* failure = nullptr;  // the newest load's failure, when it failed
};

// `outcome_of` picks the expected value out of the resource's value. The content of each
// successful load is copied once, after the render that shows it; the page must be keyed by
// what it loads (another Passage mounts another page), so nothing kept belongs to other inputs.
template <class X, class Pick>
auto use_kept_load(reactive::Scope& cx, const reactive::Resource<X>& load, Pick outcome_of) {
  using Outcome = std::remove_cvref_t<std::invoke_result_t<Pick&, const X&>>;
  using T = typename Outcome::value_type;
  using E = typename Outcome::error_type;
  auto& kept = cx.hook<std::optional<T>>([] { return std::optional<T>(); });
  reactive::use_effect(cx, [&kept, load, outcome_of] {
    if (const X* now = load.get())
      if (const auto& outcome = outcome_of(*now); outcome) kept = *outcome;
  });
  KeptLoad<T, E> shown;
  if (const X* now = load.get()) {
    const auto& outcome = outcome_of(*now);
    if (outcome) {
      shown.content = &*outcome;
    } else {
      shown.failure = &outcome.error();
      if (kept) shown.content = &*kept;
    }
  }
  return shown;
}

}  // namespace tarno::ui::chat
