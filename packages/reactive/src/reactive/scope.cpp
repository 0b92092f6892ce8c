/*
 * Keeps what one component instance owns between renders. Each render is bracketed by begin_render
 * and end_render, which rewind and then check the cursor that hook() advances through the slots.
 * dispose tears down tasks, hooks and contexts; reset_after_failure does that too, then readies
 * the scope for a fresh first render.
 */
#include "reactive/scope.hpp"

namespace tarno::reactive {

namespace detail {
void hook_order_violation(const char* what) {
  std::fprintf(stderr, "tarno::reactive: hooks called out of order: %s\n", what);
  std::abort();
}
}  // namespace detail

Scope::Scope(detail::Runtime& runtime, Scope* parent)
    : runtime_(&runtime), parent_(parent), alive_(std::make_shared<char>(0)) {}

Scope::~Scope() = default;

void* Scope::find_context(const void* tag) const {
  for (const Scope* s = this; s != nullptr; s = s->parent_) {
    for (const auto& [t, value] : s->contexts_) {
      if (t == tag) return value;
    }
  }
  return nullptr;
}

void Scope::set_context(const void* tag, void* value) {
  for (auto& [t, v] : contexts_) {
    if (t == tag) {
      v = value;
      return;
    }
  }
  contexts_.emplace_back(tag, value);
}

std::uint64_t Scope::add_task(CancelToken token) {
  const std::uint64_t id = next_task_++;
  tasks_.emplace(id, std::move(token));
  return id;
}

void Scope::finish_task(std::uint64_t id) {
  tasks_.erase(id);
}

void Scope::begin_render() {
  cursor_ = 0;
}

void Scope::end_render() {
  // hook() catches a surplus hook itself, but a missing one shows only here: 3 slots with the
  // cursor at 2 aborts.
  if (!first_render_ && cursor_ != hooks_.size())
    detail::hook_order_violation("fewer hooks than on the first render");
  first_render_ = false;
}

void Scope::dispose() {
  // Goes first, so cancellations and hook disposals already find alive() expired.
  alive_.reset();
  for (auto& [id, token] : tasks_) token.cancel();
  tasks_.clear();
  for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it) (*it)->dispose();
  contexts_.clear();
}

void Scope::reset_after_failure() {
  dispose();
  hooks_.clear();
  cursor_ = 0;
  first_render_ = true;
  // A new token, so weak pointers taken during the failed render stay expired.
  alive_ = std::make_shared<char>(0);
}

}  // namespace tarno::reactive
