/*
 * Checks that a checkpoint's two counts agree with their chain heads, and hashes it only when the
 * checks pass.
 */
#include "core/custody/custody_checkpoint.hpp"

#include "json/record.hpp"

namespace tarno::core {
namespace {

using Checkpoint = CustodyCheckpoint;
constexpr auto kCheckpoint = json::record<Checkpoint>(
    "CustodyCheckpoint", json::field("completed_action_count", &Checkpoint::completed_action_count),
    json::field("action_result_chain_head", &Checkpoint::action_result_chain_head),
    json::field("change_count", &Checkpoint::change_count),
    json::field("change_journal_head", &Checkpoint::change_journal_head));

bool head_matches_count(std::uint64_t count, const std::optional<ContentHash>& head) {
  // Both sides must agree: count 0 without a head and count 3 with one pass, while count 3 without
  // a head or count 0 with one fails.
  return (count == 0) == !head.has_value();
}

}  // namespace

TARNO_JSON_RECORD(CustodyCheckpoint, kCheckpoint)

std::expected<void, DomainError> CustodyCheckpoint::validate() const {
  // Consistency is tested before size, so 5000 actions without a head report the mismatch, not the
  // limit.
  if (!head_matches_count(completed_action_count, action_result_chain_head) ||
      !head_matches_count(change_count, change_journal_head))
    return std::unexpected(
        DomainError::parent_mismatch("custody checkpoint count", "checkpoint chain head"));
  // Exactly 4096 passes and 4097 fails; change_count has no such limit.
  if (completed_action_count > kMaxCompletedActions)
    return std::unexpected(
        DomainError::resource_limit_exceeded("custody_completed_actions", kMaxCompletedActions));
  return {};
}

std::expected<ContentHash, DomainError> CustodyCheckpoint::checkpoint_hash() const {
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  return ContentHash::of_canonical(*this);
}

}  // namespace tarno::core
