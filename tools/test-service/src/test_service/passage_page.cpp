/*
 * Works on a member's Passage held in the service's state: finds it, answers what its contract,
 * custody and remaining steps are, and moves it through its lifecycle. lifecycle_action is the
 * entry point for changes; it checks the request, records events through record_event, sets the
 * new state and stores the answer for a repeat of the request. Several answers are derived from
 * the lists a Passage holds instead of being stored, so the order of its contracts and events, and
 * of the state's handoffs, matters. Hashes go through canonical_hash.
 */
#include "test_service/passage_page.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "api/records/change_journal.hpp"
#include "core/domain/content_hash.hpp"
#include "json/value_tree.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

bool one_of(std::string_view state, std::initializer_list<std::string_view> states) {
  return std::ranges::find(states, state) != states.end();
}

// Rolling back restores every change that is not restored or under review already.
void restore_changes(TaskPassage& p, std::int64_t at_ms) {
  // Entries that cannot be selected are passed over untouched. The others are edited as a copy and
  // put back whole, with a "result_hash" made from the entry's own hash and the time of the
  // restore.
  for (auto& change : p.changes) {
    nlohmann::json entry = change.entry.tree();
    if (!api::change_entry_selectable(change)) continue;
    entry["recovery"] = {
        {"state", "restored"},
        {"result_hash",
         canonical_hash(json::Value(nlohmann::json{{"entry_hash", entry.value("entry_hash", "")},
                                                   {"restored_at_ms", at_ms}}))}};
    change.entry = json::Value(std::move(entry));
  }
}

}  // namespace

std::string text_at(const nlohmann::json& tree, const char* pointer) {
  // The pointer must be empty or start with "/", or its constructor throws. A missing member and
  // one that is not a string both read as empty text, so callers cannot tell them apart.
  const nlohmann::json::json_pointer p(pointer);
  return tree.contains(p) && tree.at(p).is_string() ? tree.at(p).get<std::string>() : std::string();
}

// The result points into the state, so writing through it changes the state itself. A Passage of
// another owner gives null, just as an unknown id does.
TaskPassage* member_passage(State& state, const Member& member, std::string_view id) {
  for (auto& p : state.task_passages)
    if (p.owner == member.user_id && p.view.id == id) return &p;
  return nullptr;
}

// Searches from the back for an accepted contract and falls back to the last one when none is
// accepted. With an accepted first contract and an unaccepted second, the first is still current.
// Null only when there are no contracts.
const api::PassageContractView* current_contract(const TaskPassage& passage) {
  for (auto it = passage.contracts.rbegin(); it != passage.contracts.rend(); ++it)
    if (it->accepted_at_ms) return &*it;
  return passage.contracts.empty() ? nullptr : &passage.contracts.back();
}

std::string canonical_hash(const json::Value& value) {
  return core::ContentHash::of_canonical(value).value().to_hex();
}

void record_event(TaskPassage& passage, std::string type, std::int64_t at_ms,
                  const json::Value& metadata, std::optional<json::Value> payload,
                  std::string_view actor_kind) {
  api::PassageEventView e;
  e.passage_id = passage.view.id;
  e.event_type = std::move(type);
  e.payload = std::move(payload);
  e.metadata = metadata;
  nlohmann::json actor{{"kind", actor_kind}};
  // Only a "user" actor carries an id, and it is the owner of the Passage; other kinds are
  // recorded by kind alone.
  if (actor_kind == "user") actor["id"] = passage.owner;
  e.actor = json::Value(std::move(actor));
  e.retention_class = "standard";
  e.created_at_ms = at_ms;
  passage.events.push_back(std::move(e));
}

// Settles the holder in three steps, each overriding the one before: the demo station at epoch 1,
// then the station named by the current contract, then a committed handoff.
CustodyHolder custody_holder(const State& state, const TaskPassage& passage) {
  CustodyHolder holder{kDemoStationId, {}, 1};
  if (const auto* contract = current_contract(passage)) {
    const auto& body = contract->contract.tree();
    if (text_at(body, "/body/environment/kind") == "station") {
      holder.station_id = text_at(body, "/body/environment/station_id");
      holder.chamber_id = text_at(body, "/body/environment/chamber_id");
    }
  }
  for (const auto& h : state.handoffs)
    if (h.view.passage_id == passage.view.id && h.view.status == "committed") {
      // No break here: the last committed handoff in the list wins, so with epochs 2 and 3
      // committed in that order the holder is the target of epoch 3.
      holder = {h.view.target_station_id, h.view.target_chamber_id, h.view.to_epoch};
    }
  return holder;
}

// Keeps the plan's order and leaves out steps without an id. With steps a, b and c and a
// "step.succeeded" event for b, the result is a and c. Without a plan it is empty.
std::vector<std::string> remaining_step_ids(const TaskPassage& passage) {
  std::vector<std::string> out;
  if (!passage.plan) return out;
  const auto& steps = passage.plan->plan.tree().value("steps", nlohmann::json::array());
  for (const auto& step : steps) {
    const std::string id = step.value("id", "");
    const bool done = std::ranges::any_of(passage.events, [&](const api::PassageEventView& e) {
      return e.event_type == "step.succeeded" && text_at(e.metadata.tree(), "/step_id") == id;
    });
    if (!id.empty() && !done) out.push_back(id);
  }
  return out;
}

// The Seal of a Passage whose checks all passed: its step actions, changes and verification.
json::Value make_seal(const TaskPassage& p, const json::Value& verification, std::int64_t at_ms) {
  nlohmann::json actions = nlohmann::json::array();
  // Hashes are listed in the order the events were recorded, and that order is part of what the
  // manifest hash covers. An event without a hash adds nothing.
  for (const auto& e : p.events)
    if (e.event_type == "step.succeeded")
      if (auto hash = text_at(e.metadata.tree(), "/action_hash"); !hash.empty())
        actions.push_back(hash);
  nlohmann::json manifest{{"passage_id", p.view.id},
                          {"contract_hash", p.view.current_contract_hash.value_or("")},
                          {"plan_hash", p.plan ? p.plan->plan_hash : std::string()},
                          {"action_hashes", std::move(actions)},
                          {"change_count", p.changes.size()},
                          {"verification", verification.tree()}};
  // Must be computed before the manifest is moved into the Seal below. It covers the manifest
  // alone, not the Seal's id or "sealed_at_ms".
  const auto manifest_hash = canonical_hash(json::Value(manifest));
  return json::Value(
      nlohmann::json{{"id", "seal-" + p.view.id.substr(0, 8)},
                     {"passage_id", p.view.id},
                     {"sealed_at_ms", at_ms},
                     {"manifest", std::move(manifest)},
                     {"manifest_hash", manifest_hash},
                     {"signature", {{"algorithm", "ed25519"}, {"key_id", "tarno-seal-key-1"}}}});
}

api::PassageScheduleRevisionView cancelled_schedule(const TaskPassage& p, const Member& member,
                                                    std::int64_t at_ms) {
  // The Passage needs at least one schedule, since back() on an empty list is undefined;
  // lifecycle_action checks this before calling.
  const auto& current = p.schedules.back().view;
  api::PassageScheduleRevisionView view;
  view.id = random_uuid();
  view.passage_id = p.view.id;
  view.revision = current.revision + 1;
  view.kind = "cancelled";
  view.contract_revision = current.contract_revision;
  view.contract_hash = current.contract_hash;
  view.supersedes = current.id;
  // Includes the hash of the schedule it replaces, so each cancellation is tied to the exact
  // revision before it: revision 4 hashes over the hash of revision 3.
  view.schedule_hash =
      canonical_hash(json::Value(nlohmann::json{{"passage_id", view.passage_id},
                                                {"revision", view.revision},
                                                {"kind", view.kind},
                                                {"supersedes", current.schedule_hash}}));
  view.created_by = json::Value(nlohmann::json{{"id", member.user_id}});
  view.created_at_ms = at_ms;
  return view;
}

// Checks come first, in order: the key, an earlier answer, the expected state, then whether the
// action suits the state. A refusal returns before anything is recorded, so the Passage is
// unchanged and the same key can be tried again.
Answer lifecycle_action(CallContext& call, const Member& member, TaskPassage& p,
                        const std::string& action, const std::optional<std::string>& expected_state,
                        const std::string& idempotency_key) {
  if (idempotency_key.empty()) return error_answer(400, "an idempotency key is required");
  // The key with the request it was made for; the same key for another request is refused.
  const std::string answered = idempotency_key + "#" + action;
  // After "k1" was used to pause, the list holds "k1#pause": pausing again with "k1" gets the
  // stored answer, while resuming with it gets 409. The "#" in the prefix keeps "k1" from matching
  // "k10#pause".
  for (const auto& a : p.answers) {
    if (a.key == answered) return json_answer(a.view);
    if (a.key.starts_with(idempotency_key + "#"))
      return error_answer(409, "the idempotency key was already used for another request");
  }
  // Tested after the stored answers, because a repeated request still names the state from before
  // its first run, which has since changed.
  if (expected_state && *expected_state != p.view.state)
    return error_answer(409, "the Passage is " + p.view.state + ", not " + *expected_state);

  const auto now = now_ms();
  // A reference, not a copy: once p.view.state is assigned, this reads the new state. Messages and
  // events that need the old one must come before the assignment.
  const auto& state = p.view.state;
  // Built before any branch runs, so "from_state" holds the state the action started from.
  const json::Value by(nlohmann::json{{"by", member.user_id}, {"from_state", state}});
  if (action == "pause") {
    if (!one_of(state, {"queued", "running", "awaiting_approval"}))
      return error_answer(409, "a " + state + " Passage cannot be paused");
    record_event(p, "passage.paused", now, by);
    p.view.state = "paused";
  } else if (action == "resume") {
    if (state != "paused") return error_answer(409, "only a paused Passage can be resumed");
    record_event(p, "passage.resumed", now, by);
    p.view.state = "running";
  } else if (action == "cancel") {
    // A failed or paused Passage can still be cancelled; only these three states are final for
    // this action.
    if (one_of(state, {"cancelled", "rolled_back", "sealed"}))
      return error_answer(409, "the Passage is already " + state);
    record_event(p, "passage.cancelled", now, by);
    // A cancelled Passage never starts, so its schedule ends with it.
    if (!p.schedules.empty() && p.schedules.back().view.kind == "scheduled")
      p.schedules.push_back({idempotency_key + "#cancel", cancelled_schedule(p, member, now)});
    p.view.state = "cancelled";
  } else if (action == "rollback") {
    // "cancelled" is allowed here, so a Passage can be cancelled first and have its changes rolled
    // back later.
    if (!one_of(state, {"running", "paused", "failed", "cancelled"}))
      return error_answer(409, "a " + state + " Passage cannot be rolled back");
    record_event(p, "rollback.started", now, by);
    restore_changes(p, now);
    record_event(p, "rollback.completed", now,
                 json::Value(nlohmann::json{{"restored_changes", p.changes.size()}}), std::nullopt,
                 "station");
    p.view.state = "rolled_back";
  } else {
    return error_answer(400, "unknown Passage action " + action);
  }
  // Stored after the state was set, so a repeat of the request is answered with the state it
  // reached.
  p.answers.push_back({answered, p.view});
  // Set only when an action went through; refusals and repeated answers return earlier and leave
  // it alone.
  call.changed = true;
  return json_answer(p.view);
}

}  // namespace tarno::test_service
