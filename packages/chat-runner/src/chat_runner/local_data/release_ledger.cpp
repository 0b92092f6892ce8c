// The ledger side of local release reviews: one durable decision per retained output, and the
// receipt body the Station signs for it.

#include <algorithm>

#include "chat_runner/local_data/capsule.hpp"
#include "core/domain/canonical_json.hpp"

namespace tarno::chat_runner::local_data {
namespace {

// Keeps one decision for each retained output and builds the receipt body from it.
// release_consent_intent supplies the tool and capability behind a descriptor, resolve_release
// records a decision, and replay_release rebuilds the receipt of one already recorded. All three
// call require_persistable, then take the mutex and look the entry up through matching_entry,
// whose pointer leads into the shared file_ and must not outlive the lock. A decision is written
// to the capsule file before it stays in memory.
constexpr std::size_t kMaxToolBytes = 256;

// Both must agree: the same review id with a different hash counts as another review.
bool same_review(const StoredReleaseDecision& decision,
                 const core::LocalReleaseReviewEnvelope& envelope) {
  return decision.review_id == envelope.review.review_id &&
         decision.review_hash == envelope.review_hash;
}

// With a review issued at 1000 and expiring at 2000, Approved and Denied fit 1000 to 1999, Expired
// fits from 2000 on, and Failed and EffectUnknown fit from 1000 with no upper end.
bool within_window(core::LocalReleaseDecisionKind kind, std::int64_t t,
                   const core::LocalReleaseReviewBody& review) {
  using Kind = core::LocalReleaseDecisionKind;
  switch (kind) {
    case Kind::Approved:
    case Kind::Denied:
      return review.issued_at_ms <= t && t < review.expires_at_ms;
    case Kind::Expired:
      return t >= review.expires_at_ms;
    case Kind::Failed:
    case Kind::EffectUnknown:
      return t >= review.issued_at_ms;
  }
  // Reached by a kind outside the enumerators above, which is refused.
  return false;
}

// The entry for the review's handle, checked against the descriptor the service signed.
std::expected<const ReleaseEntry*, RunnerError> matching_entry(
    const CapsuleFile& file, const core::LocalReleaseDescriptor& descriptor) {
  const auto found = file.releases.find(descriptor.handle);
  // An unknown handle is no error here: replay_release turns the null into an empty optional, the
  // other two callers into kUnavailable.
  if (found == file.releases.end()) return nullptr;
  if (found->second.descriptor != descriptor)
    return std::unexpected(RunnerError{"local release review does not match retained output"});
  return &found->second;
}

// Takes the decision, reason and time from the stored record, so a replay repeats what was first
// recorded.
std::expected<core::LocalReleaseReceiptBody, RunnerError> release_receipt(
    const core::LocalReleaseReviewEnvelope& envelope, const ReleaseEntry& entry,
    const StoredReleaseDecision& decision) {
  core::LocalReleaseReceiptBody body;
  body.review_id = envelope.review.review_id;
  body.review_hash = envelope.review_hash;
  body.descriptor = entry.descriptor;
  body.decision = decision.decision;
  body.reason_code = decision.reason_code;
  body.decided_at_ms = decision.decided_at_ms;
  // Output, hash and salt are filled in for an approval alone; with the salt the receiver can
  // recompute the descriptor's output_commitment.
  if (decision.decision == core::LocalReleaseDecisionKind::Approved) {
    auto canonical = core::canonical_json_bytes(entry.output);
    if (!canonical)
      return std::unexpected(
          RunnerError{"encode approved Station-local output: " + canonical.error().message()});
    body.released_output = entry.output;
    body.released_output_hash = core::ContentHash::digest(*canonical);
    body.commitment_salt = entry.commitment_salt;
  }
  if (auto valid = body.validate(); !valid)
    return std::unexpected(
        RunnerError{"validate local release receipt: " + valid.error().message()});
  return body;
}

const RunnerError kUnavailable{"local release handle is unavailable"};
const RunnerError kOtherReview{"local release was already decided for another review"};

}  // namespace

std::expected<std::optional<core::LocalReleaseReceiptBody>, RunnerError>
LocalDataCapsule::replay_release(const core::LocalReleaseReviewEnvelope& envelope) const {
  if (auto allowed = require_persistable(); !allowed) return std::unexpected(allowed.error());
  std::lock_guard lock(mutex_);
  auto entry = matching_entry(file_, envelope.review.descriptor);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Empty means nothing has been decided: no entry under the handle, or one still waiting.
  if (*entry == nullptr || !(*entry)->decision) return std::nullopt;
  if (!same_review(*(*entry)->decision, envelope)) return std::unexpected(kOtherReview);
  auto receipt = release_receipt(envelope, **entry, *(*entry)->decision);
  if (!receipt) return std::unexpected(std::move(receipt.error()));
  return std::move(*receipt);
}

std::expected<ReleaseConsentIntent, RunnerError> LocalDataCapsule::release_consent_intent(
    const core::LocalReleaseDescriptor& descriptor) const {
  if (auto allowed = require_persistable(); !allowed) return std::unexpected(allowed.error());
  std::lock_guard lock(mutex_);
  auto entry = matching_entry(file_, descriptor);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (*entry == nullptr) return std::unexpected(kUnavailable);
  const auto& tool = (*entry)->tool;
  // Also true for an empty name, since the search then finds nothing.
  const bool blank = tool.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
  const bool control = std::any_of(tool.begin(), tool.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (blank || tool.size() > kMaxToolBytes || control)
    return std::unexpected(RunnerError{"local release action identity is unavailable"});
  if (!(*entry)->required_capability)
    return std::unexpected(RunnerError{"local release capability identity is unavailable"});
  return ReleaseConsentIntent{tool, *(*entry)->required_capability};
}

// Repeating a call for the same review returns the recorded decision's receipt without another
// write, but its time must still fit the window of the kind it passes.
std::expected<core::LocalReleaseReceiptBody, RunnerError> LocalDataCapsule::resolve_release(
    const core::LocalReleaseReviewEnvelope& envelope, core::LocalReleaseDecisionKind kind,
    std::string_view reason_code, std::int64_t decided_at_ms) {
  if (auto allowed = require_persistable(); !allowed) return std::unexpected(allowed.error());
  if (!within_window(kind, decided_at_ms, envelope.review))
    return std::unexpected(RunnerError{"local release decision is outside the exact review window"});
  std::lock_guard lock(mutex_);
  auto entry = matching_entry(file_, envelope.review.descriptor);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (*entry == nullptr) return std::unexpected(kUnavailable);
  if ((*entry)->decision) {
    if (!same_review(*(*entry)->decision, envelope)) return std::unexpected(kOtherReview);
    // The first recorded decision wins over whatever this call says.
    return release_receipt(envelope, **entry, *(*entry)->decision);
  }

  const StoredReleaseDecision decision{envelope.review.review_id, envelope.review_hash, kind,
                                       std::string(reason_code), decided_at_ms};
  const auto& handle = envelope.review.descriptor.handle;
  // Encoded with the decision, kept in memory only once the file holds it.
  auto& stored = file_.releases.at(handle);
  // Set just long enough for encode to see it. With the reset before the write, a failed encode or
  // write leaves the entry undecided in memory, so a later call can try again.
  stored.decision = decision;
  auto bytes = encode(file_);
  stored.decision.reset();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto written = persist_blob(*bytes); !written) return std::unexpected(std::move(written.error()));
  // Looked up afresh after the write instead of relying on the earlier reference.
  const auto found = file_.releases.find(handle);
  if (found == file_.releases.end())
    return std::unexpected(RunnerError{"local release handle disappeared"});
  found->second.decision = decision;
  return release_receipt(envelope, found->second, decision);
}

}  // namespace tarno::chat_runner::local_data
