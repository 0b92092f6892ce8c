#include "core/station_link/recovery_review_receipt.hpp"

#include "core/station_link/recovery_review.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

using Receipt = StationRecoveryReceipt;
constexpr auto kReceipt = json::record<Receipt>(
    "StationRecoveryReceipt", json::field("review_id", &Receipt::review_id),
    json::field("command", &Receipt::command), json::field("result", &Receipt::result));

}  // namespace

TARNO_JSON_RECORD(StationRecoveryReceipt, kReceipt)

std::expected<void, DomainError> StationRecoveryReceipt::verify_for_review(
    const RecoveryReviewBody& review, const SigningKeyMetadata& trusted) const {
  // Member by member, targets in list order, the optional material hash included.
  if (review_id != review.review_id || command.command != review.command)
    return std::unexpected(
        DomainError::parent_mismatch("Station recovery receipt", "cloud recovery review"));
  auto approved = command.verify_station_approval(trusted, review.command.authorized_owner);
  if (!approved) return std::unexpected(std::move(approved.error()));
  return result.verify_for_command(*approved, trusted);
}

}  // namespace tarno::core
