#pragma once

// Recovery reviews of a Passage's file changes, change-journal entries, and the inputs that
// open and cancel a recovery.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct PassageRecoveryEventView {
  std::uint32_t sequence = 0;
  std::string event_type;
  std::string event_hash;
  std::optional<std::string> artifact_hash;
  std::optional<std::uint64_t> connection_generation;
  std::optional<std::string> reason_code;
  std::int64_t occurred_at_ms = 0;
  bool operator==(const PassageRecoveryEventView&) const = default;
};
TARNO_JSON_DECLARE(PassageRecoveryEventView);

struct PassageRecoveryView {
  std::string id;
  std::string passage_id;
  std::string requester_user_id;
  std::string station_owner_user_id;
  std::string station_id;
  std::string chamber_id;
  std::vector<std::string> selected_entry_ids;
  std::uint32_t target_count = 0;
  std::string operation;
  std::string expected_journal_head;
  std::string command_hash;
  std::string review_hash;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  std::string status;
  std::vector<PassageRecoveryEventView> timeline;
  std::optional<std::string> delivery;
  bool local_owner_approval_required = false;
  bool operator==(const PassageRecoveryView&) const = default;
};
TARNO_JSON_DECLARE(PassageRecoveryView);

// Cancellation is offered only while delivery is pending and nothing else has happened.
bool recovery_cancellable(const PassageRecoveryView& recovery);

// One change-journal entry, kept as received; read it with the helpers of change_journal.hpp.
struct ChangeJournalEntryView {
  json::Value entry;  // null is a value
  bool operator==(const ChangeJournalEntryView&) const = default;
};
TARNO_JSON_DECLARE(ChangeJournalEntryView);

// Input; "expires_in_ms" is written as null when there is none.
struct CreatePassageRecoveryInput {
  std::vector<std::string> selected_entry_ids;
  std::string idempotency_key;
  std::optional<std::int64_t> expires_in_ms;
  bool operator==(const CreatePassageRecoveryInput&) const = default;
};
TARNO_JSON_DECLARE(CreatePassageRecoveryInput);

// Input.
struct CancelPassageRecoveryInput {
  std::string expected_review_hash;
  bool operator==(const CancelPassageRecoveryInput&) const = default;
};
TARNO_JSON_DECLARE(CancelPassageRecoveryInput);

}  // namespace tarno::api
