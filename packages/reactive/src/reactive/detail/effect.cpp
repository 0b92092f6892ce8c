/*
 * Queues an effect at most once until it runs, then calls its old cleanup and its body, reporting
 * what either throws.
 */
#include "reactive/detail/effect.hpp"

namespace tarno::reactive::detail {

void EffectState::schedule() {
  if (scheduled_ || disposed_) return;
  scheduled_ = true;
  runtime_->schedule_effect(shared_from_this());
}

void EffectState::run() {
  // Cleared first, so a change the body itself makes can queue another run.
  scheduled_ = false;
  if (disposed_) return;
  try {
    if (cleanup_) {
      ObserverScope untracked(nullptr);
      std::exchange(cleanup_, nullptr)();
    }
    // Dropped before the body, so only what this run reads can trigger the next.
    clear_sources();
    ObserverScope scope(this);
    cleanup_ = body_();
  } catch (...) {
    runtime_->report_error(owner_, std::current_exception());
  }
}

void EffectState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  clear_sources();
  if (cleanup_) {
    ObserverScope untracked(nullptr);
    try {
      std::exchange(cleanup_, nullptr)();
    } catch (...) {
      // The owner is going away; only the log can take it.
      runtime_->report_error(nullptr, std::current_exception());
    }
  }
}

}  // namespace tarno::reactive::detail
