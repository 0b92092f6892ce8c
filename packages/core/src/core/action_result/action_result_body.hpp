#pragma once

// What a Station reports about one bounded action once it has ended: the identifiers that tie
// it to the signed action, the outcome, the output, artifacts, changes, how it ran and what
// became of data kept on the Station. The content that the Station hashes and signs.

#include <cstddef>
#include <expected>
#include <vector>

#include "core/action_result/action_outcome.hpp"
#include "core/action_result/result_attachments.hpp"
#include "core/change_journal/change_details.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::core {

// Read without any check; `validate` is the one rule, and a signed result runs it.
struct ActionResultBody {
  static constexpr std::size_t kMaxErrorCodeBytes = 128;
  static constexpr std::size_t kMaxSafeMessageBytes = 2048;
  static constexpr std::size_t kMaxProviderBytes = 128;
  static constexpr std::size_t kMaxArtifactNameBytes = 512;
  static constexpr std::size_t kMaxMediaTypeBytes = 256;
  static constexpr std::size_t kMaxReasonCodeBytes = 128;
  static constexpr std::size_t kMaxChanges = 64;
  static constexpr std::size_t kMaxCategoryBytes = 128;

  ActionId action_id;
  PassageId passage_id;
  StepId step_id;
  StationId station_id;
  ChamberId chamber_id;
  ContentHash action_hash;  // of the intent this result answers
  ActionOutcome outcome;
  json::Value output;  // any JSON value, null included
  std::vector<ActionArtifact> artifacts;
  EffectReport effect;                 // left out when unreported
  std::vector<ChangeDetails> changes;  // left out when empty
  ExecutionMetadata execution;
  LocalDataTransformSummary local_data;

  // In this order: ids, outcome texts, execution, artifacts, effect, change count, each
  // change, effect against changes, category names, then the local release state.
  std::expected<void, DomainError> validate() const;
  bool operator==(const ActionResultBody&) const = default;
};
TARNO_JSON_DECLARE(ActionResultBody);

}  // namespace tarno::core
