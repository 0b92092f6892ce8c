// A Task becoming a Passage: create it once per creation key, draft its contract (each draft a
// new revision with the hash of its content), accept exactly one revision, simulate the policy
// of the accepted contract against the chosen environment and the organisation's flags, plan
// it, and start or schedule it. Repeated keys answer what the first request made.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/domain/content_hash.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/conversation_title.hpp"
#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"

namespace tarno::test_service {

constexpr auto kTaskSchedule = json::record<TaskSchedule>(
    "TaskSchedule", json::field("idempotency_key", &TaskSchedule::idempotency_key),
    json::field("view", &TaskSchedule::view));
TARNO_JSON_RECORD(TaskSchedule, kTaskSchedule)

constexpr auto kKeyedPassage = json::record<KeyedPassage>(
    "KeyedPassage", json::field("key", &KeyedPassage::key), json::field("view", &KeyedPassage::view));
TARNO_JSON_RECORD(KeyedPassage, kKeyedPassage)

constexpr auto kTaskRecovery = json::record<TaskRecovery>(
    "TaskRecovery", json::field("idempotency_key", &TaskRecovery::idempotency_key),
    json::field("view", &TaskRecovery::view));
TARNO_JSON_RECORD(TaskRecovery, kTaskRecovery)

constexpr auto kTaskProposal = json::record<TaskProposal>(
    "TaskProposal", json::field("idempotency_key", &TaskProposal::idempotency_key),
    json::field("view", &TaskProposal::view));
TARNO_JSON_RECORD(TaskProposal, kTaskProposal)

constexpr auto kTaskPassage = json::record<TaskPassage>(
    "TaskPassage", json::field("owner", &TaskPassage::owner),
    json::field("creation_key", &TaskPassage::creation_key),
    json::field("view", &TaskPassage::view),
    json::field("contracts", &TaskPassage::contracts, json::defaulted),
    json::field("simulation", &TaskPassage::simulation), json::field("plan", &TaskPassage::plan),
    json::field("answered_keys", &TaskPassage::answered_keys, json::defaulted),
    json::field("schedules", &TaskPassage::schedules, json::defaulted),
    json::field("events", &TaskPassage::events, json::defaulted),
    json::field("changes", &TaskPassage::changes, json::defaulted),
    json::field("recoveries", &TaskPassage::recoveries, json::defaulted),
    json::field("seal", &TaskPassage::seal),
    json::field("proposals", &TaskPassage::proposals, json::defaulted),
    json::field("answers", &TaskPassage::answers, json::defaulted));
TARNO_JSON_RECORD(TaskPassage, kTaskPassage)

// The bodies these calls read.
struct TaskCreateArgs {
  std::string token;
  api::NewPassageView input;
};
TARNO_JSON_DECLARE(TaskCreateArgs);
constexpr auto kTaskCreateArgs =
    json::record<TaskCreateArgs>("TaskCreateArgs", json::field("token", &TaskCreateArgs::token),
                                 json::field("input", &TaskCreateArgs::input));
TARNO_JSON_RECORD(TaskCreateArgs, kTaskCreateArgs)

struct TaskDraftArgs {
  std::string token;
  std::string id;
  // Held as raw JSON. draft() checks only that it is an object with a non-empty intended_outcome
  // and keeps the rest as sent, so helpers such as texts() and budget_member() test the type of
  // what they read.
  json::Value draft;
};
TARNO_JSON_DECLARE(TaskDraftArgs);
constexpr auto kTaskDraftArgs = json::record<TaskDraftArgs>(
    "TaskDraftArgs", json::field("token", &TaskDraftArgs::token),
    json::field("id", &TaskDraftArgs::id), json::field("draft", &TaskDraftArgs::draft));
TARNO_JSON_RECORD(TaskDraftArgs, kTaskDraftArgs)

struct TaskActionArgs {
  std::string token;
  std::string id;
  std::string action;
  // When given, action() refuses the request unless the Passage is in this state; when absent,
  // that check is skipped.
  std::optional<std::string> expected_state;
  // Needed for "accept", which must name the latest draft. For other requests handled in action()
  // itself it only becomes part of the repeat key.
  std::optional<std::uint32_t> revision;
  // An empty key means the request is not remembered, so sending it again runs it again.
  std::string idempotency_key;
};
TARNO_JSON_DECLARE(TaskActionArgs);
constexpr auto kTaskActionArgs = json::record<TaskActionArgs>(
    "TaskActionArgs", json::field("token", &TaskActionArgs::token),
    json::field("id", &TaskActionArgs::id), json::field("action", &TaskActionArgs::action),
    json::field("expected_state", &TaskActionArgs::expected_state),
    json::field("revision", &TaskActionArgs::revision),
    json::field("idempotency_key", &TaskActionArgs::idempotency_key));
TARNO_JSON_RECORD(TaskActionArgs, kTaskActionArgs)

struct TaskPlanArgs {
  std::string token;
  std::string id;
  // Must be the hash of the contract accepted now. It also tells generate() whether the plan it
  // holds already belongs to that contract.
  std::string contract_hash;
  std::string idempotency_key;
};
TARNO_JSON_DECLARE(TaskPlanArgs);
constexpr auto kTaskPlanArgs = json::record<TaskPlanArgs>(
    "TaskPlanArgs", json::field("token", &TaskPlanArgs::token),
    json::field("id", &TaskPlanArgs::id),
    json::field("contract_hash", &TaskPlanArgs::contract_hash),
    json::field("idempotency_key", &TaskPlanArgs::idempotency_key, json::defaulted));
TARNO_JSON_RECORD(TaskPlanArgs, kTaskPlanArgs)

struct TaskScheduleArgs {
  std::string token;
  std::string id;
  api::CreatePassageScheduleInput input;
};
TARNO_JSON_DECLARE(TaskScheduleArgs);
constexpr auto kTaskScheduleArgs = json::record<TaskScheduleArgs>(
    "TaskScheduleArgs", json::field("token", &TaskScheduleArgs::token),
    json::field("id", &TaskScheduleArgs::id), json::field("input", &TaskScheduleArgs::input));
TARNO_JSON_RECORD(TaskScheduleArgs, kTaskScheduleArgs)

namespace {

// What a cloud Task may use without a Station.
const std::vector<std::string> kCloudCapabilities{"network.egress"};

// Looks the flag up in the member's own organisation. An unknown organisation, an unlisted flag
// and a flag listed but disabled all count as off.
bool flag_on(const State& state, const Member& member, std::string_view key) {
  const auto* org = organisation(state, member.org_id);
  if (org == nullptr) return false;
  return std::ranges::any_of(org->feature_flags,
                             [&](const auto& f) { return f.key == key && f.enabled; });
}

// The owner is part of the match, so another user's Passage gives the same 404 as an id that does
// not exist. The pointer leads into call.state.task_passages, so a handler's edits through it
// change the state directly.
std::expected<TaskPassage*, Answer> owned_passage(CallContext& call, const Member& member,
                                                  std::string_view id) {
  for (auto& p : call.state.task_passages)
    if (p.owner == member.user_id && p.view.id == id) return &p;
  return std::unexpected(error_answer(404, "no Passage " + std::string(id)));
}

// Searches from the newest revision back and returns the first one with an acceptance time.
// Drafting does not clear that time: after revision 1 is accepted and revision 2 drafted, this
// still returns revision 1. Callers therefore need a second check, either the current hash
// (accepted_with) or the presence of a plan ("start").
const api::PassageContractView* accepted_contract(const TaskPassage& p) {
  for (auto it = p.contracts.rbegin(); it != p.contracts.rend(); ++it)
    if (it->accepted_at_ms) return &*it;
  return nullptr;
}

std::string hash_of(const nlohmann::json& value) {
  return core::ContentHash::of_canonical(json::Value(value)).value().to_hex();
}

// A missing member or one that is not an array gives an empty list, and elements that are not
// strings are skipped: ["a", 3, "b"] gives a and b. Order and duplicates are kept.
std::vector<std::string> texts(const nlohmann::json& body, const char* key) {
  std::vector<std::string> out;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Reads one limit from the body's budget object. Only a number held as an unsigned integer counts:
// 500 is returned, while -5, 5.0, "500" or a missing member gives nullopt, which callers can tell
// apart from a limit of 0.
std::optional<std::uint64_t> budget_member(const nlohmann::json& body, const char* key) {
  const auto budget = body.find("budget");
  if (budget == body.end() || !budget->is_object()) return std::nullopt;
  const auto it = budget->find(key);
  if (it == budget->end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The capabilities the contract's environment offers: a Chamber's own, or the cloud's.
std::optional<std::vector<std::string>> offered(const State& state, const nlohmann::json& body) {
  // An empty optional means there is no usable environment at all, which differs from an
  // environment that offers an empty list.
  const auto environment = body.find("environment");
  if (environment == body.end() || !environment->is_object()) return std::nullopt;
  // Any kind other than "station", a missing one included, is treated as the cloud.
  if (environment->value("kind", "") != "station") return kCloudCapabilities;
  const std::string chamber_id = environment->value("chamber_id", "");
  // A revoked Chamber is passed over as if it were not there, so a contract drafted while it was
  // active loses its capabilities at the next simulation.
  for (const auto& chamber : state.stations.chambers)
    if (chamber.id == chamber_id && !chamber.revoked_at) return chamber.capabilities;
  return std::nullopt;
}

// Works only from the state and contract passed in and changes neither, so simulate() can store
// the result while generate() uses it just as a check.
api::PassagePolicySimulationView simulate_policy(const State& state, const Member& member,
                                                 const api::PassageContractView& contract) {
  const auto& document = contract.contract.tree();
  const auto& body = document["body"];
  api::PassagePolicySimulationView s;
  s.contract_hash = document["contract_hash"].get<std::string>();
  if (!flag_on(state, member, "passages")) s.missing_flags.push_back("passages");
  // The contains() test has to come first: operator[] on a const JSON object requires the key to
  // exist. A null timing means the contract is not scheduled, so the second flag is not needed.
  const bool scheduled = body.contains("timing") && !body["timing"].is_null();
  if (scheduled && !flag_on(state, member, "scheduled_passages"))
    s.missing_flags.push_back("scheduled_passages");
  const auto required = texts(body, "required_capabilities");
  const auto available = offered(state, body);
  // With no usable environment, every required capability is reported missing. Otherwise only
  // those not offered are: a cloud contract that requires network.egress and filesystem.read
  // misses filesystem.read.
  for (const auto& capability : required)
    if (!available || std::ranges::find(*available, capability) == available->end())
      s.missing_capabilities.push_back(capability);
  if (!available) s.warnings.push_back("The chosen Chamber is no longer available.");
  // Each approval rule becomes a warning for the reader and does not by itself make the contract
  // ineligible.
  if (const auto rules = body.find("approval_rules"); rules != body.end() && rules->is_array())
    for (const auto& rule : *rules)
      s.warnings.push_back(rule.value("capability", "") + " needs " +
                           rule.value("required_approver", "") + " approval at a Gate");
  // An absent action limit is shown as 0, whereas absent token and cost limits stay unset in the
  // two lines below.
  s.action_ceiling = static_cast<std::uint32_t>(budget_member(body, "max_actions").value_or(0));
  s.token_ceiling = budget_member(body, "max_tokens");
  s.cost_ceiling_microunits = budget_member(body, "max_cost_microunits");
  s.authorized_tool_count = required.size() + 1;  // and the model
  // Any entry in one of these four lists blocks the plan, because generate() refuses a contract
  // that is not eligible. Warnings are left out on purpose of this test, as they only inform.
  s.eligible = s.missing_flags.empty() && s.missing_capabilities.empty() &&
               s.missing_gates.empty() && s.data_flow_conflicts.empty();
  return s;
}

// Anything not named here is "medium", which covers network.egress as well as capabilities this
// function has never heard of.
std::string risk_of(std::string_view capability) {
  if (capability == "filesystem.read" || capability == "model.local") return "low";
  if (capability == "process.exec_host" || capability == "computer.control" ||
      capability == "secrets.use")
    return "high";
  return "medium";
}

// A capability without a mapping is used as its own tool name, so it still gets a step in the
// plan: computer.control yields the tool "computer.control".
std::string tool_of(std::string_view capability) {
  if (capability == "filesystem.read") return "fs.read_file";
  if (capability == "filesystem.write") return "fs.write_file";
  if (capability == "process.exec_sandboxed") return "sandbox.run";
  if (capability == "process.exec_host") return "shell.run";
  if (capability == "browser.automate") return "browser.open";
  if (capability == "network.egress") return "http.fetch";
  if (capability == "model.local") return "local_model.chat";
  return std::string(capability);
}

// In a Chamber, the actions the service then runs there (station_plan.cpp), one step each, in
// their order; in the cloud, the Sources first, then one step per capability, then the result.
api::PassagePlanView make_plan(const api::PassageContractView& contract) {
  const auto& document = contract.contract.tree();
  const auto& body = document["body"];
  nlohmann::json steps = nlohmann::json::array();
  // Appends one step to the plan. The seq is taken from the size before the append, so steps are
  // numbered 1, 2, 3 without gaps in the order of the calls.
  auto add = [&](std::string kind, std::string tool, std::optional<std::string> capability,
                 std::string risk, int attempts, std::string summary = {}) {
    nlohmann::json step{{"id", random_uuid()},     {"seq", steps.size() + 1},
                        {"kind", std::move(kind)}, {"input", {{"tool", std::move(tool)}}},
                        {"risk", std::move(risk)}, {"max_attempts", attempts}};
    // Steps that need no capability, such as reading Sources or composing the result, carry no
    // capability member at all instead of an empty one.
    if (capability) step["capability"] = *capability;
    if (!summary.empty()) step["input"]["summary"] = std::move(summary);
    steps.push_back(std::move(step));
  };
  // Station steps come from the fixed list and get one attempt each; the contract's
  // required_capabilities do not shape them. Cloud capability steps below get two attempts.
  if (text_at(document, "/body/environment/kind") == "station") {
    for (const auto& step : kStationPlanSteps)
      add("tool_call", std::string(step.tool), std::string(step.capability),
          risk_of(step.capability), 1, std::string(step.summary));
  } else {
    // Without Sources this step is left out. A cloud contract with one Source and network.egress
    // gets three steps: read_sources as 1, http.fetch at medium risk as 2, and compose_result as
    // 3.
    if (!texts(body, "source_ids").empty())
      add("read_sources", "knowledge.search", std::nullopt, "low", 1);
    for (const auto& capability : texts(body, "required_capabilities"))
      add("tool_call", tool_of(capability), capability, risk_of(capability), 2);
    add("compose_result", "model.respond", std::nullopt, "low", 1);
  }

  const std::string model = body.value("model_policy", "tarno/auto");
  nlohmann::json plan{{"intended_outcome", body.value("intended_outcome", "")},
                      {"steps", std::move(steps)}};
  api::PassagePlanView view;
  view.contract_hash = document["contract_hash"].get<std::string>();
  // The hash must be taken before the plan is moved into the view on the next line. It covers the
  // random step ids, so planning the same contract twice gives two different hashes; generate()
  // avoids that by returning the plan it already has.
  view.plan_hash = hash_of(plan);
  view.plan = json::Value(std::move(plan));
  view.proposed_by_model = model;
  // The family follows from the prefix of the model name alone: the default "tarno/auto" gives
  // "tarno", and a name starting with "station-local/" gives "station-local".
  view.provider_family = model.starts_with("station-local/") ? "station-local" : "tarno";
  return view;
}

// A Task that starts (or is scheduled) puts its outcome into its conversation as the user's
// message, as the hosted service does, and gives an untitled conversation a title from it, which
// the conversation's open chats hear of ("title_updated"): reopened, it shows the message, and
// it is no longer taken for an empty conversation to reuse.
void record_task_message(CallContext& call, const TaskPassage& p) {
  // With no accepted contract or an empty outcome nothing is written and the caller is not told.
  // Both callers check for an accepted contract before they get here.
  const auto* contract = accepted_contract(p);
  if (contract == nullptr) return;
  const std::string outcome = contract->contract.tree().value(
      nlohmann::json::json_pointer("/body/intended_outcome"), std::string());
  if (outcome.empty()) return;
  for (auto& c : call.state.conversations) {
    // The conversation must match by owner as well as by id, so the message can land only in a
    // conversation of the Passage's owner.
    if (c.owner != p.owner || c.view.id != p.view.conversation_id) continue;
    c.messages.push_back(api::ChatMessageView{random_uuid(), "user",
                                              json::Value(nlohmann::json(outcome)), now_text()});
    c.view.updated_at = now_text();
    // Only an empty title is filled in, so a title the conversation already has survives later
    // Tasks and no frame is sent for it.
    if (c.view.title.empty()) {
      c.view.title = title_from(outcome);
      call.chat_frames.emplace_back(
          c.view.id, nlohmann::json{{"type", "title_updated"}, {"title", c.view.title}}.dump());
    }
  }
}

// Makes a Passage in state "draft", with no contract yet, tied to one of the member's own
// conversations.
Answer create(CallContext& call) {
  auto args = read_args<TaskCreateArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const Member& m = **member;
  const auto& input = args->input;
  if (input.idempotency_key.empty()) return error_answer(400, "an idempotency key is required");
  // Keys are scoped to the owner, so two users may send the same one. The lookup precedes the
  // conversation and flag checks, so a repeat is answered even if the flag has since been turned
  // off. It returns the Passage as it is now, for example "queued" if it has been started
  // meanwhile.
  for (const auto& p : call.state.task_passages)
    if (p.owner == m.user_id && p.creation_key == input.idempotency_key) return json_answer(p.view);
  const bool own_conversation = std::ranges::any_of(call.state.conversations, [&](const auto& c) {
    return c.owner == m.user_id && c.view.id == input.conversation_id;
  });
  // Another user's conversation is answered like one that does not exist.
  if (!own_conversation) return error_answer(404, "no conversation " + input.conversation_id);
  if (!flag_on(call.state, m, "passages"))
    return error_answer(403, "durable Tasks are not enabled for this organisation");

  TaskPassage passage;
  passage.owner = m.user_id;
  passage.creation_key = input.idempotency_key;
  passage.view.schema_version = 1;
  passage.view.id = random_uuid();
  passage.view.conversation_id = input.conversation_id;
  passage.view.requester = json::Value(nlohmann::json{{"id", m.user_id}});
  passage.view.state = "draft";
  call.state.task_passages.push_back(passage);
  // Set only once the state has really been altered; refusals and repeated keys return before this
  // point. The other handlers here keep the same order.
  call.changed = true;
  return json_answer(passage.view);
}

Answer draft(CallContext& call) {
  auto args = read_args<TaskDraftArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto passage = owned_passage(call, **member, args->id);
  if (!passage) return passage.error();
  TaskPassage& p = **passage;
  // Starting and scheduling both leave "draft", so from then on the contract behind a queued or
  // scheduled Passage cannot be replaced here. Accepting does not leave it, so an accepted
  // contract may still be redrafted.
  if (p.view.state != "draft")
    return error_answer(409, "the Passage is " + p.view.state + "; its contract is fixed");
  const auto& body = args->draft.tree();
  if (!body.is_object() || !body.contains("intended_outcome") ||
      !body["intended_outcome"].is_string() || body["intended_outcome"].get<std::string>().empty())
    return error_answer(400, "the contract needs an intended outcome");

  // A new draft replaces whatever was accepted or planned before.
  const auto revision = static_cast<std::uint32_t>(p.contracts.size() + 1);
  nlohmann::json document{{"passage_id", p.view.id}, {"revision", revision}, {"body", body}};
  // The hash is computed over passage_id, revision and body before it is added to the document;
  // checking it later means leaving contract_hash out first. As the revision is included, drafting
  // the same body twice gives two different hashes.
  document["contract_hash"] = hash_of(document);
  api::PassageContractView contract;
  contract.contract = json::Value(std::move(document));
  contract.author = json::Value(nlohmann::json{{"id", (*member)->user_id}, {"kind", "user"}});
  // Earlier revisions stay in the list, so a contract's revision is its position plus one.
  // "accept" relies on this when it compares the revision with the size of the list.
  p.contracts.push_back(contract);
  p.simulation.reset();
  p.plan.reset();
  // The earlier contract keeps its acceptance time, so these two resets are what make
  // accepted_with() refuse its hash after a new draft.
  p.view.current_contract_revision.reset();
  p.view.current_contract_hash.reset();
  call.changed = true;
  return json_answer(contract);
}

Answer action(CallContext& call) {
  auto args = read_args<TaskActionArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto passage = owned_passage(call, **member, args->id);
  if (!passage) return passage.error();
  TaskPassage& p = **passage;
  // These four are handed over together with the key and expected state, before the repeat check
  // below, so their keys are not looked up or added here.
  if (args->action == "pause" || args->action == "resume" || args->action == "cancel" ||
      args->action == "rollback")
    return lifecycle_action(call, **member, p, args->action, args->expected_state,
                            args->idempotency_key);
  const std::string answered =
      args->idempotency_key + "#" + (args->revision ? std::to_string(*args->revision) : "");
  // Comes before the state check because the first request may have changed the state. A repeated
  // "start" that expects "draft" would otherwise find "queued" and get a 409. The text compared is
  // key and revision, such as "k1#2", or "k1#" without a revision; the action is not in it, so
  // accept and start naming the same revision need different keys.
  if (!args->idempotency_key.empty() &&
      std::ranges::find(p.answered_keys, answered) != p.answered_keys.end())
    return json_answer(p.view);
  if (args->expected_state && *args->expected_state != p.view.state)
    return error_answer(409, "the Passage is " + p.view.state + ", not " + *args->expected_state);

  if (args->action == "accept") {
    if (p.view.state != "draft") return error_answer(409, "the Passage is " + p.view.state);
    // The list size is the latest revision number: after three drafts only revision 3 can be
    // accepted. A client that reviewed revision 2 while another draft came in is refused instead
    // of accepting text it has not seen.
    if (p.contracts.empty() || !args->revision || *args->revision != p.contracts.size())
      return error_answer(409, "only the latest drafted contract revision can be accepted");
    auto& contract = p.contracts.back();
    contract.accepted_by_user_id = (*member)->user_id;
    // This time is what accepted_contract() searches for. The state stays "draft", so that
    // planning, starting or scheduling can follow.
    contract.accepted_at_ms = now_ms();
    p.view.current_contract_revision = *args->revision;
    // Once this is set, accepted_with() lets simulate(), generate() and schedule() work with the
    // contract.
    p.view.current_contract_hash = contract.contract.tree()["contract_hash"].get<std::string>();
  } else if (args->action == "start") {
    if (p.view.state != "draft") return error_answer(409, "the Passage is " + p.view.state);
    // The plan is the deciding part after a redraft: accepted_contract() may still find an older
    // revision, but draft() has cleared the plan.
    if (!accepted_contract(p) || !p.plan)
      return error_answer(409, "the Passage has no accepted contract and plan to start");
    p.view.state = "queued";
    record_event(p, "passage.queued", now_ms(), json::Value(nlohmann::json::object()));
    record_task_message(call, p);
    // On a Station, the service runs its scripted plan there once the start is kept.
    const auto* contract = accepted_contract(p);
    // The contract cannot be null here, as the check at the top of this branch has already
    // required one.
    if (contract->contract.tree().value(nlohmann::json::json_pointer("/body/environment/kind"),
                                         "") == "station")
      call.station_work.push_back({StationWork::Kind::Plan, p.owner, p.view.id, {}});
  } else {
    return error_answer(400, "unknown Passage action " + args->action);
  }
  // Recorded only after success, so a refused request can be sent again with the same key once its
  // cause is gone.
  if (!args->idempotency_key.empty()) p.answered_keys.push_back(answered);
  call.changed = true;
  return json_answer(p.view);
}

// The accepted contract, when `hash` is its hash.
std::expected<const api::PassageContractView*, Answer> accepted_with(const TaskPassage& p,
                                                                     std::string_view hash) {
  const auto* contract = accepted_contract(p);
  // After a new draft the current hash is an empty optional, which is unequal to any string, so an
  // older accepted contract does not get through even with its correct hash.
  if (contract == nullptr || p.view.current_contract_hash != hash)
    return std::unexpected(
        error_answer(409, "contract " + std::string(hash) + " is not the accepted contract"));
  return contract;
}

// Judges the contract against the flags and Chambers of this moment and overwrites the previous
// result, so calling it again after a flag changes gives a fresh answer.
Answer simulate(CallContext& call) {
  auto args = read_args<TaskPlanArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto passage = owned_passage(call, **member, args->id);
  if (!passage) return passage.error();
  auto contract = accepted_with(**passage, args->contract_hash);
  if (!contract) return contract.error();
  (*passage)->simulation = simulate_policy(call.state, **member, **contract);
  call.changed = true;
  return json_answer(*(*passage)->simulation);
}

Answer generate(CallContext& call) {
  auto args = read_args<TaskPlanArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto passage = owned_passage(call, **member, args->id);
  if (!passage) return passage.error();
  TaskPassage& p = **passage;
  auto contract = accepted_with(p, args->contract_hash);
  if (!contract) return contract.error();
  // A plan for this contract is returned unchanged, which keeps its step ids and hash stable for
  // the client. This happens before the policy check, so a plan once made is still returned if a
  // flag is later turned off.
  if (p.plan && p.plan->contract_hash == args->contract_hash) return json_answer(*p.plan);
  // Simulates again instead of reading p.simulation, which may be absent or predate a changed flag
  // or a revoked Chamber. The result is used only for this decision and is not stored.
  if (!simulate_policy(call.state, **member, **contract).eligible)
    return error_answer(409, "the policy simulation of this contract is not eligible");
  p.plan = make_plan(**contract);
  call.changed = true;
  return json_answer(*p.plan);
}

Answer schedule(CallContext& call) {
  auto args = read_args<TaskScheduleArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto passage = owned_passage(call, **member, args->id);
  if (!passage) return passage.error();
  TaskPassage& p = **passage;
  const auto& input = args->input;
  // A repeat has to be found before the checks below, since the first request left the Passage in
  // "scheduled" and the state check would refuse it. An empty key matches nothing.
  for (const auto& s : p.schedules)
    if (!input.idempotency_key.empty() && s.idempotency_key == input.idempotency_key)
      return json_answer(s.view);
  if (!flag_on(call.state, **member, "scheduled_passages"))
    return error_answer(403, "scheduled Passages are not enabled for this organisation");
  auto contract = accepted_with(p, input.contract_hash);
  if (!contract) return contract.error();
  // The request must name the hash and the revision of the same accepted contract; a mismatch in
  // either is a 409.
  if (p.view.current_contract_revision != input.contract_revision)
    return error_answer(409, "contract revision " + std::to_string(input.contract_revision) +
                                 " is not the accepted revision");
  if (!p.plan) return error_answer(409, "the Passage has no plan to schedule");
  if (p.view.state != "draft") return error_answer(409, "the Passage is " + p.view.state);
  const auto& body = (*contract)->contract.tree()["body"];
  if (body["timing"].is_null()) return error_answer(400, "the accepted contract starts after review");
  // The schedule binds the Station's availability policy in force when it was made.
  nlohmann::json timing = body["timing"];
  const std::string station_id = body.value(nlohmann::json::json_pointer("/environment/station_id"), "");
  // Only a policy with status "applied" is bound, and if none matches the timing stays as drafted.
  // The edit is made to a copy, so the accepted contract still agrees with its own hash.
  for (const auto& a : call.state.stations.availability)
    if (a.station_id == station_id && a.status == "applied")
      timing["availability"] = {{"station_id", station_id},
                                {"policy_revision", a.revision},
                                {"policy_hash", a.policy_hash}};

  api::PassageScheduleRevisionView view;
  view.id = random_uuid();
  view.passage_id = p.view.id;
  view.revision = static_cast<std::uint32_t>(p.schedules.size() + 1);
  view.kind = "scheduled";
  view.contract_revision = input.contract_revision;
  view.contract_hash = input.contract_hash;
  view.timing = json::Value(timing);
  // Links to the schedule made just before this one; the first schedule has nothing to supersede.
  if (!p.schedules.empty()) view.supersedes = p.schedules.back().view.id;
  // Covers what the schedule commits to, including the availability policy added above. Its id,
  // creator and creation time are left out.
  view.schedule_hash = hash_of(nlohmann::json{{"passage_id", view.passage_id},
                                              {"revision", view.revision},
                                              {"contract_hash", view.contract_hash},
                                              {"timing", timing}});
  view.created_by = json::Value(nlohmann::json{{"id", (*member)->user_id}});
  view.created_at_ms = now_ms();
  p.schedules.push_back({input.idempotency_key, view});
  // Leaving "draft" blocks a further draft, accept, start or schedule through these handlers while
  // the Passage stays in this state.
  p.view.state = "scheduled";
  record_task_message(call, p);
  call.changed = true;
  return json_answer(view);
}

}  // namespace

// The handlers are local to this source file, so other code reaches them through the paths
// registered here.
void add_task_passage_calls(CallTable& table) {
  table.emplace("/api/chat/passages/create", &create);
  table.emplace("/api/chat/passages/contracts/draft", &draft);
  table.emplace("/api/chat/passages/action", &action);
  table.emplace("/api/chat/passages/plan/simulate", &simulate);
  table.emplace("/api/chat/passages/plan/generate", &generate);
  table.emplace("/api/chat/passages/schedule/create", &schedule);
}

}  // namespace tarno::test_service
