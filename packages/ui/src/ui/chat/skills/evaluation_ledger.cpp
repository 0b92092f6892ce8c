/*
 * Renders the evaluations of one Skill version as nested disclosure lists, from props alone and
 * without state or calls. skill_evaluation_ledger builds the outer block, turning each trusted
 * record into a full row of facts, findings and capabilities. Supplemental records get a shorter
 * row inside a second block of their own, with its own provenance line, so that they are not
 * mistaken for trusted ones. The small helpers above it keep the state badge and the fact pairs
 * alike across rows.
 */
#include "ui/chat/skills/evaluation_ledger.hpp"

#include <fmt/format.h>

#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/skill_detail.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// The status feeds both the class that styles the badge and the readable text in it, so the two
// come from the same value.
Node state_span(const std::string& status) {
  return h("span")
      .cls(fmt::format("workbench-state {}", state_class(status)))
      .child(readable_token(status));
}

// The value is repeated as the title, so a long hash can be read whole on hover even where the
// layout cuts it short.
Node evaluation_fact(std::string_view label, const std::string& value) {
  return h("div").children({h("dt").child(std::string(label)),
                            h("dd").child(h("code").attr("title", value).child(value))});
}

Node trusted_row(const workbench_copy::WorkbenchCopy& copy,
                 const api::TrustedSkillEvaluationView& e) {
  std::vector<Node> facts{evaluation_fact(copy[field::evaluator], e.evaluator_key_id),
                          evaluation_fact(copy[field::protocol], e.evaluator_domain),
                          evaluation_fact(copy[field::package_hash], e.content_hash),
                          evaluation_fact(copy[field::statement_hash], e.statement_hash)};
  // Added last, so the four facts before it keep their places whether or not the record has an
  // instruction hash.
  if (e.instruction_hash)
    facts.push_back(evaluation_fact(copy[field::instruction_hash], *e.instruction_hash));
  std::vector<Node> parts{
      h("header").children({state_span(e.outcome), h("strong").child(e.suite_version),
                            h("time").attr("datetime", e.evaluated_at).child(e.evaluated_at)}),
      h("dl").cls("skill-trusted-facts").children(std::move(facts)),
  };
  // An empty list is left out altogether, since a list element without items would only add an
  // empty stop for the reader. The same goes for the capabilities below, which bring their own
  // label.
  if (!e.findings.empty()) {
    std::vector<Node> items;
    for (const auto& finding : e.findings) items.push_back(evaluation_finding_item(finding));
    parts.push_back(
        h("ul").cls("skill-token-list skill-evaluation-findings").children(std::move(items)));
  }
  if (!e.observed_capabilities.empty()) {
    std::vector<Node> items;
    for (const auto& c : e.observed_capabilities) items.push_back(evaluation_capability_item(c));
    parts.push_back(h("div")
                        .cls("skill-observed-capabilities")
                        .children({
                            h("span").child(std::string(copy[field::capabilities])),
                            h("ul").cls("skill-token-list").children(std::move(items)),
                        }));
  }
  // The key is the record's id and not its position, so a row stays matched to its record when
  // others are added before it.
  return with_key(h("li").children(std::move(parts)), e.id);
}

// Shows the status, suite, evaluator and creation time only; this row has no hashes or findings to
// unfold.
Node supplemental_row(const api::SkillEvaluationView& e) {
  return with_key(h("li").children({
                      state_span(e.status),
                      h("strong").child(e.suite_version),
                      h("span").child(e.evaluator),
                      h("time").attr("datetime", e.created_at).child(e.created_at),
                  }),
                  e.id);
}

}  // namespace

Node skill_evaluation_ledger(Scope& cx, const SkillEvaluationLedgerProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  std::vector<Node> parts{
      h("summary").child(
          fmt::format("{} ({})", copy[field::trusted_evaluations], p.trusted.size())),
      h("p").cls("skill-trusted-provenance").child(std::string(copy[field::trusted_provenance])),
  };
  // Only the trusted list decides this line. It can therefore say there are none while
  // supplemental evaluations are still listed below it.
  if (p.trusted.empty()) {
    parts.push_back(
        h("p").cls("skill-ledger-empty").child(std::string(copy[field::no_evaluations])));
  } else {
    std::vector<Node> rows;
    for (const auto& e : p.trusted) rows.push_back(trusted_row(copy, e));
    parts.push_back(
        h("ol").cls("skill-ledger-list skill-trusted-ledger").children(std::move(rows)));
  }
  // Without supplemental records the inner block is missing entirely. With two of them its summary
  // ends in "(2)", and as it sets no open flag it starts collapsed.
  if (!p.supplemental.empty()) {
    std::vector<Node> rows;
    for (const auto& e : p.supplemental) rows.push_back(supplemental_row(e));
    parts.push_back(
        h("details")
            .cls("skill-supplemental-ledger")
            .children({
                h("summary").child(fmt::format("{} ({})", copy[field::supplemental_evaluations],
                                               p.supplemental.size())),
                h("p")
                    .cls("skill-supplemental-provenance")
                    .child(std::string(copy[field::supplemental_provenance])),
                h("ol").cls("skill-ledger-list").children(std::move(rows)),
            }));
  }
  // Starts open, unlike the block nested inside it, so the trusted evaluations are visible without
  // a click.
  return h("details").cls("skill-governance-ledger").flag("open", true).children(std::move(parts));
}

}  // namespace tarno::ui::chat
