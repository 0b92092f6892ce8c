// What the Passage details drawer reads: one Passage of the member (a prepared Task Passage or
// one that a Gate of the member is bound to), its events told from what is known of it, its
// Gates, and the request to release output that the demo Station holds. The Passage whose Gate
// was allowed holds the output of its read action until its owner releases it.

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/seal.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"
#include "test_service/station_passages.hpp"

namespace tarno::test_service {

// Answers reads about one Passage from station_passage, from the member's task_passages or from
// the Gates bound to its id. find_passage covers the last two and yields a FoundPassage, from
// which events_of builds the event list anew on each call. request_release searches that list for
// the held output, checks the handle and key against it and records a pending request. The
// requests sit in a map behind requests_mutex, outside call.state, and a recorded one adds an
// event to later lists of a Gate-bound Passage.
struct EventsArgs {
  std::string token;
  std::string id;
  // Events from events_of are numbered from 1, so 0 leaves none of them out.
  std::int64_t after_seq = 0;
};
TARNO_JSON_DECLARE(EventsArgs);
constexpr auto kEventsArgs = json::record<EventsArgs>(
    "EventsArgs", json::field("token", &EventsArgs::token), json::field("id", &EventsArgs::id),
    json::field("after_seq", &EventsArgs::after_seq));
TARNO_JSON_RECORD(EventsArgs, kEventsArgs)

struct ReleaseArgs {
  std::string token;
  std::string id;
  api::LocalReleaseRequestInput input;
};
TARNO_JSON_DECLARE(ReleaseArgs);
constexpr auto kReleaseArgs = json::record<ReleaseArgs>(
    "ReleaseArgs", json::field("token", &ReleaseArgs::token), json::field("id", &ReleaseArgs::id),
    json::field("input", &ReleaseArgs::input));
TARNO_JSON_RECORD(ReleaseArgs, kReleaseArgs)

namespace {

// Release requests live as long as the service: by Passage id, the first answer per Passage.
std::mutex requests_mutex;
// Read and changed only with requests_mutex held, in events_of and request_release.
std::map<std::string, api::LocalReleaseView, std::less<>> requests;

// The member's Gates bound to the Passage, stored ones first.
std::vector<const Gate*> passage_gates(const CallContext& call, const Member& member,
                                       std::string_view id) {
  // The pointers lead into call.state.gates and hold only as long as that list is not changed.
  std::vector<const Gate*> out;
  auto add = [&](const Gate& g) {
    if (g.assignee == member.user_id && text_at(g.view.gate.tree(), "/binding/passage_id") == id)
      out.push_back(&g);
  };
  for (const auto& g : call.state.gates) add(g);
  return out;
}

// Either task is set and gates is empty, or task is null and gates has at least one entry;
// events_of and gate_passage call gates.front() relying on this. The view is a copy, while the
// pointers lead into the state.
struct FoundPassage {
  api::PassageView view;
  const TaskPassage* task = nullptr;
  std::vector<const Gate*> gates;
};

std::optional<FoundPassage> find_passage(const CallContext& call, const Member& member,
                                         std::string_view id) {
  // A prepared Passage takes precedence, and Gates that name the same id are then not gathered.
  for (const auto& p : call.state.task_passages)
    if (p.owner == member.user_id && p.view.id == id) return FoundPassage{p.view, &p, {}};
  auto gates = passage_gates(call, member, id);
  if (gates.empty()) return std::nullopt;
  // Nothing is stored for such a Passage, so a minimal view is made from the request and its
  // Gates. When several Gates are bound to it, the first one alone decides the state.
  FoundPassage f;
  f.view.schema_version = 1;
  f.view.id = std::string(id);
  f.view.requester = json::Value(nlohmann::json{{"id", member.user_id}});
  f.view.state = gate_passage_state(text_at(gates.front()->view.gate.tree(), "/status"));
  f.view.current_contract_revision = 1;
  f.gates = std::move(gates);
  return f;
}

// The handle is derived, not stored, so events_of and request_release arrive at the same one. The
// id abcdef12-34 gives release-abcdef12, and an id shorter than eight characters is used whole.
std::string release_handle(std::string_view passage_id) {
  return "release-" + std::string(passage_id.substr(0, 8));
}

std::vector<api::PassageEventView> events_of(const FoundPassage& f) {
  std::vector<api::PassageEventView> out;
  // Preparation is told at the first acceptance when there is one; schedules when they were made.
  std::int64_t at_ms = now_ms();
  if (f.task && !f.task->contracts.empty() && f.task->contracts.front().accepted_at_ms)
    at_ms = *f.task->contracts.front().accepted_at_ms;
  // Captures at_ms by reference, so a change to it dates the events added afterwards. Numbers come
  // from the length of out: the first event gets seq 1 and an id that ends in -1.
  auto add = [&](std::string type, nlohmann::json payload = nullptr,
                 nlohmann::json metadata = nlohmann::json::object()) {
    api::PassageEventView e;
    e.seq = static_cast<std::int64_t>(out.size()) + 1;
    e.id = f.view.id + "-" + std::to_string(e.seq);
    e.passage_id = f.view.id;
    e.event_type = std::move(type);
    // A null payload leaves the field unset, whereas metadata is at least an empty object.
    if (!payload.is_null()) e.payload = json::Value(std::move(payload));
    e.metadata = json::Value(std::move(metadata));
    e.actor = json::Value(nlohmann::json{{"kind", "service"}});
    e.retention_class = "standard";
    e.created_at_ms = at_ms;
    out.push_back(std::move(e));
  };
  add("passage.created");
  if (f.task) {
    // One event per contract; the revision is its position plus one, not a value read from the
    // contract.
    for (std::size_t i = 0; i < f.task->contracts.size(); ++i)
      add("contract.drafted", nullptr, {{"revision", i + 1}});
    if (f.task->simulation) add("policy.simulated");
    if (f.task->plan) add("plan.generated");
    for (const auto& s : f.task->schedules) {
      // From here on, added events carry the time this schedule was made, until the next schedule
      // moves it again.
      at_ms = s.view.created_at_ms;
      add(s.view.kind == "cancelled" ? "schedule.cancelled" : "schedule.created", nullptr,
          {{"revision", s.view.revision}});
    }
    // Then what was recorded as it ran, numbered on from the preparation.
    for (auto e : f.task->events) {
      // The loop works on a copy, so the stored event keeps its own seq and id. After five
      // preparation events, the first recorded one is told as number 6.
      e.seq = static_cast<std::int64_t>(out.size()) + 1;
      e.id = f.view.id + "-" + std::to_string(e.seq);
      out.push_back(std::move(e));
    }
    return out;
  }
  // Only a Passage without a task gets here, so there is at least one Gate to read.
  const auto& gate = f.gates.front()->view.gate.tree();
  const std::string status = text_at(gate, "/status");
  add("step.started", nullptr, {{"capability", text_at(gate, "/binding/capability")}});
  add("gate.requested", nullptr, {{"gate_id", text_at(gate, "/id")}});
  // A Gate that is pending, denied or expired ends the list at its request; the held output and
  // the Seal follow only from an allowed one.
  if (status != "allowed") return out;
  add("gate.allowed", nullptr, {{"gate_id", text_at(gate, "/id")}});
  add("step.succeeded",
      {{"output", {{"result", {{"content", "Read 14 notes; the plan is ready."}}}}}});
  const std::string handle = release_handle(f.view.id);
  // request_release reads handle and hash data back through local_data and release, so these key
  // names must stay the same in both places. The counts 3 and 2 add up to value_count 5, and
  // request_release repeats these figures in its answer.
  add("step.local_release_required",
      {{"local_data",
        {{"release",
          {{"handle", handle},
           {"action_hash", text_at(gate, "/binding/action_hash")},
           {"category_counts", {{"person_name", 3}, {"pii_email", 2}}},
           {"value_count", 5},
           {"output_size_bytes", 2048},
           {"artifacts", nlohmann::json::array({{{"label", "artifact-1"},
                                                 {"size_bytes", 1536},
                                                 {"media_type", "text/markdown"}}})}}}}}});
  // std::mutex cannot be locked twice by one thread, so a caller must not hold requests_mutex when
  // it calls events_of.
  std::lock_guard lock(requests_mutex);
  if (requests.contains(f.view.id))
    add("step.local_release_requested", nullptr, {{"handle", handle}});
  add("verification.passed");
  add("passage.sealed");
  return out;
}

}  // namespace

// Gives nothing for a prepared Passage as well as for an unknown one, so a result means that the
// Passage is known through Gates alone. The action hash, Station and Chamber are those of the
// first Gate.
std::optional<GatePassage> gate_passage(const CallContext& call, const Member& member,
                                        std::string_view id) {
  auto found = find_passage(call, member, id);
  if (!found || found->task != nullptr) return std::nullopt;
  const auto& gate = found->gates.front()->view.gate.tree();
  return GatePassage{found->view, text_at(gate, "/binding/action_hash"),
                     text_at(gate, "/binding/station_id"), text_at(gate, "/binding/chamber_id")};
}

namespace {

Answer get_passage(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // What station_passage holds for this port and member takes precedence over call.state.
  if (auto sent = station_passage(call.port, (*member)->user_id, args->id))
    return json_answer(sent->view);
  auto found = find_passage(call, **member, args->id);
  if (!found) return error_answer(404, "passage not found");
  return json_answer(found->view);
}

Answer passage_events(CallContext& call) {
  auto args = read_args<EventsArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto sent = station_passage(call.port, (*member)->user_id, args->id);
  // The search in the state is skipped when sent is set. found is then empty, so the code below
  // has to test sent before it dereferences found.
  const auto found = sent ? std::optional<FoundPassage>() : find_passage(call, **member, args->id);
  if (!sent && !found) return error_answer(404, "passage not found");
  auto events = sent ? sent->events : events_of(*found);
  // after_seq is exclusive: with 3, events 1 to 3 are dropped and 4 is the first one returned.
  std::erase_if(events, [&](const auto& e) { return e.seq <= args->after_seq; });
  return json_answer(events);
}

Answer passage_gates_call(CallContext& call) {
  auto args = read_args<PassageIdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::GateView> out;
  // A Passage without Gates, or an unknown id, gives an empty list and not a 404.
  for (const auto* g : passage_gates(call, **member, args->passage_id)) out.push_back(g->view);
  return json_answer(out);
}

// The demo Station is offline, so a request waits for it to reconnect; the same key gives the
// same request.
Answer request_release(CallContext& call) {
  auto args = read_args<ReleaseArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto found = find_passage(call, **member, args->id);
  if (!found) return error_answer(404, "passage not found");
  // The list is built before the lock below is taken, because events_of locks requests_mutex
  // itself.
  const auto events = events_of(*found);
  const auto held = std::ranges::find(events, std::string("step.local_release_required"),
                                      &api::PassageEventView::event_type);
  // The handle is compared with the derived one, so a handle of another Passage is refused even
  // when this one holds output.
  if (held == events.end() || args->input.handle != release_handle(found->view.id))
    return error_answer(409, "no output is held for this handle");
  // Indexing a const nlohmann::json does not check for missing keys, so this path relies on the
  // payload shape that events_of writes.
  const auto& release = held->payload->tree()["local_data"]["release"];
  const std::string action_hash = release["action_hash"].get<std::string>();
  // Passage p1 with action hash h1 accepts only the key local-release:p1:h1. One held output
  // therefore has one possible key, which is why requests can be looked up by Passage id alone.
  if (args->input.idempotency_key != "local-release:" + found->view.id + ":" + action_hash)
    return error_answer(400, "the idempotency key does not name this held output");
  std::lock_guard lock(requests_mutex);
  // The look-up and the insertion below share one lock, so two requests at once cannot create two
  // reviews.
  if (auto it = requests.find(found->view.id); it != requests.end()) return json_answer(it->second);
  api::LocalReleaseView view;
  view.review_id = random_uuid();
  view.handle = args->input.handle;
  view.action_hash = action_hash;
  view.contract_hash = random_hex(64);
  view.status = "pending";
  view.delivery = "pending_reconnect";
  // 24 times 3,600,000 ms is 86,400,000 ms, one day.
  view.expires_at_ms = now_ms() + 24 * 3'600'000;
  view.category_counts = {{"person_name", 3}, {"pii_email", 2}};
  view.value_count = 5;
  view.artifact_count = 1;
  // call.changed stays unset, since nothing in call.state was touched.
  requests.emplace(found->view.id, view);
  return json_answer(view);
}

}  // namespace

void add_passage_detail_calls(CallTable& table) {
  table.emplace("/api/chat/passages/get", &get_passage);
  table.emplace("/api/chat/passages/events", &passage_events);
  table.emplace("/api/chat/passages/gates", &passage_gates_call);
  table.emplace("/api/chat/passages/local-release/request", &request_release);
}

}  // namespace tarno::test_service
