/*
 * Supplies an owner-review registry backed by a headless approval sink. Each registry makes one
 * sink and hands out shared ownership of it, so a runtime still holding the sink keeps it alive
 * after the registry is gone.
 */
#include "station/supervisor/owner_reviews.hpp"

namespace tarno::station {
namespace {

class RefusingOwnerReviews final : public OwnerReviews {
 public:
  std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals() const override {
    return approvals_;
  }
  void cancel_pending() const override {}

 private:
  std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals_ =
      std::make_shared<chat_runner::policy::HeadlessApprovals>();
};

}  // namespace

std::shared_ptr<const OwnerReviews> refusing_owner_reviews() {
  return std::make_shared<RefusingOwnerReviews>();
}

}  // namespace tarno::station
