/*
 * Draws the footer of the Gate card and sends the decision its buttons ask for. The footer tests
 * for a resolved Gate, a mismatched link and a missing hash in that order, and only a Gate that
 * passes all three gets buttons. A click runs decide_gate, which reports through cells owned by
 * the page. Success raises the reload counter, so the new status comes from a fresh load and is
 * not assumed from the click.
 */
#include "ui/chat/gates/gate_decision.hpp"

#include <fmt/format.h>

#include <chrono>

#include "reactive/hooks.hpp"
#include "ui/chat/gates/gate_copy.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace gc = gate_copy;

void decide_gate(Scope& cx, const GateCalls& calls, const std::string& gate_id,
                 GateDecisionCells cells, std::string decision, std::string scope,
                 std::string action_hash) {
  // This check, not the button's disabled flag, stops a second click that arrives before the bar
  // is drawn again.
  if (cells.busy.peek() || action_hash.empty()) return;
  cells.busy.set(true);
  cells.error.set(std::nullopt);
  // The time goes into the idempotency key, so a retry in a later millisecond carries a new key.
  auto input = gate_decision_input(std::move(decision), std::move(scope), std::move(action_hash),
                                   gate_id, std::chrono::system_clock::now());
  spawn(cx, calls.decide_gate(gate_id, std::move(input)),
        [cells](api::CallResult<api::GateView> answer) {
          if (answer)
            cells.reload.set(cells.reload.peek() + 1);
          else
            cells.error.set(error_text(answer.error()));
          cells.busy.set(false);
        });
}

Node gate_decision_footer(Scope& cx, i18n::Lang lang, const GateCalls& calls,
                          const std::string& gate_id, const GateFacts& gate, bool link_ok,
                          GateDecisionCells cells) {
  const auto& copy = i18n::copy_for(lang, gc::TABLE);
  // Tested before the link, so a decided Gate shows its status even when opened from an outdated
  // link.
  if (gate.status != "pending")
    return h("footer")
        .cls("gate-decision-bar gate-decision-resolved")
        .child(h("span")
                   .cls(fmt::format("workbench-state {}", state_class(gate.status)))
                   .child(readable_token(gate.status)));
  if (!link_ok)
    return h("footer")
        .cls("gate-decision-bar gate-decision-blocked")
        .child(h("span").child(std::string(copy[gc::link_invalid])));
  if (gate.action_hash.empty())
    return h("footer")
        .cls("gate-decision-bar gate-decision-blocked")
        .child(h("span").attr("role", "status").child(std::string(copy[gc::cannot_decide])));

  const bool busy = cells.busy();
  const auto button = [&](std::string_view cls, std::size_t label, std::string decision,
                          std::string scope) {
    // The handler keeps its own copy of the hash from the Gate on display, which binds the
    // decision to the action the approver saw. The scope is held by reference and must outlive the
    // handler.
    return h("button")
        .cls(std::string(cls))
        .attr("type", "button")
        .flag("disabled", busy)
        .on_click(
            [&cx, calls, gate_id, cells, decision, scope, hash = gate.action_hash](const Event&) {
              decide_gate(cx, calls, gate_id, cells, decision, scope, hash);
            })
        .child(std::string(copy[label]));
  };
  std::vector<Node> bar{button("btn-c danger", gc::deny, "deny", "once"),
                        h("span").cls("gate-decision-spacer")};
  if (gate.passage_scope_allowed)
    bar.push_back(button("btn-c", gc::allow_passage, "allow", "passage"));
  bar.push_back(button("btn-c pri", gc::allow_once, "allow", "once"));
  return h("footer").cls("gate-decision-bar").children(std::move(bar));
}

}  // namespace tarno::ui::chat
