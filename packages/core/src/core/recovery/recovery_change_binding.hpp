#pragma once

// One change-journal entry that a recovery command targets, and that each outcome of its
// result answers for.

#include <cstdint>
#include <expected>
#include <optional>

#include "core/change_journal/recovery_operation.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct RecoveryChangeBinding {
  ChangeJournalEntryId journal_entry_id;
  std::int64_t journal_sequence = 0;
  ContentHash journal_entry_hash;
  ChamberId chamber_id;
  StepId step_id;
  ActionId action_id;
  ContentHash action_hash;
  ContentHash action_result_hash;
  ContentHash recovery_plan_hash;
  RecoveryOperation operation = RecoveryOperation::Restore;
  std::optional<ContentHash> material_hash;  // exactly for restore; written as null when none

  std::expected<void, DomainError> validate() const;
  bool operator==(const RecoveryChangeBinding&) const = default;
};
TARNO_JSON_DECLARE(RecoveryChangeBinding);

}  // namespace tarno::core
