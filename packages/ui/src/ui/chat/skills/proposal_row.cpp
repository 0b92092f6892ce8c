/*
 * Shows one proposal and lets a manager move it to another status. The buttons come from the rules
 * for its present status and all run through one transition callback, which reads the picked
 * version, builds the request and sends it. The signals for the picked version, the running call
 * and the last error belong to this row, so rows don't block each other. A move that succeeds
 * raises the shared reload counter instead of patching the row, and the new status arrives with
 * the fresh props.
 */
#include "ui/chat/skills/proposal_row.hpp"

#include <fmt/format.h>

#include <optional>

#include "api/records/skill_proposal_rules.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/skills/version_options.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/search_select.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

Node proposal_fact(std::string label, Node value) {
  return h("div").children({h("dt").child(std::move(label)), h("dd").child(std::move(value))});
}

}  // namespace

Node skill_proposal_row(Scope& cx, const SkillProposalRowProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  // Starts at the first version offered, so an approval can be sent without touching the picker;
  // with no versions the id is empty and approval stays blocked.
  auto resulting_version = use_signal_with(cx, [&] { return first_skill_version_id(p.versions); });
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  auto pick = use_callback<std::string>(
      cx, [resulting_version](std::string v) { resulting_version.set(std::move(v)); });
  auto transition =
      use_callback<std::string>(cx, [&cx, calls, id = p.proposal.id, resulting_version, busy, error,
                                     reload = p.reload](std::string next) {
        // The checks come before busy is set, so a move refused here leaves the buttons usable.
        // This first one stops a second click that lands before the disabled buttons are drawn.
        if (busy.peek()) return;
        std::optional<std::string_view> result;
        // Only an approval names a version. For "rejected" the result stays empty, whatever the
        // picker shows.
        if (next == "approved") {
          if (resulting_version.peek().empty()) return;
          result = resulting_version.peek();
        }
        // The rules may give no body for a status and result; then nothing is sent and the row
        // stays as it was.
        auto body = api::skill_proposal_transition(next, result);
        if (!body) return;
        busy.set(true);
        // Clears the last failure, so that an old message doesn't stand beside a new attempt.
        error.set(std::nullopt);
        spawn(cx, calls.transition_proposal(id, std::move(*body)),
              [busy, error, reload](api::CallResult<api::SkillProposalView> answer) {
                if (answer)
                  reload.set(reload.peek() + 1);
                else
                  error.set(error_text(answer.error()));
                // Runs after success and failure alike; otherwise a failed move would leave the
                // row disabled with no way to try again.
                busy.set(false);
              });
      });

  const auto& proposal = p.proposal;
  const bool is_busy = busy();
  std::vector<Node> parts{
      h("header").children({
          h("code").child(proposal.id),
          h("span")
              .cls(fmt::format("workbench-state {}", state_class(proposal.status)))
              .child(readable_token(proposal.status)),
      }),
      h("dl").children({
          proposal_fact(std::string(copy[field::hash]),
                        h("code").child(proposal.proposed_content_hash)),
          proposal_fact("Passage", h("code").child(proposal.source_passage_id)),
          proposal_fact(std::string(copy[field::created]), text(proposal.created_at)),
      }),
  };

  // The picker matters only for an approval, so it appears only in review and when there is a
  // version to pick.
  if (proposal.status == "review" && p.can_manage && !p.versions.empty()) {
    console::SearchSelectProps picker;
    picker.name = "proposal_resulting_version";
    picker.value = resulting_version();
    picker.options = skill_version_options(p.versions);
    picker.aria_label = std::string(copy[field::versions]);
    picker.disabled = is_busy;
    picker.on_select = pick;
    parts.push_back(h("div")
                        .cls("workbench-field compact")
                        .children({
                            h("span").child(std::string(copy[field::versions])),
                            console::SearchSelect(std::move(picker)),
                        }));
  }

  if (p.can_manage) {
    std::vector<Node> buttons;
    for (std::string_view next : api::next_skill_proposal_statuses(proposal.status)) {
      const bool danger = next == "rejected" || next == "withdrawn";
      // Mirrors the checks in transition: a running call disables every button, while a missing
      // version disables only the approval and leaves a rejection possible.
      const bool disabled = is_busy || (next == "approved" && resulting_version().empty());
      buttons.push_back(h("button")
                            .cls(danger ? "btn-c danger" : "btn-c")
                            .attr("type", "button")
                            .flag("disabled", disabled)
                            .on_click([transition, status = std::string(next)](const Event&) {
                              transition(status);
                            })
                            .child(readable_token(next)));
    }
    parts.push_back(h("div").cls("workbench-inline-actions").children(std::move(buttons)));
  }

  // The history is shown as its serialised text, folded away, so its structure need not be known
  // here.
  if (proposal.decision_history) {
    parts.push_back(h("details").children({
        h("summary").child(std::string(copy[field::events])),
        h("code").child(proposal.decision_history->dump()),
    }));
  }
  if (error())
    parts.push_back(h("p").cls("workbench-form-error").attr("role", "alert").child(*error()));
  return h("article").cls("skill-proposal-row").children(std::move(parts));
}

}  // namespace tarno::ui::chat
