// What the Passage page reads and changes beyond the details drawer: contracts, plan, change
// journal, recovery reviews, schedule, custody preview, the human verification that seals a
// Passage, the Seal with its portable export and the proposal of a sealed Passage as a Skill.
// A Passage known only through a Gate has no contract, plan, changes or schedule here.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "api/records/change_journal.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"

namespace tarno::test_service {

// Serves the calls about one Passage on a common path: read_args parses the body, found resolves
// the member and the Passage, and own narrows it to a prepared TaskPassage where a call needs one.
// The writers edit that TaskPassage in place and set call.changed once every check has passed.
// Except for cancel_recovery, they keep the idempotency key beside the result and look for it
// before they test the Passage's state, so a retry still gets its first answer after the state has
// moved on. A passed review in verify makes the Seal that seal, seal_export and propose_skill
// depend on.
struct ChangesArgs {
  std::string token;
  std::string id;
  std::int64_t after_sequence = 0;
  // A limit of 0 gives an empty page, not an unlimited one.
  std::uint64_t limit = 0;
};
TARNO_JSON_DECLARE(ChangesArgs);
constexpr auto kChangesArgs = json::record<ChangesArgs>(
    "ChangesArgs", json::field("token", &ChangesArgs::token), json::field("id", &ChangesArgs::id),
    json::field("after_sequence", &ChangesArgs::after_sequence),
    json::field("limit", &ChangesArgs::limit));
TARNO_JSON_RECORD(ChangesArgs, kChangesArgs)

struct ScheduleCancelArgs {
  std::string token;
  std::string id;
  // Compared, together with the hash in input, with the latest schedule, so that a client with an
  // outdated view cannot cancel a newer one.
  std::uint32_t expected_revision = 0;
  api::CancelPassageScheduleInput input;
};
TARNO_JSON_DECLARE(ScheduleCancelArgs);
constexpr auto kScheduleCancelArgs = json::record<ScheduleCancelArgs>(
    "ScheduleCancelArgs", json::field("token", &ScheduleCancelArgs::token),
    json::field("id", &ScheduleCancelArgs::id),
    json::field("expected_revision", &ScheduleCancelArgs::expected_revision),
    json::field("input", &ScheduleCancelArgs::input));
TARNO_JSON_RECORD(ScheduleCancelArgs, kScheduleCancelArgs)

struct VerificationArgs {
  std::string token;
  std::string id;
  api::HumanVerificationInput input;
};
TARNO_JSON_DECLARE(VerificationArgs);
constexpr auto kVerificationArgs = json::record<VerificationArgs>(
    "VerificationArgs", json::field("token", &VerificationArgs::token),
    json::field("id", &VerificationArgs::id), json::field("input", &VerificationArgs::input));
TARNO_JSON_RECORD(VerificationArgs, kVerificationArgs)

struct RecoveryCreateArgs {
  std::string token;
  std::string passage_id;
  api::CreatePassageRecoveryInput input;
};
TARNO_JSON_DECLARE(RecoveryCreateArgs);
constexpr auto kRecoveryCreateArgs = json::record<RecoveryCreateArgs>(
    "RecoveryCreateArgs", json::field("token", &RecoveryCreateArgs::token),
    json::field("passage_id", &RecoveryCreateArgs::passage_id),
    json::field("input", &RecoveryCreateArgs::input));
TARNO_JSON_RECORD(RecoveryCreateArgs, kRecoveryCreateArgs)

struct RecoveryCancelArgs {
  std::string token;
  std::string passage_id;
  std::string review_id;
  api::CancelPassageRecoveryInput input;
};
TARNO_JSON_DECLARE(RecoveryCancelArgs);
constexpr auto kRecoveryCancelArgs = json::record<RecoveryCancelArgs>(
    "RecoveryCancelArgs", json::field("token", &RecoveryCancelArgs::token),
    json::field("passage_id", &RecoveryCancelArgs::passage_id),
    json::field("review_id", &RecoveryCancelArgs::review_id),
    json::field("input", &RecoveryCancelArgs::input));
TARNO_JSON_RECORD(RecoveryCancelArgs, kRecoveryCancelArgs)

struct ProposeArgs {
  std::string token;
  std::string id;
  api::NewPassageSkillProposalView input;
};
TARNO_JSON_DECLARE(ProposeArgs);
constexpr auto kProposeArgs = json::record<ProposeArgs>(
    "ProposeArgs", json::field("token", &ProposeArgs::token), json::field("id", &ProposeArgs::id),
    json::field("input", &ProposeArgs::input));
TARNO_JSON_RECORD(ProposeArgs, kProposeArgs)

namespace {

// Ten minutes, used when a recovery request gives no expires_in_ms.
constexpr std::int64_t kRecoveryLifetimeMs = 600000;
// Seven days, or 604,800,000 ms; a request for exactly this long is still accepted.
constexpr std::int64_t kLongestRecoveryMs = 7 * 24 * 3600 * 1000LL;
// Counted in bytes after trimming, so text outside ASCII reaches the limit with fewer characters.
constexpr std::size_t kLongestSummary = 2048;
constexpr std::uint64_t kLargestChangePage = 500;

// The answer is the same for an id that does not exist and for one that belongs to another member.
Answer no_passage(std::string_view id) {
  return error_answer(404, "no Passage " + std::string(id));
}

// The member's Passage, or its Gate-bound Passage, or 404.
struct Found {
  // Exactly one of task and gate is set when found returns this. task leads into call.state, so
  // edits through it change the state.
  TaskPassage* task = nullptr;
  std::optional<GatePassage> gate;
  // Dereferences gate without a test when task is null, which holds only because found fills in
  // one of the two.
  const api::PassageView& view() const { return task ? task->view : gate->view; }
};

// A template, because the argument structs share only a token field. The id is passed separately,
// as some structs call it id and others passage_id. A prepared Passage is preferred over Gates
// bound to the same id, and an error from signed_in is handed on unchanged.
template <class Args>
std::expected<Found, Answer> found(CallContext& call, const Args& args, std::string_view id) {
  auto member = signed_in(call, args.token);
  if (!member) return std::unexpected(member.error());
  if (auto* p = member_passage(call.state, **member, id)) return Found{p, std::nullopt};
  if (auto g = gate_passage(call, **member, id)) return Found{nullptr, std::move(g)};
  return std::unexpected(no_passage(id));
}

// Only the member's own prepared Passages change here.
std::expected<TaskPassage*, Answer> own(const Found& f) {
  if (f.task) return f.task;
  // 409 and not 404: the member may read this Passage, but there is no TaskPassage to work on.
  return std::unexpected(
      error_answer(409, "the Passage " + f.view().id + " was not prepared from a Task here"));
}

std::string trimmed(std::string_view text) {
  // Blank text returns early, because substr with npos as its start would throw. For "  ok " first
  // is 2 and the last kept position is 3, which gives a length of 2.
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

std::string contract_hash_of(const api::PassageContractView& contract) {
  return text_at(contract.contract.tree(), "/contract_hash");
}

// --- reads ---

Answer contracts(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  // A Gate-bound Passage gives an empty list here, while passage_plan answers 404 because a single
  // plan has no empty form.
  return json_answer(f->task ? f->task->contracts : std::vector<api::PassageContractView>{});
}

Answer passage_plan(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  if (!f->task || !f->task->plan) return error_answer(404, "the Passage has no plan");
  return json_answer(*f->task->plan);
}

Answer changes(CallContext& call) {
  auto args = read_args<ChangesArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  std::vector<api::ChangeJournalEntryView> out;
  if (!f->task) return json_answer(out);
  // A larger request is cut down silently: 1000 is served as 500.
  const auto limit = std::min(args->limit, kLargestChangePage);
  // Takes the first matches in stored order, and after_sequence is exclusive. With entries 1 to 5,
  // after_sequence 2 and limit 2 the answer is 3 and 4, and the next page is asked for with 4.
  for (const auto& c : f->task->changes)
    if (out.size() < limit && api::change_entry_sequence(c) > args->after_sequence)
      out.push_back(c);
  return json_answer(out);
}

Answer recoveries(CallContext& call) {
  auto args = read_args<PassageIdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->passage_id);
  if (!f) return f.error();
  std::vector<api::PassageRecoveryView> out;
  if (f->task)
    for (const auto& r : f->task->recoveries) out.push_back(r.view);
  return json_answer(out);
}

// Lists every revision, cancelled ones included, and takes the last as the current one. Cancelling
// appends a revision, so the state follows from the last entry's kind.
api::PassageScheduleOverviewView overview_of(const std::string& passage_id,
                                             const std::vector<TaskSchedule>& schedules) {
  api::PassageScheduleOverviewView o;
  o.passage_id = passage_id;
  o.state = "none";
  for (const auto& s : schedules) o.revisions.push_back(s.view);
  // Has to return before back() is called, which is undefined on an empty vector.
  if (schedules.empty()) return o;
  const auto& current = schedules.back().view;
  o.state = current.kind == "cancelled" ? "cancelled" : "scheduled";
  o.current_revision = current.revision;
  o.current_hash = current.schedule_hash;
  if (current.timing) {
    const auto& timing = current.timing->tree();
    // The tree is const, so a missing key must not be indexed and contains goes first. A deadline
    // or start that is null or text leaves its field unset instead of making get throw.
    if (timing.contains("not_before_ms") && timing["not_before_ms"].is_number_integer())
      o.scheduled_at_ms = timing["not_before_ms"].get<std::int64_t>();
    if (timing.contains("start_deadline_ms") && timing["start_deadline_ms"].is_number_integer())
      o.deadline_at_ms = timing["start_deadline_ms"].get<std::int64_t>();
  }
  return o;
}

Answer passage_schedule(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  // A Gate-bound Passage is passed on with no schedules and so reports the state none.
  return json_answer(
      overview_of(f->view().id, f->task ? f->task->schedules : std::vector<TaskSchedule>{}));
}

// Uses the same three statuses as in_flight in calls_custody.cpp; if the two drift apart, a
// preview may be shown for a handoff that initiate refuses. Here the owner is not compared, only
// the Passage id.
bool handoff_in_flight(const State& state, std::string_view passage_id) {
  return std::ranges::any_of(state.handoffs, [&](const Handoff& h) {
    const auto& s = h.view.status;
    return h.view.passage_id == passage_id &&
           (s == "offered" || s == "source_released" || s == "target_accepted");
  });
}

Answer custody_preview(CallContext& call) {
  auto args = read_args<PassageIdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->passage_id);
  if (!f) return f.error();
  auto p = own(*f);
  if (!p) return p.error();
  const TaskPassage& passage = **p;
  if (passage.view.state != "paused")
    return error_answer(409, "custody can move only while the Passage is paused");
  if (handoff_in_flight(call.state, passage.view.id))
    return error_answer(409, "a custody handoff of this Passage is already in progress");
  // Both are needed below: the hash is dereferenced for the preview, and a preview without a plan
  // is refused.
  if (!passage.view.current_contract_hash || !passage.plan)
    return error_answer(409, "the Passage has no accepted contract and plan");
  // initiate asks custody_holder and remaining_step_ids as well, so the step ids previewed here
  // are the ones it expects back while the Passage stays unchanged.
  const auto holder = custody_holder(call.state, passage);
  api::PassageCustodyPreviewView preview;
  preview.passage_id = passage.view.id;
  preview.accepted_contract_hash = *passage.view.current_contract_hash;
  preview.custody_epoch = holder.epoch;
  preview.source_station_id = holder.station_id;
  preview.source_chamber_id = holder.chamber_id;
  preview.remaining_step_ids = remaining_step_ids(passage);
  // The checkpoint names where the work stands: the events so far and what is left.
  preview.checkpoint_hash = canonical_hash(
      json::Value(nlohmann::json{{"passage_id", passage.view.id},
                                 {"epoch", holder.epoch},
                                 {"events", passage.events.size()},
                                 {"remaining_step_ids", preview.remaining_step_ids}}));
  return json_answer(preview);
}

// --- the Seal ---

// A Gate-bound sealed Passage's Seal: its one allowed action, no changes, no human review.
nlohmann::json gate_seal(const GatePassage& g) {
  // Built from the Gate's data on each read and not stored, unlike the Seal that verify keeps on a
  // prepared Passage.
  nlohmann::json manifest{{"passage_id", g.view.id},
                          {"action_hashes", nlohmann::json::array({g.action_hash})},
                          {"change_count", 0},
                          {"verification", nlohmann::json::array()}};
  // Hashed from a copy before the return statement moves manifest into the result.
  const auto manifest_hash = canonical_hash(json::Value(manifest));
  return {{"id", "seal-" + g.view.id.substr(0, 8)},
          {"passage_id", g.view.id},
          {"manifest", std::move(manifest)},
          {"manifest_hash", manifest_hash}};
}

std::expected<nlohmann::json, Answer> seal_of(const Found& f) {
  // The state is tested first, so a Passage that is not sealed gets 409, and the 404 below is left
  // for a sealed one without a stored Seal.
  if (f.view().state != "sealed")
    return std::unexpected(
        error_answer(409, "the Passage is " + f.view().state + "; it has no Seal"));
  if (f.task) {
    if (!f.task->seal) return std::unexpected(error_answer(404, "the Passage's Seal is missing"));
    // Returns a copy of the tree, so the callers may move from it without touching the stored
    // Seal.
    return f.task->seal->seal.tree();
  }
  return gate_seal(*f.gate);
}

Answer seal(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  auto s = seal_of(*f);
  if (!s) return s.error();
  return json_answer(api::SealView{json::Value(std::move(*s))});
}

Answer seal_export(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  auto s = seal_of(*f);
  if (!s) return s.error();
  nlohmann::json portable{{"format", "tarno.portable-seal"},
                          {"format_version", 1},
                          {"passage_id", f->view().id},
                          {"seal", std::move(*s)}};
  // The contract key is present only for a prepared Passage that has a current contract; otherwise
  // it is left out, not set to null.
  if (f->task)
    if (const auto* contract = current_contract(*f->task))
      portable["contract"] = contract->contract.tree();
  // The answer is a file name and the file's text, with the JSON indented by two spaces.
  return json_answer(
      api::PortableSealExportView{"tarno-seal-" + f->view().id + ".json", portable.dump(2)});
}

// The criterion's entry: a human review with what the reviewer wrote; any other check as run.
nlohmann::json verification_entries(const nlohmann::json& criteria, const std::string& human_id,
                                    const std::string& summary, const std::string& evidence) {
  // verify calls this only once the outcome is passed. Entries keep the order of the criteria. The
  // reviewed criterion carries the given summary and evidence, while the others use their own
  // description and a hash of the criterion itself.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : criteria) {
    const std::string id = c.value("id", "");
    if (id == human_id)
      out.push_back({{"criterion_id", id},
                     {"summary", summary},
                     {"outcome", "passed"},
                     {"evidence_hash", evidence}});
    else
      out.push_back(
          {{"criterion_id", id},
           {"summary", c.value("description", "")},
           {"outcome", "passed"},
           {"evidence_hash", canonical_hash(json::Value(nlohmann::json{{"criterion", c}}))}});
  }
  return out;
}

Answer verify(CallContext& call) {
  auto args = read_args<VerificationArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  auto own_passage = own(*f);
  if (!own_passage) return own_passage.error();
  TaskPassage& p = **own_passage;
  const auto& input = args->input;
  if (input.idempotency_key.empty()) return error_answer(400, "an idempotency key is required");
  // Key k1 for criterion c2 is kept as k1#verify:c2, which ties the key to this kind of request
  // and to this criterion.
  const std::string answered = input.idempotency_key + "#verify:" + input.criterion_id;
  // An exact match replays the stored view. The same key followed by # and something else was
  // spent on a different request and is refused.
  for (const auto& a : p.answers) {
    if (a.key == answered) return json_answer(a.view);
    if (a.key.starts_with(input.idempotency_key + "#"))
      return error_answer(409, "the idempotency key was already used for another request");
  }
  // Comes after the replay, because the first accepted review moves the Passage out of verifying
  // and a retry would fail here.
  if (p.view.state != "verifying")
    return error_answer(409, "the Passage is " + p.view.state + "; it is not waiting for a review");
  const auto* contract = current_contract(p);
  // The reviewer has to name the contract that was read, so a review of a replaced contract does
  // not count for the current one.
  if (contract == nullptr || contract_hash_of(*contract) != input.contract_hash)
    return error_answer(409, "contract " + input.contract_hash + " is not the current contract");
  const auto& body = contract->contract.tree()["body"];
  // A contract without verification reads as an empty list and ends in the 404 below. criterion
  // points into this copy, which therefore has to outlive its use.
  const auto criteria = body.value("verification", nlohmann::json::array());
  // The method is compared as well as the id, so a check that is not a human review cannot be
  // answered through this call.
  const auto criterion = std::ranges::find_if(criteria, [&](const nlohmann::json& c) {
    return c.value("id", "") == input.criterion_id && c.value("method", "") == "human_review";
  });
  if (criterion == criteria.end())
    return error_answer(404, "the contract has no human review " + input.criterion_id);
  // A criterion that names no reviewer falls to the requester, as does any value other than
  // station.
  const std::string reviewer = criterion->value("required_reviewer", "user");
  // A station review of a Passage without a Station owner leaves this id empty, and the test below
  // then refuses everyone.
  const std::string reviewer_id =
      reviewer == "station"
          ? (p.view.station_owner ? text_at(p.view.station_owner->tree(), "/id") : std::string())
          : text_at(p.view.requester.tree(), "/id");
  // found already accepted this token in the same call, which is why member is dereferenced
  // without a test.
  const auto member = signed_in(call, args->token);
  if (reviewer_id.empty() || (*member)->user_id != reviewer_id)
    return error_answer(403,
                        "this review is for the " +
                            std::string(reviewer == "station" ? "Station owner" : "requester"));
  if (input.outcome != "passed" && input.outcome != "failed")
    return error_answer(400, "the outcome is passed or failed, not " + input.outcome);
  // Trimmed before both tests, so a summary of spaces is refused as empty and outer blanks do not
  // count towards the length. 2048 bytes pass and 2049 do not.
  const auto summary = trimmed(input.summary);
  if (summary.empty()) return error_answer(400, "a verification summary is required");
  if (summary.size() > kLongestSummary)
    return error_answer(400, "the verification summary is longer than 2048 bytes");

  // One time for the events and the Seal, so that they agree.
  const auto now = now_ms();
  // Evidence sent by the client is used as it is; without it, a hash of the summary and the
  // reviewer takes its place.
  const auto evidence = input.evidence_hash.value_or(
      canonical_hash(json::Value(nlohmann::json{{"summary", summary}, {"by", reviewer_id}})));
  // Recorded for either outcome, ahead of the event that tells what became of the Passage.
  record_event(p, "verification.recorded", now,
               json::Value(nlohmann::json{{"criterion_id", input.criterion_id},
                                          {"outcome", input.outcome},
                                          {"evidence_hash", evidence}}));
  if (input.outcome == "passed") {
    auto s = make_seal(
        p, json::Value(verification_entries(criteria, input.criterion_id, summary, evidence)), now);
    // The id has to be read before s is moved into p.seal on the next line.
    p.view.seal_id = s.tree()["id"].get<std::string>();
    p.seal = api::SealView{std::move(s)};
    p.view.state = "sealed";
    record_event(p, "passage.sealed", now,
                 json::Value(nlohmann::json{{"seal_id", *p.view.seal_id}}), std::nullopt,
                 "service");
  } else {
    // No Seal is made. failed is one of the states in which create_recovery accepts a request.
    p.view.state = "failed";
    record_event(p, "verification.failed", now,
                 json::Value(nlohmann::json{{"criterion_id", input.criterion_id}}), std::nullopt,
                 "service");
  }
  // Stored last, so the kept view has the final state and seal id. It is a copy, and a replay
  // gives the Passage as it was at this moment, whatever happens to it later.
  p.answers.push_back({answered, p.view});
  call.changed = true;
  return json_answer(p.view);
}

// --- the schedule ---

Answer cancel_schedule(CallContext& call) {
  auto args = read_args<ScheduleCancelArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  auto own_passage = own(*f);
  if (!own_passage) return own_passage.error();
  TaskPassage& p = **own_passage;
  const auto& input = args->input;
  if (input.idempotency_key.empty()) return error_answer(400, "an idempotency key is required");
  // Schedules and cancellations share one list and one set of keys: a key that made a schedule is
  // refused here, while one that made a cancellation gets that same revision back.
  for (const auto& s : p.schedules)
    if (s.idempotency_key == input.idempotency_key) {
      if (s.view.kind != "cancelled")
        return error_answer(409, "the idempotency key was already used for another request");
      return json_answer(s.view);
    }
  // The last entry is the current one, so a list that ends in a cancellation has nothing left to
  // cancel.
  if (p.schedules.empty() || p.schedules.back().view.kind != "scheduled")
    return error_answer(409, "the Passage has no active schedule");
  const auto& current = p.schedules.back().view;
  // Revision and hash must both match the latest entry. A client that still shows revision 2 when
  // 3 is current is told the new number.
  if (current.revision != args->expected_revision || current.schedule_hash != input.expected_hash)
    return error_answer(
        409, "the schedule changed; it is at revision " + std::to_string(current.revision));
  if (p.view.state == "cancelled" || p.view.state == "sealed" || p.view.state == "rolled_back")
    return error_answer(409, "the Passage is " + p.view.state);

  const auto member = signed_in(call, args->token);
  // Cancelling does not remove the schedule: it adds a revision of its own, which overview_of then
  // reports as the current one.
  const auto view = cancelled_schedule(p, **member, now_ms());
  // The push may move the vector's elements, so current must not be used after this line.
  p.schedules.push_back({input.idempotency_key, view});
  // Unscheduled, the prepared Passage may be started or scheduled again.
  if (p.view.state == "scheduled") p.view.state = "draft";
  call.changed = true;
  return json_answer(view);
}

// --- recovery reviews ---

api::PassageRecoveryEventView recovery_event(const api::PassageRecoveryView& r, std::string type,
                                             std::int64_t at_ms) {
  api::PassageRecoveryEventView e;
  // Counts from the timeline as it stands, so the event has to be built before it is appended: the
  // request is 1 and a cancel right after it is 2.
  e.sequence = static_cast<std::uint32_t>(r.timeline.size() + 1);
  e.event_type = std::move(type);
  // Covers the review, position, type and time, so the first two event fields must be filled in
  // before it. The type is read from e because the parameter has been moved from.
  e.event_hash = canonical_hash(json::Value(nlohmann::json{{"review_id", r.id},
                                                           {"sequence", e.sequence},
                                                           {"event_type", e.event_type},
                                                           {"occurred_at_ms", at_ms}}));
  e.occurred_at_ms = at_ms;
  return e;
}

void set_recovery_state(TaskPassage& p, const std::vector<std::string>& ids, const char* state,
                        const std::string& review_id) {
  // Edits every journal entry whose id is listed and passes over the others; an id without an
  // entry is ignored, so create_recovery checks the ids beforehand.
  for (auto& change : p.changes) {
    if (std::ranges::find(ids, api::change_entry_id(change)) == ids.end()) continue;
    // The entry is copied, edited and put back as a new json::Value.
    nlohmann::json entry = change.entry.tree();
    // Replaces the whole recovery object, so an earlier review_id disappears unless a new one is
    // given below.
    entry["recovery"] = {{"state", state}};
    if (!review_id.empty()) entry["recovery"]["review_id"] = review_id;
    change.entry = json::Value(std::move(entry));
  }
}

Answer create_recovery(CallContext& call) {
  auto args = read_args<RecoveryCreateArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->passage_id);
  if (!f) return f.error();
  auto own_passage = own(*f);
  if (!own_passage) return own_passage.error();
  TaskPassage& p = **own_passage;
  const auto& input = args->input;
  if (input.idempotency_key.empty()) return error_answer(400, "an idempotency key is required");
  // A retry must select the same ids in the same order: a, b followed by b, a under one key is
  // refused as another request. The lifetime is not compared.
  for (const auto& r : p.recoveries)
    if (r.idempotency_key == input.idempotency_key) {
      if (r.view.selected_entry_ids != input.selected_entry_ids)
        return error_answer(409, "the idempotency key was already used for another request");
      return json_answer(r.view);
    }
  const auto& state = p.view.state;
  if (state != "paused" && state != "failed" && state != "rolling_back")
    return error_answer(409,
                        "recovery can be requested only while the Passage is paused, "
                        "failed or rolling back; it is " +
                            state);
  if (input.selected_entry_ids.empty()) return error_answer(400, "select at least one change");
  // The set drops repeats, so a, b, a gives 2 distinct ids against 3 selected and is refused.
  const std::set<std::string> distinct(input.selected_entry_ids.begin(),
                                       input.selected_entry_ids.end());
  if (distinct.size() != input.selected_entry_ids.size())
    return error_answer(400, "a change is selected twice");
  // All ids are checked before anything is written, so one bad id leaves the whole journal as it
  // was.
  for (const auto& id : input.selected_entry_ids) {
    const auto change = std::ranges::find(p.changes, id, &api::change_entry_id);
    if (change == p.changes.end()) return error_answer(404, "no change " + id + " in the journal");
    if (!api::change_entry_selectable(*change))
      return error_answer(409, "change " + id + " is " + api::change_entry_recovery_state(*change));
  }
  // Zero and negative lifetimes are refused, and so is anything above seven days.
  const auto lifetime = input.expires_in_ms.value_or(kRecoveryLifetimeMs);
  if (lifetime <= 0 || lifetime > kLongestRecoveryMs)
    return error_answer(400, "a recovery review lasts from a moment to seven days");

  const auto member = signed_in(call, args->token);
  const auto holder = custody_holder(call.state, p);
  const auto now = now_ms();
  api::PassageRecoveryView r;
  r.id = random_uuid();
  r.passage_id = p.view.id;
  r.requester_user_id = (*member)->user_id;
  // Without a Station owner on the Passage, the requester takes that place.
  r.station_owner_user_id =
      p.view.station_owner ? text_at(p.view.station_owner->tree(), "/id") : (*member)->user_id;
  r.station_id = holder.station_id;
  r.chamber_id = holder.chamber_id;
  r.selected_entry_ids = input.selected_entry_ids;
  r.target_count = static_cast<std::uint32_t>(input.selected_entry_ids.size());
  r.operation = "restore";
  // The hash of the newest entry records which journal the request was made against. It is taken
  // before set_recovery_state rewrites the selected entries.
  r.expected_journal_head =
      p.changes.empty() ? std::string() : api::change_entry_hash(p.changes.back());
  // Identifies what is to be done, with no time or review id in it. All four fields have to be set
  // by now.
  r.command_hash = canonical_hash(
      json::Value(nlohmann::json{{"passage_id", r.passage_id},
                                 {"operation", r.operation},
                                 {"selected_entry_ids", r.selected_entry_ids},
                                 {"expected_journal_head", r.expected_journal_head}}));
  r.issued_at_ms = now;
  r.expires_at_ms = now + lifetime;
  // Binds the command to this review and its lifetime, so it must follow the id, the command hash
  // and both times. cancel_recovery later asks the client for this value.
  r.review_hash = canonical_hash(json::Value(nlohmann::json{{"id", r.id},
                                                            {"command_hash", r.command_hash},
                                                            {"issued_at_ms", r.issued_at_ms},
                                                            {"expires_at_ms", r.expires_at_ms}}));
  r.status = "pending_delivery";
  r.timeline.push_back(recovery_event(r, "requested", now));
  r.delivery = "pending_reconnect";
  r.local_owner_approval_required = true;
  // Marks the selected entries with this review's id, so the journal that changes returns shows
  // which review they are tied to.
  set_recovery_state(p, r.selected_entry_ids, "requested", r.id);
  record_event(p, "recovery.requested", now,
               json::Value(nlohmann::json{{"review_id", r.id}, {"target_count", r.target_count}}));
  // Copies r, since its id and the answer are still needed below.
  p.recoveries.push_back({input.idempotency_key, r});
  call.changed = true;
  // A connected Station gets the review once it is kept (station_plan.cpp).
  call.station_work.push_back({StationWork::Kind::RecoveryReview, p.owner, p.view.id, r.id});
  return json_answer(r);
}

Answer cancel_recovery(CallContext& call) {
  auto args = read_args<RecoveryCancelArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->passage_id);
  if (!f) return f.error();
  auto own_passage = own(*f);
  if (!own_passage) return own_passage.error();
  TaskPassage& p = **own_passage;
  // Searches this Passage's reviews only, so a review id of another Passage gives 404.
  const auto it = std::ranges::find_if(
      p.recoveries, [&](const TaskRecovery& r) { return r.view.id == args->review_id; });
  if (it == p.recoveries.end()) return error_answer(404, "no recovery review " + args->review_id);
  auto& r = it->view;
  // The hash was fixed when the review was created and is not renewed here, so it shows that the
  // client means this review. It is tested before the status.
  if (r.review_hash != args->input.expected_review_hash)
    return error_answer(409, "the recovery review changed; reload the Passage");
  if (!api::recovery_cancellable(r))
    return error_answer(409,
                        "the recovery review is " + r.status + " and can no longer be cancelled");
  const auto now = now_ms();
  r.status = "cancelled";
  r.timeline.push_back(recovery_event(r, "cancelled", now));
  // The empty review id makes set_recovery_state drop the reference, which detaches the entries
  // from the cancelled review.
  set_recovery_state(p, r.selected_entry_ids, "not_requested", {});
  record_event(p, "recovery.cancelled", now, json::Value(nlohmann::json{{"review_id", r.id}}));
  call.changed = true;
  return json_answer(r);
}

// --- Skill proposal ---

bool may_propose(const StoredSkill& skill, const Member& member) {
  // The owner of a private Skill may propose whatever their role, and nobody else may. For other
  // scopes any role except member will do.
  if (skill.view.scope == "private") return skill.view.owner_id == member.user_id;
  return member.role != "member";
}

Answer propose_skill(CallContext& call) {
  auto args = read_args<ProposeArgs>(call.body);
  if (!args) return args.error();
  auto f = found(call, *args, args->id);
  if (!f) return f.error();
  auto own_passage = own(*f);
  if (!own_passage) return own_passage.error();
  TaskPassage& p = **own_passage;
  const auto& input = args->input;
  if (input.idempotency_key.empty()) return error_answer(400, "an idempotency key is required");
  // Only the key is compared, so a retry gets the first proposal back even if it names another
  // Skill or version.
  for (const auto& made : p.proposals)
    if (made.idempotency_key == input.idempotency_key) return json_answer(made.view);
  // The Seal is tested as well as the state, because it is dereferenced below for its manifest
  // hash.
  if (p.view.state != "sealed" || !p.seal)
    return error_answer(409, "only a sealed Passage can be proposed as a Skill");
  const auto member = signed_in(call, args->token);
  // A Skill of another organisation, or one that is not active, gets the same 404 as an unknown
  // id. Whether the member may propose is asked only after that.
  const auto skill = std::ranges::find_if(call.state.skills.skills, [&](const StoredSkill& s) {
    return s.view.id == input.target_skill_id && s.org_id == (*member)->org_id;
  });
  if (skill == call.state.skills.skills.end() || skill->view.status != "active")
    return error_answer(404, "no Skill " + input.target_skill_id);
  if (!may_propose(*skill, **member))
    return error_answer(403, "you may not propose versions of this Skill");
  // Static, so the pattern is compiled once. 1.2.0 and 1.2.0-rc.1 match; 1.2 and v1.2.0 do not.
  static const std::regex kVersion(R"([0-9]+[.][0-9]+[.][0-9]+(?:[-+][0-9A-Za-z.-]+)?)");
  const auto& version = input.semantic_version;
  // The length is tested first, so the regular expression runs on at most 64 bytes.
  if (version.size() > 64 || !std::regex_match(version, kVersion))
    return error_answer(400, "\"" + version + "\" is not a semantic version");
  const bool taken = std::ranges::any_of(call.state.skills.versions, [&](const auto& v) {
    return v.skill_id == skill->view.id &&
           v.view.version.tree().value("semantic_version", "") == version;
  });
  if (taken) return error_answer(409, skill->view.name + " already has version " + version);

  const auto& seal = p.seal->seal.tree();
  api::PassageSkillProposalView view;
  view.proposal_id = random_uuid();
  view.skill_id = skill->view.id;
  view.version_id = random_uuid();
  // Made from the Passage, its manifest, the Skill and the version, without the random ids.
  // Proposing the same version from the same Seal again therefore gives the same content hash.
  view.content_hash =
      "sha256:" +
      canonical_hash(json::Value(nlohmann::json{{"passage_id", p.view.id},
                                                {"manifest_hash", seal.value("manifest_hash", "")},
                                                {"skill_id", view.skill_id},
                                                {"semantic_version", version}}));
  view.status = "review";
  const auto now = now_text();
  // The proposal is kept twice under one proposal_id: here in the organisation's form and below on
  // the Passage with its key, where a retry finds it. The values are positional, so their order
  // must follow the fields of SkillProposalView.
  call.state.skills.proposals.push_back(api::SkillProposalView{
      view.proposal_id, (*member)->org_id, p.view.id, view.skill_id, (*member)->user_id,
      view.status, view.content_hash, json::Value(nlohmann::json::object()), std::nullopt,
      std::nullopt, now, now});
  record_event(p, "skill.proposed", now_ms(),
               json::Value(nlohmann::json{{"proposal_id", view.proposal_id},
                                          {"skill_id", view.skill_id},
                                          {"semantic_version", version}}));
  p.proposals.push_back({input.idempotency_key, view});
  call.changed = true;
  return json_answer(view);
}

}  // namespace

// The preview of a handoff is registered here, while list, initiate and cancel under the same path
// prefix come from add_custody_calls.
void add_passage_page_calls(CallTable& table) {
  table.emplace("/api/chat/passages/contracts/list", &contracts);
  table.emplace("/api/chat/passages/plan/get", &passage_plan);
  table.emplace("/api/chat/passages/changes", &changes);
  table.emplace("/api/chat/passages/recoveries/list", &recoveries);
  table.emplace("/api/chat/passages/recoveries/create", &create_recovery);
  table.emplace("/api/chat/passages/recoveries/cancel", &cancel_recovery);
  table.emplace("/api/chat/passages/schedule/get", &passage_schedule);
  table.emplace("/api/chat/passages/schedule/cancel", &cancel_schedule);
  table.emplace("/api/chat/passages/handoffs/preview", &custody_preview);
  table.emplace("/api/chat/passages/verification/submit", &verify);
  table.emplace("/api/chat/passages/seal", &seal);
  table.emplace("/api/chat/passages/seal/export", &seal_export);
  table.emplace("/api/chat/passages/seal/propose-skill", &propose_skill);
}

}  // namespace tarno::test_service
