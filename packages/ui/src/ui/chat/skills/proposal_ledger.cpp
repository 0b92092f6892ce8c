/*
 * Lays out a titled section with one row component per proposal, or a single line when there are
 * none. The heading stays in both cases, and the versions, the reload counter and the permission
 * are handed unchanged to each row, which does the actual work.
 */
#include "ui/chat/skills/proposal_ledger.hpp"

#include "reactive/hooks.hpp"
#include "ui/chat/skills/proposal_row.hpp"
#include "ui/chat/skills/row_keys.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

Node skill_proposal_ledger(Scope& cx, const SkillProposalLedgerProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const std::string title(copy[field::proposals]);
  Node list;
  if (p.proposals.empty()) {
    list = h("p").cls("skill-ledger-empty").child(std::string(copy[field::no_proposals]));
  } else {
    std::vector<Node> rows;
    for (std::size_t i = 0; i < p.proposals.size(); ++i) {
      const auto& proposal = p.proposals[i];
      // The row knows can_review as can_manage. The position serves as the key only for a proposal
      // with an empty id.
      rows.push_back(SkillProposalRow({proposal, p.versions, p.reload, p.can_review},
                                      skill_row_key(proposal.id, i)));
    }
    list = h("div").cls("skill-proposal-list").children(std::move(rows));
  }
  return h("section")
      .cls("skill-ledger-section")
      .attr("aria-label", title)
      .children({h("h2").child(title), std::move(list)});
}

}  // namespace tarno::ui::chat
