// The demo member's Passages: each prepared as the composer prepares a Task (one accepted
// contract, an eligible simulation, a plan), then carried as far as its part of the page needs.
// Times are relative to when the seed is written; ids and hashes follow from the Passage ids.

#include "test_service/seed_passages.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"

namespace tarno::test_service {
namespace {

// All times and durations below are in milliseconds, so these can be added to now_ms() directly.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// A step without a capability is planned with one attempt instead of two, and its "capability"
// member is left out of the plan and of the event metadata.
struct StepSeed {
  std::string kind;
  std::string tool;
  std::optional<std::string> capability;
  std::string risk;
  std::string summary;
};

// What differs between the demo Passages. The seeds fill it by position, so a field added in the
// middle shifts the values after it. `state` is taken as given and not worked out from the events,
// so each seed has to record events that agree with it. `timing` stays null unless the Passage is
// scheduled.
struct PassageSeed {
  std::string_view id;
  std::string outcome;
  std::string state;
  std::string station_id;
  std::string chamber_id;
  std::vector<std::string> capabilities;
  std::vector<StepSeed> steps;
  nlohmann::json verification;
  std::int64_t accepted_at_ms = 0;
  nlohmann::json timing = nullptr;
};

// nlohmann::json keeps object members sorted by key, so the order in which a caller writes them
// does not change the hash. A plain string is hashed as a JSON string.
std::string hash(const nlohmann::json& value) {
  return canonical_hash(json::Value(value));
}

// A version-4-shaped id that one seed text always gives.
std::string seeded_uuid(const std::string& seed) {
  // 32 of the 64 hexadecimal digits are the 16 bytes of a UUID.
  std::string h = hash(seed).substr(0, 32);
  // Digit 12 opens the third group, where a UUID carries its version.
  h[12] = '4';
  // Digit 16 opens the fourth group, whose first digit must be 8, 9, a or b. The remainder is
  // taken of the character code: '0' is 48 and gives '8', 'a' is 97 and gives '9'.
  h[16] = "89ab"[h[16] % 4];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// The reviewer is "user" for automated checks too; `method` is what tells the two kinds apart.
nlohmann::json criterion(std::string id, std::string method, std::string description) {
  return {{"description", std::move(description)},
          {"id", std::move(id)},
          {"method", std::move(method)},
          {"required_reviewer", "user"}};
}

// `timing` is passed apart from the seed because scheduled() builds a second revision from the
// same seed with another start time.
nlohmann::json contract_body(const PassageSeed& s, const nlohmann::json& timing) {
  // Made as an array up front, so a seed without write access gives [] and not null.
  nlohmann::json rules = nlohmann::json::array();
  if (std::ranges::find(s.capabilities, "filesystem.write") != s.capabilities.end())
    rules.push_back({{"allowed_scopes", {"once", "passage"}},
                     {"capability", "filesystem.write"},
                     {"required_approver", "user"}});
  // The limits of 20 actions and 40'000 tokens appear again as the ceilings in plan(); change them
  // together. The duration of 1'800'000 ms is 30 minutes.
  return {{"approval_rules", std::move(rules)},
          {"budget",
           {{"max_actions", 20},
            {"max_cost_microunits", nullptr},
            {"max_duration_ms", 1'800'000},
            {"max_tokens", 40'000}}},
          {"environment",
           {{"chamber_id", s.chamber_id}, {"kind", "station"}, {"station_id", s.station_id}}},
          {"expected_egress", nlohmann::json::array()},
          {"intended_outcome", s.outcome},
          {"model_policy", "tarno/auto"},
          {"pinned_skills", nlohmann::json::array()},
          {"required_capabilities", s.capabilities},
          {"rollback",
           {{"kind", "journal_restore"},
            {"reason", "Changed files are restored from the change journal."}}},
          {"source_ids", nlohmann::json::array()},
          {"timing", timing},
          {"verification", s.verification}};
}

// Adds contract revision `revision`, accepted at `at_ms`, and makes it current.
void accept_contract(TaskPassage& p, const Member& demo, nlohmann::json body, std::int64_t at_ms) {
  // Counted from the contracts already held, so the first is 1 and revisions have no gaps as long
  // as contracts are added only here.
  const auto revision = static_cast<std::uint32_t>(p.contracts.size() + 1);
  nlohmann::json document{
      {"passage_id", p.view.id}, {"revision", revision}, {"body", std::move(body)}};
  // The hash is taken before it is stored in the document, so it covers the id, revision and body
  // but not itself. Adding a member after this line would leave that member out of the hash.
  document["contract_hash"] = hash(document);
  api::PassageContractView contract;
  p.view.current_contract_revision = revision;
  // Read before the document is moved into the contract below; the move leaves it without its
  // members.
  p.view.current_contract_hash = document["contract_hash"].get<std::string>();
  contract.contract = json::Value(std::move(document));
  contract.author = json::Value(nlohmann::json{{"id", demo.user_id}, {"kind", "user"}});
  contract.accepted_by_user_id = demo.user_id;
  // current_contract() picks the last accepted contract, so the acceptance set here makes a new
  // revision win over the earlier ones, which stay in the list.
  contract.accepted_at_ms = at_ms;
  p.contracts.push_back(std::move(contract));
}

// Needs a current contract, since it dereferences that hash, and must run again after each new
// revision to bind plan and simulation to it. The contract hash is not part of the plan document,
// so a second call with the same seed gives the same step ids and plan_hash.
void plan(TaskPassage& p, const PassageSeed& s) {
  nlohmann::json steps = nlohmann::json::array();
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const auto& step = s.steps[i];
    // Ids and `seq` count from 1, while the helpers below take an index from 0: index 0 is
    // ":step:1" with seq 1. The id follows from the position, so reordering the steps of a seed
    // moves the ids to other steps.
    nlohmann::json json{{"id", seeded_uuid(std::string(s.id) + ":step:" + std::to_string(i + 1))},
                        {"seq", i + 1},
                        {"kind", step.kind},
                        {"input", {{"tool", step.tool}, {"summary", step.summary}}},
                        {"risk", step.risk},
                        {"max_attempts", step.capability ? 2 : 1}};
    // Left out when there is none, not written as null; step_metadata() tests for its presence.
    if (step.capability) json["capability"] = *step.capability;
    steps.push_back(std::move(json));
  }
  nlohmann::json document{{"intended_outcome", s.outcome}, {"steps", std::move(steps)}};
  api::PassagePlanView view;
  view.contract_hash = *p.view.current_contract_hash;
  view.plan_hash = hash(document);
  view.plan = json::Value(std::move(document));
  view.proposed_by_model = "tarno/auto";
  view.provider_family = "tarno";
  p.plan = std::move(view);

  api::PassagePolicySimulationView simulation;
  // The same hash as in the plan, so both speak of one contract revision.
  simulation.contract_hash = *p.view.current_contract_hash;
  simulation.eligible = true;
  // Equal to max_actions in contract_body(), as the token ceiling is to max_tokens.
  simulation.action_ceiling = 20;
  simulation.token_ceiling = 40'000;
  simulation.authorized_tool_count = s.capabilities.size() + 1;
  p.simulation = std::move(simulation);
}

// Builds everything up to the accepted contract and its plan but records no event; the seeds add
// their own history afterwards.
TaskPassage prepared(const PassageSeed& s, const Member& demo, const std::string& conversation) {
  TaskPassage p;
  p.owner = demo.user_id;
  p.creation_key = "seed:" + std::string(s.id);
  p.view.schema_version = 1;
  // Set before the contract is made, because the contract document contains the id and its hash
  // depends on it.
  p.view.id = std::string(s.id);
  p.view.conversation_id = conversation;
  p.view.requester = json::Value(nlohmann::json{{"id", demo.user_id}});
  p.view.station_owner = json::Value(nlohmann::json{{"id", demo.user_id}});
  p.view.state = s.state;
  // The contract comes before the plan, which reads the hash this call stores in the view.
  accept_contract(p, demo, contract_body(s, s.timing), s.accepted_at_ms);
  plan(p, s);
  return p;
}

// Works only once plan() has run. The index counts from 0 and has to lie inside the plan; nothing
// here checks it.
std::string step_id(const TaskPassage& p, std::size_t index) {
  return p.plan->plan.tree()["steps"][index]["id"].get<std::string>();
}

// The members that started and succeeded events have in common, read from the plan so that the
// events name the same ids and tools as it does.
nlohmann::json step_metadata(const TaskPassage& p, std::size_t index) {
  const auto& step = p.plan->plan.tree()["steps"][index];
  nlohmann::json m{{"step_id", step["id"]}, {"seq", step["seq"]}, {"tool", step["input"]["tool"]}};
  if (step.contains("capability")) m["capability"] = step["capability"];
  return m;
}

// The default actor is "station", where record_event() itself defaults to "user"; events of the
// service or the member have to name theirs. Events are appended as they come, so callers record
// them in time order.
void event(TaskPassage& p, std::string type, std::int64_t at_ms, nlohmann::json metadata = {},
           std::string_view actor = "station") {
  // An empty {} argument, like the default, makes a JSON null, and this turns it into an empty
  // object so that the metadata is an object either way.
  if (metadata.is_null()) metadata = nlohmann::json::object();
  record_event(p, std::move(type), at_ms, json::Value(std::move(metadata)), std::nullopt, actor);
}

// Used alone it leaves a step begun but not finished, as running() needs for its third step.
void step_started(TaskPassage& p, std::size_t index, std::int64_t at_ms) {
  event(p, "step.started", at_ms, step_metadata(p, index));
}

// Records two events, the start at `at_ms` and the success `took_ms` later: a step begun at minute
// 5 that takes 95'000 ms succeeds at 6:35.
void step_done(TaskPassage& p, std::size_t index, std::int64_t at_ms, std::int64_t took_ms) {
  step_started(p, index, at_ms);
  auto metadata = step_metadata(p, index);
  // make_seal() collects these hashes from the succeeded steps, so a sealed Passage needs them in
  // its events. The hash follows from the Passage and step ids alone, not from the times.
  metadata["action_hash"] = hash({{"passage_id", p.view.id}, {"step_id", metadata["step_id"]}});
  metadata["duration_ms"] = took_ms;
  event(p, "step.succeeded", at_ms + took_ms, std::move(metadata));
}

// A change-journal entry of step `index`, chained to the one before it.
void change(TaskPassage& p, std::size_t index, std::string operation, std::string path,
            std::int64_t at_ms) {
  // Counted from the entries already held, so the journal runs 1, 2, 3 across all steps, not anew
  // for each step.
  const auto sequence = p.changes.size() + 1;
  nlohmann::json record{
      {"sequence", sequence},
      {"recorded_at_ms", at_ms},
      {"input",
       {{"id", seeded_uuid(p.view.id + ":change:" + std::to_string(sequence))},
        {"step_id", step_id(p, index)},
        {"details", {{"operation", std::move(operation)}, {"path", std::move(path)}}}}}};
  // Taken from the last entry, so changes must be added in journal order; altering one changes the
  // hashes of those after it.
  const std::string previous = p.changes.empty()
                                   ? std::string()
                                   : p.changes.back().entry.tree()["entry_hash"].get<std::string>();
  // The members of a braced list are evaluated left to right, so the record is hashed before the
  // next line moves it away. Swapping the two would hash an emptied record.
  nlohmann::json entry{{"entry_hash", hash({{"previous", previous}, {"record", record}})},
                       {"record", std::move(record)},
                       {"recovery", {{"state", "not_requested"}}}};
  p.changes.push_back(api::ChangeJournalEntryView{json::Value(std::move(entry))});
}

// running() refers to these steps by index, so inserting one before the end shifts its events and
// changes to other steps.
const std::vector<StepSeed> kNotesSteps{
    {"tool_call", "fs.read_file", "filesystem.read", "low", "Read docs/release-notes.md"},
    {"tool_call", "fs.write_file", "filesystem.write", "medium", "Rewrite the headings"},
    {"tool_call", "fs.write_file", "filesystem.write", "medium",
     "List every change in docs/CHANGES.md"},
    {"compose_result", "model.respond", std::nullopt, "low", "Summarise what changed"}};

// Accepted 50 minutes ago and queued 40 minutes ago. Two of the four steps are done, the third has
// begun and the last has no event yet, which is what the state "running" stands for on the page.
TaskPassage running(const Member& demo, const std::string& conversation, const std::string& chamber,
                    std::int64_t now) {
  PassageSeed s{
      kRunningPassageId,
      "Tidy docs/release-notes.md: consistent headings and a list of every change.",
      "running",
      kDemoStationId,
      chamber,
      {"filesystem.read", "filesystem.write"},
      kNotesSteps,
      nlohmann::json::array({criterion("changes-listed", "automated_check",
                                       "docs/CHANGES.md lists every heading that changed")}),
      now - 50 * kMinute};
  auto p = prepared(s, demo, conversation);
  const auto start = now - 40 * kMinute;
  event(p, "passage.queued", start, {}, "service");
  event(p, "passage.started", start + kMinute, {{"station_id", kDemoStationId}});
  step_done(p, 0, start + 2 * kMinute, 4'000);
  // Runs from minute 5 to 6:35, so the two changes below, at 6:00 and 6:30, fall within it.
  step_done(p, 1, start + 5 * kMinute, 95'000);
  change(p, 1, "modify", "docs/release-notes.md", start + 6 * kMinute);
  change(p, 1, "modify", "docs/index.md", start + 6 * kMinute + 30'000);
  // Started without a success, so this is the step in progress; its first change follows a minute
  // later.
  step_started(p, 2, start + 8 * kMinute);
  change(p, 2, "create", "docs/CHANGES.md", start + 9 * kMinute);
  return p;
}

// Takes no Chamber argument, since it stays on the office Station with that Station's fixed
// Chamber. Two of its four steps have succeeded, so the third and fourth are what remains to be
// done on a resume.
TaskPassage paused(const Member& demo, const std::string& conversation, std::int64_t now) {
  PassageSeed s{
      kPausedPassageId,
      "Resize the product photos in photos/originals to 1600 px web copies.",
      "paused",
      std::string(kOfficeStationId),
      std::string(kOfficeChamberId),
      {"filesystem.read", "filesystem.write"},
      {{"tool_call", "fs.read_file", "filesystem.read", "low", "List photos/originals"},
       {"tool_call", "fs.write_file", "filesystem.write", "medium", "Write the web copies"},
       {"tool_call", "fs.write_file", "filesystem.write", "medium", "Update site/images.json"},
       {"compose_result", "model.respond", std::nullopt, "low", "Report the sizes saved"}},
      nlohmann::json::array({criterion("copies-written", "automated_check",
                                       "Every original has a web copy of at most 1600 px")}),
      now - 5 * kHour};
  auto p = prepared(s, demo, conversation);
  const auto start = now - 4 * kHour;
  event(p, "passage.queued", start, {}, "service");
  event(p, "passage.started", start + kMinute, {{"station_id", kOfficeStationId}});
  step_done(p, 0, start + 2 * kMinute, 3'000);
  // 240'000 ms is four minutes, so it ends at minute 7, well before the pause at minute 20. The
  // pause therefore falls between two steps and interrupts none.
  step_done(p, 1, start + 3 * kMinute, 240'000);
  change(p, 1, "create", "photos/web/hero.jpg", start + 5 * kMinute);
  change(p, 1, "create", "photos/web/team.jpg", start + 6 * kMinute);
  change(p, 1, "modify", "photos/web/index.txt", start + 7 * kMinute);
  // The actor is the member, and from_state keeps the state that the pause left.
  event(p, "passage.paused", start + 20 * kMinute,
        {{"by", demo.user_id}, {"from_state", "running"}}, "user");
  return p;
}

// One check of each method. verifying() names both ids in its events, so an id changed here has to
// change there too.
nlohmann::json summary_checks() {
  auto review = criterion("decisions-covered", "human_review",
                          "Check that every decision in the Q3 notes appears in the summary.");
  return nlohmann::json::array({criterion("summary-written", "automated_check",
                                          "notes/q3-summary.md exists and links every meeting"),
                                std::move(review)});
}

// Every step has succeeded and the automated check has passed, so the human review is all that is
// open.
TaskPassage verifying(const Member& demo, const std::string& conversation,
                      const std::string& chamber, std::int64_t now) {
  PassageSeed s{
      kVerifyingPassageId,
      "Summarise the Q3 meeting notes into decisions and open actions.",
      "verifying",
      kDemoStationId,
      chamber,
      {"filesystem.read", "filesystem.write"},
      {{"tool_call", "fs.read_file", "filesystem.read", "low", "Read notes/q3/*.md"},
       {"tool_call", "fs.write_file", "filesystem.write", "medium", "Write notes/q3-summary.md"},
       {"compose_result", "model.respond", std::nullopt, "low", "List the open actions"}},
      summary_checks(),
      now - 3 * kHour};
  auto p = prepared(s, demo, conversation);
  const auto start = now - 2 * kHour;
  event(p, "passage.queued", start, {}, "service");
  event(p, "passage.started", start + kMinute, {{"station_id", kDemoStationId}});
  step_done(p, 0, start + 2 * kMinute, 6'000);
  step_done(p, 1, start + 3 * kMinute, 70'000);
  change(p, 1, "create", "notes/q3-summary.md", start + 4 * kMinute);
  step_done(p, 2, start + 5 * kMinute, 12'000);
  event(p, "verification.passed", start + 6 * kMinute,
        {{"criterion_id", "summary-written"}, {"method", "automated_check"}}, "service");
  // Requested but never answered in this history; an event recording its outcome would contradict
  // the state "verifying".
  event(p, "verification.requested", start + 6 * kMinute,
        {{"criterion_id", "decisions-covered"}, {"required_reviewer", "user"}}, "service");
  return p;
}

// Started on the office laptop, moved to the demo Station after its first step, then verified.
std::pair<TaskPassage, Handoff> sealed(const Member& demo, const std::string& conversation,
                                       const std::string& chamber, std::int64_t now) {
  // The contract names the office Station and goes on doing so after the move. That the Passage
  // now runs on the demo Station follows from the committed handoff, which the caller has to store
  // in the State.
  PassageSeed s{
      kSealedPassageId,
      "Draft the onboarding checklist for new colleagues in docs/onboarding.md.",
      "sealed",
      std::string(kOfficeStationId),
      std::string(kOfficeChamberId),
      {"filesystem.read", "filesystem.write"},
      {{"tool_call", "fs.read_file", "filesystem.read", "low", "Read the HR handbook"},
       {"tool_call", "fs.write_file", "filesystem.write", "medium", "Write docs/onboarding.md"},
       {"tool_call", "fs.write_file", "filesystem.write", "medium", "Link it from docs/index.md"}},
      nlohmann::json::array(
          {criterion("checklist-written", "automated_check",
                     "docs/onboarding.md holds a checklist of at least ten items"),
           criterion("hr-reviewed", "human_review",
                     "Check the checklist against the HR handbook.")}),
      now - 3 * kDay};
  auto p = prepared(s, demo, conversation);
  // One hour after the acceptance, so 71 hours before now.
  const auto start = now - 3 * kDay + kHour;
  event(p, "passage.queued", start, {}, "service");
  event(p, "passage.started", start + kMinute, {{"station_id", kOfficeStationId}});
  step_done(p, 0, start + 2 * kMinute, 5'000);
  event(p, "passage.paused", start + 10 * kMinute,
        {{"by", demo.user_id}, {"from_state", "running"}}, "user");

  // Custody moved with the two steps left.
  Handoff h;
  // Filled in dependency order: the offer hash covers the checkpoint hash, and both signatures
  // cover the offer hash.
  h.owner = demo.user_id;
  h.idempotency_key = "passage-custody:seed";
  auto& v = h.view;
  // Two minutes after the pause, so custody moves while no step is running.
  const auto offered = start + 12 * kMinute;
  // Follows from the Passage id, so it is the same on each seeding; add_demo_passages() relies on
  // that to recognise a handoff already stored.
  v.id = seeded_uuid(p.view.id + ":handoff:1");
  v.passage_id = p.view.id;
  v.accepted_contract_hash = *p.view.current_contract_hash;
  // Custody starts at epoch 1 and each move takes it on; the custody.committed event below repeats
  // the new epoch.
  v.from_epoch = 1;
  v.to_epoch = 2;
  v.source_station_id = kOfficeStationId;
  v.target_station_id = kDemoStationId;
  v.target_chamber_id = chamber;
  v.checkpoint_hash = hash({{"passage_id", v.id}, {"epoch", 1}, {"after_step", step_id(p, 0)}});
  v.allowed_remaining_step_ids = {step_id(p, 1), step_id(p, 2)};
  // The ids come from hashes, so sorted order need not be plan order.
  std::ranges::sort(v.allowed_remaining_step_ids);
  v.issued_at_ms = offered;
  v.expires_at_ms = offered + 10 * kMinute;
  v.reason_code = "station_maintenance";
  v.offer_hash = hash({{"handoff", v.id}, {"checkpoint", v.checkpoint_hash}});
  // custody_holder() counts committed handoffs only, so this value is what makes the demo Station
  // the holder.
  v.status = "committed";
  v.commit_hash = hash({{"handoff", v.id}, {"to_epoch", 2}});
  v.source_signature = api::CustodySignatureProjectionView{true, hash({{"release", v.offer_hash}})};
  v.target_signature = api::CustodySignatureProjectionView{true, hash({{"accept", v.offer_hash}})};
  const char* stages[] = {"offered", "source_released", "target_accepted", "committed"};
  // The four stages lie 40 s apart, at 0, 40, 80 and 120 s after the offer; the last one meets the
  // custody.committed event two minutes after it. Only the second, "source_released", carries the
  // checkpoint hash.
  for (std::uint32_t i = 0; i < 4; ++i)
    v.timeline.push_back(api::PassageHandoffEventView{
        i + 1, stages[i], hash({{"handoff", v.id}, {"sequence", i + 1}}),
        i == 1 ? std::optional<std::string>(v.checkpoint_hash) : std::nullopt,
        offered + i * 40'000});
  v.source_delivery = "delivered";
  event(p, "custody.committed", offered + 2 * kMinute,
        {{"handoff_id", v.id}, {"to_station_id", kDemoStationId}, {"epoch", 2}}, "service");
  // The pause and resume enclose the handoff: paused at minute 10, offered at 12, committed at 14,
  // resumed at 15.
  event(p, "passage.resumed", offered + 3 * kMinute,
        {{"by", demo.user_id}, {"from_state", "paused"}}, "user");

  // Minute 16, a minute after the resume; the two steps left by the handoff are timed from here.
  const auto moved = offered + 4 * kMinute;
  step_done(p, 1, moved, 80'000);
  change(p, 1, "create", "docs/onboarding.md", moved + 90'000);
  step_done(p, 2, moved + 3 * kMinute, 9'000);
  change(p, 2, "modify", "docs/index.md", moved + 3 * kMinute + 10'000);
  const auto checked = moved + 5 * kMinute;
  event(p, "verification.passed", checked,
        {{"criterion_id", "checklist-written"}, {"method", "automated_check"}}, "service");
  // Its 12 items agree with the count in the seal entry below and satisfy the criterion's minimum
  // of ten.
  const std::string review =
      "Checked all 12 items against the HR handbook; the IT steps match the current laptop setup.";
  // Computed once, so the event and the seal entry show the same evidence hash.
  const auto evidence = hash({{"summary", review}, {"by", demo.user_id}});
  event(p, "verification.recorded", checked + 2 * kHour,
        {{"criterion_id", "hr-reviewed"}, {"outcome", "passed"}, {"evidence_hash", evidence}},
        "user");
  // One entry for each criterion of the seed, under the same ids.
  const nlohmann::json entries = nlohmann::json::array(
      {{{"criterion_id", "checklist-written"},
        {"summary", "docs/onboarding.md holds 12 checklist items."},
        {"outcome", "passed"},
        {"evidence_hash", hash({{"file", "docs/onboarding.md"}, {"items", 12}})}},
       {{"criterion_id", "hr-reviewed"},
        {"summary", review},
        {"outcome", "passed"},
        {"evidence_hash", evidence}}});
  // Must follow the step events and journal entries, since the seal takes its action hashes and
  // change count from them. The Passage is passed as const, so the id and the seal are stored by
  // hand below.
  auto seal = make_seal(p, json::Value(entries), checked + 2 * kHour);
  // Read before the next line moves the seal into the Passage.
  p.view.seal_id = seal.tree()["id"].get<std::string>();
  p.seal = api::SealView{std::move(seal)};
  event(p, "passage.sealed", checked + 2 * kHour, {{"seal_id", *p.view.seal_id}}, "service");
  return {std::move(p), std::move(h)};
}

// Has a plan and two schedules but no events, since it has not started. The State is only read,
// for the availability policy of the demo Station.
TaskPassage scheduled(const Member& demo, const std::string& conversation,
                      const std::string& chamber, const State& state, std::int64_t now) {
  // Stays null when the demo Station has no applied policy; if several match, the last one wins.
  nlohmann::json availability = nullptr;
  for (const auto& a : state.stations.availability)
    if (a.station_id == kDemoStationId && a.status == "applied")
      availability = {{"station_id", kDemoStationId},
                      {"policy_revision", a.revision},
                      {"policy_hash", a.policy_hash}};
  // Whole minutes, so the times read cleanly.
  const auto tomorrow = (now + kDay) / kMinute * kMinute;
  // The start may slip by two hours: a start time of 10:00 gives a deadline of 12:00. Availability
  // is null in the contract's timing, and add_schedule fills it in for the schedule alone.
  auto timing = [&](std::int64_t not_before) {
    return nlohmann::json{{"availability", nullptr},
                          {"expected_duration_ms", 15 * kMinute},
                          {"missed_start_policy", "expire"},
                          {"not_before_ms", not_before},
                          {"priority", "normal"},
                          {"start_deadline_ms", not_before + 2 * kHour}};
  };
  PassageSeed s{
      kScheduledPassageId,
      "Archive last month's build logs into logs/archive as one zip per week.",
      "scheduled",
      kDemoStationId,
      chamber,
      {"filesystem.read", "filesystem.write"},
      {{"tool_call", "fs.read_file", "filesystem.read", "low", "List logs/builds"},
       {"tool_call", "fs.write_file", "filesystem.write", "medium", "Write the weekly archives"},
       {"compose_result", "model.respond", std::nullopt, "low", "Report what was archived"}},
      nlohmann::json::array({criterion("archives-written", "automated_check",
                                       "One archive per week of last month exists")}),
      now - 2 * kDay,
      timing(tomorrow - kDay / 2)};
  // Makes contract revision 1 with the earlier start, twelve hours before the one that replaces
  // it.
  auto p = prepared(s, demo, conversation);
  // The first schedule, then a later start range under a second contract revision.
  auto add_schedule = [&](const nlohmann::json& contract_timing, std::int64_t at_ms) {
    // A copy, so the policy is bound into the schedule and its hash while the contract's own
    // timing stays as accepted.
    nlohmann::json bound = contract_timing;
    bound["availability"] = availability;
    api::PassageScheduleRevisionView r;
    r.revision = static_cast<std::uint32_t>(p.schedules.size() + 1);
    r.id = seeded_uuid(p.view.id + ":schedule:" + std::to_string(r.revision));
    r.passage_id = p.view.id;
    r.kind = "scheduled";
    // Binds to whichever contract is current at the call, so the contract for a schedule has to be
    // accepted first.
    r.contract_revision = *p.view.current_contract_revision;
    r.contract_hash = *p.view.current_contract_hash;
    r.timing = json::Value(bound);
    // Points at the revision before it; the first schedule leaves this unset.
    if (!p.schedules.empty()) r.supersedes = p.schedules.back().view.id;
    // Takes the bound timing, so another availability policy gives another schedule hash even
    // under the same contract.
    r.schedule_hash = hash({{"passage_id", r.passage_id},
                            {"revision", r.revision},
                            {"contract_hash", r.contract_hash},
                            {"timing", bound}});
    r.created_by = json::Value(nlohmann::json{{"id", demo.user_id}});
    r.created_at_ms = at_ms;
    p.schedules.push_back({"passage-schedule:seed:" + std::to_string(r.revision), std::move(r)});
  };
  // Five minutes after the first contract was accepted, and still bound to it because the second
  // one does not exist yet.
  add_schedule(s.timing, now - 2 * kDay + 5 * kMinute);
  // Differs from the first contract only in its timing, but that and the new revision number give
  // a new contract hash.
  accept_contract(p, demo, contract_body(s, timing(tomorrow)), now - kDay);
  // Repeated because the plan and simulation still carry the hash of the first contract.
  plan(p, s);
  // Becomes the last revision, so it is the one cancelled_schedule() would cancel.
  add_schedule(timing(tomorrow), now - kDay + 5 * kMinute);
  return p;
}

}  // namespace

// Conversations, Chambers and availability policies must be in the State already: the seeds look
// them up here and get an empty id when there is no match. Passages are appended without checking
// for earlier ones, so one State should get this call once.
void add_demo_passages(State& state, const Member& demo) {
  std::string conversation;
  for (const auto& c : state.conversations)
    if (c.owner == demo.user_id && c.task) conversation = c.view.id;
  std::string chamber;
  for (const auto& c : state.stations.chambers)
    if (c.station_id == kDemoStationId && c.name == "Projects") chamber = c.id;
  // Read once and handed to each seed, so their relative times share one reference point.
  const auto now = now_ms();
  auto [sealed_passage, handoff] = sealed(demo, conversation, chamber, now);
  // Oldest first: the Passage list shows the newest first.
  state.task_passages.push_back(std::move(sealed_passage));
  // The handoff is stored beside the Passages, and only if its id is not there yet.
  if (std::ranges::none_of(state.handoffs,
                           [&](const Handoff& h) { return h.view.id == handoff.view.id; }))
    state.handoffs.push_back(std::move(handoff));
  // Passed the State by const reference while the list grows; the new Passage is complete before
  // push_back changes the list.
  state.task_passages.push_back(scheduled(demo, conversation, chamber, state, now));
  state.task_passages.push_back(verifying(demo, conversation, chamber, now));
  state.task_passages.push_back(paused(demo, conversation, now));
  state.task_passages.push_back(running(demo, conversation, chamber, now));
}

}  // namespace tarno::test_service
