/*
 * Turns what is known of a Passage into the drawer's map, status word, outcome and technical rows.
 * map_facts first boils the fetched records, the conversation's turns and the release preview down
 * to plain facts; map_phases and status_line then decide from those facts alone, and map_items
 * draws the phases with the waiting approvals between them. outcome_text and technical_rows read
 * the events directly. Nothing here fetches or keeps state, so the same input gives the same
 * result.
 */
#include "ui/chat/passage_details/passage_map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"
#include "json/white_space.hpp"
#include "ui/console/console_link.hpp"

namespace tarno::ui::chat::passage_drawer {

using namespace tarno::reactive;
namespace pc = passage_details_copy;
using Tree = nlohmann::json;

namespace {

// A value of another type counts as missing: a number at the pointer gives the fallback, not its
// digits.
std::string string_or(const Tree& tree, std::string_view pointer, std::string fallback) {
  const Tree* value = tarno::json::find_pointer(tree, pointer);
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

// Both "step.succeeded" and a type with "action" anywhere in it count as actions.
bool is_action(std::string_view type) {
  return (type.size() >= 5 && type.starts_with("step.")) ||
         type.find("action") != std::string_view::npos;
}

Node waiting_row(std::string_view heading, Node code, Node tail) {
  return h("li")
      .cls("passage-gate")
      .children({
          h("span").cls("passage-gate-slot").attr("aria-hidden", "true"),
          h("div").children(
              {h("strong").child(std::string(heading)), std::move(code), std::move(tail)}),
      });
}

}  // namespace

// The name becomes both a class and the data-state attribute of the row, so renaming one also
// affects whatever styles or reads it.
std::string_view phase_state_name(PhaseState state) {
  switch (state) {
    case PhaseState::Complete:
      return "complete";
    case PhaseState::Current:
      return "current";
    case PhaseState::Pending:
      return "pending";
    case PhaseState::Blocked:
      return "blocked";
  }
  // Reached only by a value outside the four states. Without a default case, the compiler can warn
  // when a new state is left out above.
  return "pending";
}

Node phase(Scope&, const PhaseProps& p) {
  const std::string name(phase_state_name(p.state));
  return h("li")
      .cls(fmt::format("passage-phase {}", name))
      .attr("aria-current", p.state == PhaseState::Current ? "step" : "false")
      .attr("data-state", name)
      .children({
          h("span").cls("passage-chamber").attr("aria-hidden", "true").child(h("i")),
          h("div").children({h("strong").child(p.label), h("span").child(p.detail)}),
      });
}

// Searches from the back for the last assistant turn, finished or not. The pointer leads into the
// caller's vector and is valid only while that stays unchanged.
const realtime::ChatTurn* live_turn(const std::vector<realtime::ChatTurn>& turns) {
  const auto it = std::ranges::find_if(turns.rbegin(), turns.rend(), [](const auto& t) {
    return t.role == realtime::TurnRole::Assistant;
  });
  return it == turns.rend() ? nullptr : &*it;
}

// A null passage leaves the state empty, so later comparisons with a state name are all false.
MapFacts map_facts(const api::PassageView* passage,
                   const std::vector<api::PassageEventView>& events,
                   const std::vector<api::GateView>& gates,
                   const std::vector<realtime::ChatTurn>& turns, bool streaming,
                   const std::optional<LocalReleasePreview>& preview) {
  MapFacts f;
  f.passage = passage != nullptr;
  if (passage) f.state = passage->state;
  f.streaming = streaming;
  if (const auto* live = live_turn(turns)) {
    f.live_turn = true;
    f.tool_calls_seen = std::ranges::any_of(live->items, [](const auto& item) {
      return std::holds_alternative<realtime::ToolCallItem>(item);
    });
    // The turn keeps no decision per approval: one is known once the reply
    // has ended, so only a reply still under way can be waiting on one.
    if (live->streaming) {
      for (const auto& item : live->items) {
        if (const auto* approval = std::get_if<realtime::ApprovalItem>(&item)) {
          f.approval_waiting = *approval;
          break;
        }
      }
    }
    f.reply_failed = live->error.has_value();
    // A reply that ended with an error is failed, not done, so by itself it doesn't count as work
    // recorded in the Act row.
    f.reply_done = !live->streaming && !live->error;
  }
  for (const auto& e : events) {
    f.action_seen = f.action_seen || is_action(e.event_type);
    f.verification_seen = f.verification_seen || e.event_type.find("verif") != std::string::npos;
  }
  for (const auto& g : gates) {
    const Tree& tree = g.gate.tree();
    // A Gate without a readable status is skipped like a decided one.
    if (string_or(tree, "/status", "") != "pending") continue;
    f.waiting_gates.push_back(
        {string_or(tree, "/id", ""), string_or(tree, "/binding/capability", "action")});
  }
  f.release_waiting = preview && !preview->decision;
  return f;
}

// Returns six phases in fixed order; map_items relies on Act being at index 3. For a Passage in
// "running" with nothing waiting, the first three are Complete, Act is Current and the last two
// Pending. A pending Gate then turns Act to Blocked, though its detail still says that actions are
// running.
std::vector<PhaseProps> map_phases(const MapFacts& f, const pc::PassageDetailsCopy& copy) {
  using enum PhaseState;
  const std::string& s = f.state;
  const bool sealed = s == "sealed";
  const bool failed = s == "failed";
  const bool waiting = !f.waiting_gates.empty() || f.approval_waiting || f.release_waiting;
  const bool acted = f.action_seen || f.reply_done || f.tool_calls_seen;
  const auto text = [&](std::size_t field) { return std::string(copy[field]); };

  // Without a Passage or in draft, an assistant turn is enough to complete this step. In any other
  // state it is complete anyway.
  const PhaseState inspect =
      (!f.passage || s == "draft") ? (f.live_turn ? Complete : Current) : Complete;
  const bool routed = f.passage && s != "awaiting_contract" && s != "checking" && s != "draft";
  const PhaseState route = routed || f.live_turn ? Complete : Pending;

  std::size_t act_detail = pc::no_station_actions;
  if (s == "running" || f.streaming)
    act_detail = pc::running_actions;
  else if (acted)
    act_detail = pc::actions_recorded;
  PhaseState act = Pending;
  // Waiting comes first, since a reply can still be streaming while it waits for an approval.
  if (waiting)
    act = Blocked;
  else if (s == "running" || f.streaming)
    act = Current;
  else if (acted)
    act = Complete;

  PhaseState verify = Pending;
  // Order matters: "verifying" wins over everything, and a verification event or a seal wins over
  // a failed reply. A failed reply or Passage blocks the step only when neither was seen.
  if (s == "verifying")
    verify = Current;
  else if (f.reply_failed || f.verification_seen || sealed)
    verify = f.verification_seen || sealed ? Complete : Blocked;
  else if (failed)
    verify = Blocked;

  return {
      {text(pc::contract), text(pc::contract_reviewed), f.passage ? Complete : Current},
      {text(pc::inspect), text(pc::checking_policy), inspect},
      {text(pc::route), text(pc::environment_selected), route},
      {text(pc::act), text(act_detail), act},
      {text(pc::verify),
       text(f.verification_seen || sealed ? pc::actions_recorded : pc::verification_not_run),
       verify},
      {text(pc::seal), text(sealed ? pc::actions_recorded : pc::no_seal),
       sealed ? Complete : Pending},
  };
}

// The first match wins, in nearly the same priority as the map: a waiting approval hides any
// state, and a state not named here, or none, reads as Inspect unless a reply is streaming.
std::string_view status_line(const MapFacts& f, const pc::PassageDetailsCopy& copy) {
  if (!f.waiting_gates.empty() || f.approval_waiting || f.release_waiting)
    return copy[pc::approval_needed];
  if (f.state == "verifying") return copy[pc::verify];
  if (f.state == "sealed") return copy[pc::seal];
  if (f.state == "running" || f.streaming) return copy[pc::act];
  return copy[pc::inspect];
}

// Walks from the last event back and returns the first usable text, untrimmed. "content" is
// preferred, and "text" is looked up only if "content" is absent: with a number in "content" the
// event is passed over even if "text" holds a string.
std::optional<std::string> outcome_text(const std::vector<api::PassageEventView>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->event_type != "step.succeeded" || !it->payload) continue;
    const Tree* result = tarno::json::find_pointer(it->payload->tree(), "/output/result");
    if (!result || !result->is_object()) continue;
    auto found = result->find("content");
    if (found == result->end()) found = result->find("text");
    if (found == result->end() || !found->is_string()) continue;
    const auto& text = found->get_ref<const std::string&>();
    if (json::trim_unicode_white_space(text).empty()) continue;
    return text;
  }
  return std::nullopt;
}

// Waiting rows go between Route and Act, right before the step they block. A waiting release
// blocks Act too but gets no row here.
std::vector<Node> map_items(Scope& cx, const MapFacts& f, const pc::PassageDetailsCopy& copy) {
  auto phases = map_phases(f, copy);
  std::vector<Node> items;
  for (std::size_t i = 0; i < 3; ++i) items.push_back(Phase(std::move(phases[i])));
  for (const auto& gate : f.waiting_gates)
    items.push_back(waiting_row(copy[pc::approval_needed], h("code").child(gate.capability),
                                console::app_link(cx, fmt::format("/chat/app/gates/{}", gate.id))
                                    .child(std::string(copy[pc::passage_details]))));
  if (f.approval_waiting)
    items.push_back(waiting_row(copy[pc::approval_needed],
                                h("code").child(f.approval_waiting->summary),
                                h("span").child(f.approval_waiting->approval_id)));
  for (std::size_t i = 3; i < phases.size(); ++i) items.push_back(Phase(std::move(phases[i])));
  return items;
}

// Without an outcome the node is empty, so no heading stands over nothing.
Node outcome_section(const std::optional<std::string>& text, const pc::PassageDetailsCopy& copy) {
  if (!text) return Node();
  return h("section")
      .cls("passage-outcome")
      .attr("aria-label", std::string(copy[pc::review_outcome]))
      .children({h("h3").child(std::string(copy[pc::review_outcome])), h("p").child(*text)});
}

std::vector<Node> technical_rows(const std::vector<api::PassageEventView>& events,
                                 const realtime::ChatTurn* live) {
  std::vector<Node> rows;
  for (const auto& e : events)
    rows.push_back(
        h("div")
            .key(fmt::format("event-{}", e.id))
            .cls("passage-evidence")
            .children({h("code").child(e.event_type), h("span").child(fmt::format("#{}", e.seq))}));
  if (live) {
    std::vector<Node> tools;
    for (std::size_t i = 0; i < live->items.size(); ++i) {
      const auto* call = std::get_if<realtime::ToolCallItem>(&live->items[i]);
      // The key uses the item's place among all items of the reply, so a call at place 2 is
      // "tool-2" even if no call precedes it. Other items leave an empty node in their place.
      tools.push_back(call ? with_key(h("div")
                                          .cls("passage-evidence")
                                          .children({h("code").child(call->tool),
                                                     h("span").child(call->args_preview)}),
                                      fmt::format("tool-{}", i))
                           : Node());
    }
    rows.push_back(fragment(std::move(tools)));
  }
  return rows;
}

}  // namespace tarno::ui::chat::passage_drawer
