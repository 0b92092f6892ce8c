/*
 * Value types for moving custody of a passage between stations: the handoff with its signatures
 * and events, a preview, and two inputs. The structs hold data and a member-by-member comparison
 * but enforce no rule among their members, such as an order between from_epoch and to_epoch. Times
 * ending in _ms are signed 64-bit integers, and epochs are unsigned.
 */
#pragma once

// Custody handoffs of a Passage, their previews, and the inputs that start and cancel one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace tarno::api {

struct CustodySignatureProjectionView {
  // Starts as false, so a default-built projection does not count as verified.
  bool verified = false;
  std::string signed_content_hash;
  bool operator==(const CustodySignatureProjectionView&) const = default;
};
TARNO_JSON_DECLARE(CustodySignatureProjectionView);

struct PassageHandoffEventView {
  std::uint32_t sequence = 0;
  std::string event_type;
  std::string event_hash;
  // No value differs from an empty string, also under the comparison below.
  std::optional<std::string> artifact_hash;
  std::int64_t occurred_at_ms = 0;
  bool operator==(const PassageHandoffEventView&) const = default;
};
TARNO_JSON_DECLARE(PassageHandoffEventView);

struct PassageHandoffView {
  std::string id;
  std::string passage_id;
  std::string accepted_contract_hash;
  std::uint64_t from_epoch = 0;
  std::uint64_t to_epoch = 0;
  std::string source_station_id;
  std::string target_station_id;
  std::string target_chamber_id;
  std::string checkpoint_hash;
  std::vector<std::string> allowed_remaining_step_ids;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  std::string reason_code;
  std::string offer_hash;
  std::string status;
  std::optional<std::string> commit_hash;
  // Has three states to tell apart: no signature, a signature with verified false, and one with
  // verified true. Testing the optional alone does not show that the signature was verified.
  std::optional<CustodySignatureProjectionView> source_signature;
  std::optional<CustodySignatureProjectionView> target_signature;
  // Order matters for equality: two handoffs with the same events in a different order compare
  // unequal.
  std::vector<PassageHandoffEventView> timeline;
  std::optional<std::string> source_delivery;
  bool operator==(const PassageHandoffView&) const = default;
};
TARNO_JSON_DECLARE(PassageHandoffView);

struct PassageCustodyPreviewView {
  std::string passage_id;
  std::string accepted_contract_hash;
  std::uint64_t custody_epoch = 0;
  std::string source_station_id;
  std::string source_chamber_id;
  std::string checkpoint_hash;
  std::vector<std::string> remaining_step_ids;
  bool operator==(const PassageCustodyPreviewView&) const = default;
};
TARNO_JSON_DECLARE(PassageCustodyPreviewView);

// Input; "expires_in_ms" is written as null when there is none.
struct InitiatePassageHandoffInput {
  std::string target_station_id;
  std::string target_chamber_id;
  std::vector<std::string> expected_remaining_step_ids;
  std::string idempotency_key;
  std::string reason_code;
  // Zero is a value of its own and is not the same as none.
  std::optional<std::int64_t> expires_in_ms;
  bool operator==(const InitiatePassageHandoffInput&) const = default;
};
TARNO_JSON_DECLARE(InitiatePassageHandoffInput);

// Input.
struct CancelPassageHandoffInput {
  std::string expected_offer_hash;
  bool operator==(const CancelPassageHandoffInput&) const = default;
};
TARNO_JSON_DECLARE(CancelPassageHandoffInput);

}  // namespace tarno::api
