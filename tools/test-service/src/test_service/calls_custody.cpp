// Custody handoffs of a Passage: start one, cancel it while it is only offered, and list them.
// The local service has no Stations to run the signed exchange, so a handoff it starts stays
// offered until it is cancelled.

#include <algorithm>
#include <array>

#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"

namespace tarno::test_service {
namespace {

// Serves three calls over the shared list call.state.handoffs, and each one parses its arguments,
// resolves the signed-in member and then works only on records which that member owns. initiate
// appends a record with the status offered, and cancel needs the id and the offer hash of such a
// record, so a client has to start or list before it can cancel. Both writers number their
// timeline entries through handoff_event and set call.changed, which refusals and replayed answers
// leave alone. The epoch and holder of a new offer come from committed records or, for a Passage
// that member_passage finds, from custody_holder.
constexpr std::array<std::string_view, 5> kReasons{"station_maintenance", "capacity_rebalance",
                                                   "owner_request", "policy_change",
                                                   "incident_isolation"};
// Ten minutes, used when the request gives no expires_in_ms.
constexpr std::int64_t kDefaultExpiryMs = 600000;

// Any one of these three statuses blocks a second handoff of the same Passage in initiate; others,
// such as committed or cancelled, let a new one start.
bool in_flight(const api::PassageHandoffView& h) {
  return h.status == "offered" || h.status == "source_released" || h.status == "target_accepted";
}

api::PassageHandoffEventView handoff_event(const api::PassageHandoffView& h, std::string type,
                                           std::int64_t at_ms) {
  // The sequence number is the timeline length plus one, so the event has to be built before it is
  // appended: an empty timeline gives 1, and a cancel after the offer gives 2.
  return api::PassageHandoffEventView{static_cast<std::uint32_t>(h.timeline.size() + 1),
                                      std::move(type), random_hash(), std::nullopt, at_ms};
}

Answer list(CallContext& call) {
  auto args = read_args<PassageIdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::PassageHandoffView> out;
  for (const auto& h : call.state.handoffs)
    if (h.owner == (*member)->user_id && h.view.passage_id == args->passage_id)
      out.push_back(h.view);
  return json_answer(out);
}

Answer initiate(CallContext& call) {
  auto args = read_args<InitiateHandoffArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const auto& input = args->input;
  if (args->passage_id.empty()) return error_answer(400, "a Passage is required");
  if (input.target_station_id.empty() || input.target_chamber_id.empty())
    return error_answer(400, "a target Station and Chamber are required");
  if (input.expected_remaining_step_ids.empty())
    return error_answer(409, "Passage plan changed: no remaining steps were given");
  if (std::ranges::find(kReasons, input.reason_code) == kReasons.end())
    return error_answer(400, "unknown custody reason " + input.reason_code);

  std::vector<const api::PassageHandoffView*> earlier;
  // A replay is looked for while the list is gathered, ahead of the in-flight check; otherwise a
  // retry of a handoff that is still offered would get 409 instead of its own record. An empty key
  // matches nothing.
  for (const auto& h : call.state.handoffs) {
    if (h.owner != (*member)->user_id || h.view.passage_id != args->passage_id) continue;
    // A repeated request answers with what the first one made.
    if (!input.idempotency_key.empty() && h.idempotency_key == input.idempotency_key)
      return json_answer(h.view);
    // These pointers lead into call.state.handoffs, so nothing may be added to that list until the
    // loops over earlier are done.
    earlier.push_back(&h.view);
  }
  if (std::ranges::any_of(earlier, [](const auto* h) { return in_flight(*h); }))
    return error_answer(409, "a custody handoff of this Passage is already in progress");
  // The epoch and holder follow the last committed handoff; a Passage of the member's own
  // starts where its contract put it.
  std::uint64_t epoch = 1;
  std::string source = kDemoStationId;
  for (const auto* h : earlier)
    if (h->status == "committed") {
      // Later records overwrite earlier ones, so the last committed handoff in list order wins.
      // After one that went from epoch 1 to 2, the next offer runs from 2 to 3, unless
      // custody_holder replaces the epoch below.
      epoch = h->to_epoch;
      source = h->target_station_id;
    }
  std::string contract_hash = random_hash();
  // A prepared Passage replaces the epoch, source and contract hash gathered so far and adds the
  // pause and plan checks. For any other id the request goes on with the values above and a random
  // contract hash.
  if (const auto* p = member_passage(call.state, **member, args->passage_id)) {
    if (p->view.state != "paused")
      return error_answer(409, "custody can move only while the Passage is paused");
    const auto holder = custody_holder(call.state, *p);
    epoch = holder.epoch;
    source = holder.station_id;
    contract_hash = p->view.current_contract_hash.value_or(contract_hash);
    // Both sides are sorted copies, so order does not matter but repeats do: {b, a} equals {a, b},
    // while {a, a, b} does not.
    auto expected = input.expected_remaining_step_ids;
    auto remaining = remaining_step_ids(*p);
    std::ranges::sort(expected);
    std::ranges::sort(remaining);
    if (expected != remaining)
      return error_answer(409, "Passage plan changed: the remaining steps are not the ones given");
  }
  // This has to wait until here, because source may just have been replaced by custody_holder.
  if (input.target_station_id == source)
    return error_answer(400, "the target Station already holds this Passage");
  const auto now = now_ms();
  api::PassageHandoffView view;
  view.id = random_uuid();
  view.passage_id = args->passage_id;
  view.accepted_contract_hash = contract_hash;
  view.from_epoch = epoch;
  view.to_epoch = epoch + 1;
  view.source_station_id = source;
  view.target_station_id = input.target_station_id;
  view.target_chamber_id = input.target_chamber_id;
  view.checkpoint_hash = random_hash();
  view.allowed_remaining_step_ids = input.expected_remaining_step_ids;
  std::ranges::sort(view.allowed_remaining_step_ids);
  view.issued_at_ms = now;
  // An offer issued at 1000 without expires_in_ms expires at 601000.
  view.expires_at_ms = now + input.expires_in_ms.value_or(kDefaultExpiryMs);
  view.reason_code = input.reason_code;
  view.offer_hash = random_hash();
  view.status = "offered";
  view.timeline.push_back(handoff_event(view, "offered", now));
  // The view is copied into the record, not moved, because the answer is built from it afterwards.
  call.state.handoffs.push_back(Handoff{(*member)->user_id, input.idempotency_key, view});
  call.changed = true;
  return json_answer(view);
}

Answer cancel(CallContext& call) {
  auto args = read_args<CancelHandoffArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // Owner, Passage and handoff id must all match, so another member's handoff gives the same 404
  // as one that does not exist.
  const auto it = std::ranges::find_if(call.state.handoffs, [&](const Handoff& h) {
    return h.owner == (*member)->user_id && h.view.passage_id == args->passage_id &&
           h.view.id == args->handoff_id;
  });
  if (it == call.state.handoffs.end())
    return error_answer(404, "no custody handoff " + args->handoff_id);
  // A reference into the stored record: the status and timeline edits below change the state
  // itself.
  auto& view = it->view;
  if (view.status != "offered")
    return error_answer(409, "the handoff is " + view.status + " and can no longer be cancelled");
  // initiate sets the offer hash once, so a match shows that the client is cancelling the very
  // offer it was shown.
  if (view.offer_hash != args->input.expected_offer_hash)
    return error_answer(409, "the custody offer changed; reload the Passage");
  view.status = "cancelled";
  view.timeline.push_back(handoff_event(view, "cancelled", now_ms()));
  call.changed = true;
  return json_answer(view);
}

}  // namespace

void add_custody_calls(CallTable& table) {
  table.emplace("/api/chat/passages/handoffs/list", &list);
  table.emplace("/api/chat/passages/handoffs/initiate", &initiate);
  table.emplace("/api/chat/passages/handoffs/cancel", &cancel);
}

}  // namespace tarno::test_service
