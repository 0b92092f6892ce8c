#pragma once

// What the Passage page's calls share with the Task preparation, details and custody calls: a
// member's Passage by id, its current contract, the events it records as it runs, who holds it,
// and the lifecycle actions on it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/fwd.hpp"
#include "test_service/calls.hpp"

namespace tarno::test_service {

// The member's own Passage with that id, or none.
TaskPassage* member_passage(State& state, const Member& member, std::string_view id);

// Of its contracts, from the end, the last accepted one; else the last one; none when empty.
const api::PassageContractView* current_contract(const TaskPassage& passage);

// The string at a JSON pointer ("/a/b") of `tree`, or "" when there is none or it is no string.
std::string text_at(const nlohmann::json& tree, const char* pointer);

// The hash the service writes for a JSON value: SHA-256 of its canonical text, in hexadecimal.
std::string canonical_hash(const json::Value& value);

// Appends an event; `seq` and `id` are given when the events are listed, after the ones told from
// the preparation.
void record_event(TaskPassage& passage, std::string type, std::int64_t at_ms,
                  const json::Value& metadata, std::optional<json::Value> payload = std::nullopt,
                  std::string_view actor_kind = "user");

// Where the Passage runs: the target of its last committed handoff, else the Station and Chamber
// its current contract names, else the demo Station; and the custody epoch there.
struct CustodyHolder {
  std::string station_id;
  std::string chamber_id;
  std::uint64_t epoch = 1;
};
CustodyHolder custody_holder(const State& state, const TaskPassage& passage);

// The plan steps that have not succeeded yet, in plan order.
std::vector<std::string> remaining_step_ids(const TaskPassage& passage);

// The Seal of a Passage whose checks all passed: the action hashes of its succeeded steps, its
// change count and `verification`, the entries of its checks.
json::Value make_seal(const TaskPassage& passage, const json::Value& verification,
                      std::int64_t at_ms);

// The revision that cancels the Passage's current schedule (its last revision, "scheduled").
api::PassageScheduleRevisionView cancelled_schedule(const TaskPassage& passage,
                                                    const Member& member, std::int64_t at_ms);

// A Passage known only through a Gate of the member bound to it (it has no contract or plan
// here), with what its Gate binds.
struct GatePassage {
  api::PassageView view;
  std::string action_hash;
  std::string station_id;
  std::string chamber_id;
};
std::optional<GatePassage> gate_passage(const CallContext& call, const Member& member,
                                        std::string_view id);

// "pause", "resume", "cancel" and "rollback" on `passage`: the expected state is checked, and a
// repeated idempotency key answers what its first request answered.
Answer lifecycle_action(CallContext& call, const Member& member, TaskPassage& passage,
                        const std::string& action, const std::optional<std::string>& expected_state,
                        const std::string& idempotency_key);

}  // namespace tarno::test_service
