#include "reactive/detail/effect.hpp"

namespace tarno::reactive::detail {

void EffectState::schedule() {
  if (scheduled_ || disposed_) return;
  scheduled_ = true;
  runtime_->schedule_effect(shared_from_this());
}

void EffectState::run() {
  scheduled_ = false;
  if (disposed_) return;
  if (cleanup_) {
    ObserverScope untracked(nullptr);
    std::exchange(cleanup_, nullptr)();
  }
  clear_sources();
  ObserverScope scope(this);
  cleanup_ = body_();
}

void EffectState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  clear_sources();
  if (cleanup_) {
    ObserverScope untracked(nullptr);
    std::exchange(cleanup_, nullptr)();
  }
}

}  // namespace tarno::reactive::detail
