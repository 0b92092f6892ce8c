#pragma once

// The Station's answer to a recovery review that it executed: the command as signed on the
// owner's approval and the signed result of carrying it out.

#include <expected>

#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "core/recovery/recovery_command.hpp"
#include "core/recovery/recovery_result.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct RecoveryReviewBody;

struct StationRecoveryReceipt {
  Uuid review_id;
  SignedRecoveryCommand command;
  SignedRecoveryResult result;

  // In this order: the receipt answers `review` (its id and exactly its command, else
  // ParentMismatch), the owner's approval under `trusted` (the Station's own device key), then
  // the result against that approved command.
  std::expected<void, DomainError> verify_for_review(const RecoveryReviewBody& review,
                                                     const SigningKeyMetadata& trusted) const;

  bool operator==(const StationRecoveryReceipt&) const = default;
};
TARNO_JSON_DECLARE(StationRecoveryReceipt);

}  // namespace tarno::core
