/*
 * Loads one Gate and lays it out as an approval card with a decision footer. The page component
 * owns the reload, busy and error signals; its resource fetches the Gate, read_gate turns the
 * answer into plain facts, and gate_card builds the markup from them. The footer writes the same
 * three signals, so a successful decision or a retry raises reload and runs the whole path again.
 * A failed decision leaves the card in place with an error above it.
 */
#include "ui/chat/gates/gate_page.hpp"

#include <fmt/format.h>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "ui/chat/gates/gate_calls.hpp"
#include "ui/chat/gates/gate_copy.hpp"
#include "ui/chat/gates/gate_decision.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/stations/station_detail.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace gc = gate_copy;
namespace wc = workbench_copy;

namespace {

// Wraps only the label, so the caller must pass a value that is already a dd element.
Node meta_row(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), std::move(value)});
}

Node code(std::string text) {
  return h("code").child(std::move(text));
}

// Works from the facts alone and sends nothing itself; calls and cells only pass through to the
// footer. With a mismatched link the full card is still drawn, so the reader can see the current
// Gate, while the footer withholds the buttons.
Node gate_card(Scope& cx, i18n::Lang lang, const GateCalls& calls, const std::string& gate_id,
               const GateFacts& g, bool link_ok, GateDecisionCells cells) {
  const auto& copy = i18n::copy_for(lang, gc::TABLE);
  const auto& wb = i18n::copy_for(lang, wc::TABLE);
  const auto& terms = i18n::copy_for(lang, glossary::TABLE);
  const auto t = [](std::string_view s) { return std::string(s); };

  std::vector<Node> tags;
  // The reversibility tag appears only when the Gate states it, whereas the status tag after it is
  // always present, as "unknown" if need be.
  if (g.reversibility)
    tags.push_back(h("span")
                       .cls(fmt::format("gate-risk-tag {}", risk_tag_class(g)))
                       .child(readable_token(*g.reversibility)));
  tags.push_back(h("span")
                     .cls(fmt::format("workbench-state {}", state_class(g.status)))
                     .child(readable_token(g.status)));

  std::vector<Node> card{
      h("header")
          .cls("gate-approval-header")
          .children({
              h("span").cls("gate-approval-icon").attr("aria-hidden", "true").child(h("i")),
              h("div")
                  .cls("gate-approval-heading")
                  .children({
                      h("p").child(fmt::format("{} · {}", terms[glossary::gate],
                                               copy[gc::owner_controlled])),
                      h("h1").child(g.title ? *g.title : t(terms[glossary::approval_needed])),
                  }),
              h("div").cls("gate-approval-tags").children(std::move(tags)),
          })};
  if (!link_ok)
    card.push_back(h("div")
                       .cls("workbench-notice error gate-link-mismatch")
                       .attr("role", "alert")
                       .children({h("strong").child(t(copy[gc::link_invalid])),
                                  h("p").child(t(copy[gc::link_invalid_body]))}));

  std::vector<Node> body;
  if (g.action_summary) body.push_back(h("p").cls("gate-action-summary").child(*g.action_summary));
  // Drawn even without a disclosure, since exact_action then falls back to the capability, which
  // itself defaults to "action".
  body.push_back(h("section")
                     .cls("gate-exact-action")
                     .children({h("h2").child(t(copy[gc::action])), code(exact_action(g))}));

  std::vector<Node> meta;
  if (g.requester_id) meta.push_back(meta_row(copy[gc::requester], h("dd").child(*g.requester_id)));
  // Missing ids are empty strings, so the row stays and shows just the slash; with "s1" and "c2"
  // it reads "s1 / c2".
  meta.push_back(
      meta_row(fmt::format("{} · {}", terms[glossary::station], terms[glossary::chamber]),
               h("dd").child(code(fmt::format("{} / {}", g.station_id, g.chamber_id)))));
  if (g.pinned_skill) {
    std::vector<Node> skill{code(g.pinned_skill->semantic_version)};
    // The hash is optional on its own: a skill without one shows just its version.
    if (g.pinned_skill->content_hash)
      skill.push_back(
          h("small").child(fmt::format("#{}", short_form(*g.pinned_skill->content_hash))));
    meta.push_back(meta_row(copy[gc::skill], h("dd").children(std::move(skill))));
  }
  // The link carries the full Passage id; the short form is for display only and must not be used
  // in the path.
  meta.push_back(meta_row(
      terms[glossary::passage],
      h("dd").child(console::app_link(cx, fmt::format("/chat/app/passages/{}", g.passage_id))
                        .child(code(fmt::format("#{}", short_form(g.passage_id)))))));
  // The flag says the array had elements, while the loop skips those that were not strings. An
  // array holding only the number 7 therefore gives the row with an empty list.
  if (g.has_capabilities) {
    std::vector<Node> caps;
    for (const auto& c : g.capabilities)
      if (c) caps.push_back(code(*c));
    meta.push_back(meta_row(copy[gc::capabilities],
                            h("dd").cls("gate-capability-list").children(std::move(caps))));
  }
  body.push_back(h("dl").cls("gate-meta-grid").children(std::move(meta)));

  if (!g.changes.empty()) {
    std::vector<Node> items;
    for (const auto& c : g.changes) items.push_back(h("li").child(c));
    body.push_back(h("section")
                       .cls("gate-change-preview")
                       .children({h("h2").child(t(wb[wc::expected_changes])),
                                  h("ul").children(std::move(items))}));
  }

  Node egress;
  // Unlike the expected changes, which vanish when there are none, this section stays and prints
  // 0, so the approver gets an explicit answer about data leaving.
  if (g.egress.empty()) {
    egress = h("p").child(code("0"));
  } else {
    std::vector<Node> items;
    for (const auto& [category, destination] : g.egress)
      items.push_back(
          h("li").children({h("strong").child(category), text(fmt::format(" → {}", destination))}));
    egress = h("ul").children(std::move(items));
  }
  // The capability stands in when the Gate gives no reason, so the paragraph is present either
  // way.
  std::vector<Node> why{h("h2").child(t(copy[gc::why_approval])),
                        h("p").child(g.approver_reason ? *g.approver_reason : g.capability)};
  if (g.risk)
    why.push_back(h("small").child(fmt::format("{}: {}", copy[gc::risk], readable_token(*g.risk))));
  body.push_back(
      h("div")
          .cls("gate-policy-grid")
          .children({
              h("section").children({h("h2").child(t(copy[gc::data_leaving])), std::move(egress)}),
              h("section").children(std::move(why)),
          }));

  // The expiry is printed as the raw millisecond number, without conversion to a date; 0 means the
  // member was missing or unusable.
  body.push_back(h("div")
                     .cls("gate-expiry-line")
                     .children({
                         h("i").attr("aria-hidden", "true"),
                         h("span").children({text(fmt::format("{}: ", copy[gc::expires])),
                                             code(std::to_string(g.expires_at_ms))}),
                     }));

  // Adds the whole Gate as indented JSON, so members that GateFacts does not pick up can still be
  // read here.
  body.push_back(
      h("details")
          .cls("gate-technical")
          .children({
              h("summary").child(t(copy[gc::technical_details])),
              h("dl")
                  .cls("gate-technical-bindings")
                  .children({
                      meta_row(copy[gc::capability], h("dd").child(code(g.capability))),
                      meta_row(copy[gc::action_hash], h("dd").child(code(g.action_hash))),
                  }),
              h("pre").child(g.pretty),
          }));

  card.push_back(h("div").cls("gate-approval-body").children(std::move(body)));
  card.push_back(gate_decision_footer(cx, lang, calls, gate_id, g, link_ok, cells));
  return h("article")
      .cls("gate-approval-card")
      .attr("aria-label", t(terms[glossary::approval_needed]))
      .children(std::move(card));
}

}  // namespace

// All hooks run before the early return for loading, so every render calls the same ones in the
// same order. Keep new hooks above that return.
Node gate_workbench_page(Scope& cx, const GateWorkbenchPageProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& wb = i18n::copy_for(lang, wc::TABLE);
  const GateCalls calls = use_gate_calls(cx);
  auto reload = use_signal(cx, std::uint64_t{0});
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  // The loader discards the value of reload and reads it only to depend on it: going from 0 to 1
  // makes the resource fetch again although the id has not changed. The calls and the id are
  // captured by copy because the loader can run after this render has ended.
  auto loaded = use_resource(cx, deps(p.id), [calls, id = p.id, reload] {
    (void)reload();
    return calls.get_gate(id);
  });

  // A reload shows the frame's waiting state: no stale Gate stays decidable.
  if (loaded.loading()) return suspend(cx);

  std::vector<Node> content{console::app_link(cx, "/chat/app/activity")
                                .cls("workbench-back")
                                .child(fmt::format("← {}", wb[wc::back]))};
  // Covers a resource that is neither loading nor ready, so the result below is only dereferenced
  // once it exists.
  if (!loaded.ready()) {
    content.push_back(h("div")
                          .cls("workbench-loading")
                          .attr("role", "status")
                          .attr("aria-live", "polite")
                          .child(std::string(wb[wc::loading])));
  } else if (const auto& result = *loaded.get(); !result) {
    // Retrying raises the same counter as a successful decision, so both go through one loading
    // path.
    content.push_back(LoadError(
        {error_text(result.error()), [reload](const Event&) { reload.set(reload.peek() + 1); }}));
  } else {
    const GateFacts g = read_gate(*result);
    // Holds the failure of the last decision, not of the load. The card stays below it, and
    // decide_gate clears the message when the next attempt starts.
    if (const auto& e = error())
      content.push_back(h("div").cls("workbench-notice error").attr("role", "alert").child(*e));
    // The link is compared with the Gate just loaded, so a reload that brings another Passage or
    // hash turns the footer to its blocked form.
    content.push_back(h("div")
                          .cls("gate-approval-stage")
                          .child(gate_card(cx, lang, calls, p.id, g, link_matches(g, p.binding),
                                           GateDecisionCells{busy, error, reload})));
  }
  return h("main")
      .cls("workbench-page gate-detail-page")
      .id("main-content")
      .children(std::move(content));
}

}  // namespace tarno::ui::chat
