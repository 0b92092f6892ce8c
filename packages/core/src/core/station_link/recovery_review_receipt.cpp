/*
 * Serializes the receipt for an executed recovery review and checks it against that review. The
 * check goes from the review to the approved command and then to the result, each step resting on
 * the one before.
 */
#include "core/station_link/recovery_review_receipt.hpp"

#include "core/station_link/recovery_review.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr auto kStationRecoveryReceipt = json::record<StationRecoveryReceipt>(
    "StationRecoveryReceipt", json::field("review_id", &StationRecoveryReceipt::review_id),
    json::field("command", &StationRecoveryReceipt::command),
    json::field("result", &StationRecoveryReceipt::result));

}  // namespace

TARNO_JSON_RECORD(StationRecoveryReceipt, kStationRecoveryReceipt)

std::expected<void, DomainError> StationRecoveryReceipt::verify_for_review(
    const RecoveryReviewBody& review, const SigningKeyMetadata& trusted) const {
  // Member by member, targets in list order, the optional material hash included.
  if (review_id != review.review_id || command.command != review.command)
    return std::unexpected(
        DomainError::parent_mismatch("Station recovery receipt", "cloud recovery review"));
  // The result is checked against the value this step returns, so it cannot be reached without a
  // verified approval.
  auto approved = command.verify_station_approval(trusted, review.command.authorized_owner);
  // The two expected types hold different values, so the error is moved into a new one.
  if (!approved) return std::unexpected(std::move(approved.error()));
  return result.verify_for_command(*approved, trusted);
}

}  // namespace tarno::core
