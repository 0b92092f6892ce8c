/*
 * Value types for a schedule's revisions, its current state and the requests that change it. An
 * overview owns its revisions by value, so copying one copies the whole history. Each type
 * compares member by member, including JSON values held as received.
 */
#pragma once

// A Passage's schedule with its revisions, and the inputs that create and cancel it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct PassageScheduleRevisionView {
  std::string id;
  std::string passage_id;
  // The zero initialisers give a default-built revision defined numbers; zero is not kept apart
  // from a received zero.
  std::uint32_t revision = 0;
  std::string kind;  // "scheduled" or "cancelled"
  std::uint32_t contract_revision = 0;
  std::string contract_hash;
  std::optional<json::Value> timing;  // null reads as none
  // An empty optional means no value, which stays distinct from an empty string.
  std::optional<std::string> supersedes;
  std::string schedule_hash;
  json::Value created_by;  // null is a value
  std::int64_t created_at_ms = 0;
  bool operator==(const PassageScheduleRevisionView&) const = default;
};
TARNO_JSON_DECLARE(PassageScheduleRevisionView);

struct PassageScheduleOverviewView {
  std::string passage_id;
  std::string state;
  // This and the next three members are separate optionals; the type itself does not force them to
  // be set or empty together.
  std::optional<std::uint32_t> current_revision;
  std::optional<std::string> current_hash;
  std::optional<std::int64_t> scheduled_at_ms;
  std::optional<std::int64_t> deadline_at_ms;
  // Nothing in this type ties the order or content of the list to `current_revision`.
  std::vector<PassageScheduleRevisionView> revisions;
  bool operator==(const PassageScheduleOverviewView&) const = default;
};
TARNO_JSON_DECLARE(PassageScheduleOverviewView);

// Input.
struct CreatePassageScheduleInput {
  std::uint32_t contract_revision = 0;
  std::string contract_hash;
  std::string idempotency_key;
  bool operator==(const CreatePassageScheduleInput&) const = default;
};
TARNO_JSON_DECLARE(CreatePassageScheduleInput);

// Input.
struct CancelPassageScheduleInput {
  std::string expected_hash;
  std::string idempotency_key;
  bool operator==(const CancelPassageScheduleInput&) const = default;
};
TARNO_JSON_DECLARE(CancelPassageScheduleInput);

}  // namespace tarno::api
