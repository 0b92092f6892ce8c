#include "desktop/recovery_review/review_session.hpp"

#include "desktop/recovery_review/owner_review_brokers.hpp"

namespace tarno::desktop::recovery_review {

namespace {

// What the Station supervisor holds: the recovery broker as the runtime's approval sink, and
// the refusal of everything pending on every stop.
class DesktopOwnerReviews final : public station::OwnerReviews {
 public:
  std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals() const override {
    return recovery_reviews();
  }
  void cancel_pending() const override { recovery_review::cancel_pending(); }
};

}  // namespace

void begin_session() {
  begin_session(process_review_brokers());
}
void close_session() {
  close_session(process_review_brokers());
}
void cancel_pending() {
  cancel_pending(process_review_brokers());
}

std::shared_ptr<const station::OwnerReviews> desktop_owner_reviews() {
  return std::make_shared<DesktopOwnerReviews>();
}

}  // namespace tarno::desktop::recovery_review
