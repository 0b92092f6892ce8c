#pragma once

// The owner-review registry the Station runtime asks when a recovery or a local release needs
// the owner's decision. The desktop shell plugs its review broker in; until then, and in the
// managed background service, every review is refused.

#include <memory>

#include "chat_runner/policy/approval_sink.hpp"

namespace tarno::station {

class OwnerReviews {
 public:
  virtual ~OwnerReviews() = default;
  // What the runtime is handed to ask the owner.
  virtual std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals() const = 0;
  // Refuses every pending review and wakes whoever shows them; called on every stop.
  virtual void cancel_pending() const = 0;
};

// Answers no to every review; nothing is ever pending.
std::shared_ptr<const OwnerReviews> refusing_owner_reviews();

}  // namespace tarno::station
