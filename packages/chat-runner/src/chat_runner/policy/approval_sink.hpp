#pragma once

// How the runtime asks the person at this computer: a local confirmation for the older tunnel,
// and the owner reviews of a recovery and of a local release. Shared between threads; the two
// reviews may block until the owner decides, so callers run them on the blocking pool. A sink
// that shows reviews closes one whose `withdrawn` token fires (answering Closed) and tells the
// owner why.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/actor.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::policy {

// The only answers a review gives.
enum class ReviewDecision : std::uint8_t {
  CannotReview = 0,
  DeadlinePassed = 1,
  Closed = 2,           // e.g. the Station stopped
  BindingMismatch = 3,  // the request is not what the owner was shown
  Approved = 4,
  Denied = 5,
};

// What the owner sees of a recovery.
struct LocalRecoveryReview {
  core::Uuid review_id;
  core::StationId station_id;
  core::PassageId passage_id;
  std::size_t target_count = 0;
  std::int64_t deadline_ms = 0;  // the command's expires_at_ms
  std::string operation;         // "restore" or "compensate"
  // Cancelled when the connection the review came on has ended: nobody waits for the answer
  // any more, so the sink closes the review (answering Closed) and tells the owner why.
  runtime::CancellationToken withdrawn = {};
};

struct LocalReleaseArtifactView {
  std::string label;
  std::string media_type;
  std::uint64_t size_bytes = 0;
};

// What the owner sees of a local release.
struct LocalReleaseReview {
  core::Uuid review_id;
  core::StationId station_id;
  core::PassageId passage_id;
  core::ActionId action_id;
  core::ContentHash action_hash;
  core::ContentHash contract_hash;
  std::string model_policy;
  std::string tool;
  core::Capability required_capability = core::Capability::FilesystemRead;
  std::vector<std::pair<std::string, std::uint64_t>> categories;  // the descriptor's key order
  std::vector<LocalReleaseArtifactView> artifacts;
  std::uint64_t value_count = 0;
  std::uint64_t output_bytes = 0;
  std::int64_t deadline_ms = 0;  // the review's expires_at_ms
  core::ActorRef requester;
  core::ActorRef recipient;
  // As for a recovery review.
  runtime::CancellationToken withdrawn = {};
};

class ApprovalSink {
 public:
  virtual ~ApprovalSink() = default;
  // Whether the person allows a call the policy refused; summary is "{tool}: {argument}".
  virtual bool locally_confirm(std::string_view tool, std::string_view summary) const = 0;
  virtual ReviewDecision review_recovery(const LocalRecoveryReview&) const {
    return ReviewDecision::CannotReview;
  }
  virtual ReviewDecision review_local_release(const LocalReleaseReview&) const {
    return ReviewDecision::CannotReview;
  }
};

// The managed background service has nobody to ask: everything is refused.
class HeadlessApprovals final : public ApprovalSink {
 public:
  bool locally_confirm(std::string_view, std::string_view) const override { return false; }
};

}  // namespace tarno::chat_runner::policy
