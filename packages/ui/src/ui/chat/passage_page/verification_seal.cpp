/*
 * Renders two separate sections of a Passage from the same props: a form for recording a human
 * verdict while the Passage is being verified, and a tabbed panel for its Seal. The contract and
 * the Seal are read as loose JSON through small helpers that turn missing or ill-typed members
 * into fallbacks, so odd data gives a plainer view rather than an error. Shared state sits in the
 * signals of p.cells. The code here writes only the summary text and the tab index itself;
 * verdicts, recovery and export go through the callbacks in p.actions.
 */
#include "ui/chat/passage_page/verification_seal.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/change_journal.hpp"
#include "ui/chat/composer/task_review_copy.hpp"
#include "ui/chat/custody_seal_evidence.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"
#include "ui/chat/passage_page/skill_proposal.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

using Json = nlohmann::json;
namespace map = passage_details_copy;

// The member `key` of an object, or nullptr (also for a non-object).
const Json* seal_member(const Json& value, const char* key) {
  // The result points into value and is valid only as long as that tree. A member holding JSON
  // null is still found, so callers check the type as well.
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Falls back for a null pointer and for a value of another type. An empty string is a string, so
// it is returned as it is.
std::string seal_string_or(const Json* value, std::string fallback) {
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

// Holds copies, not pointers into the contract's tree. The hash and criterion id go back with the
// verdict, to name what was judged; the other two only shape the section.
struct HumanReview {
  std::string contract_hash;
  std::string criterion_id;
  std::string description;
  std::string required_reviewer;
};

// Finds the first criterion that asks for a human. With criteria [{"method":"test"},
// {"method":"human_review","id":"c2"}] it returns c2, an empty description and the reviewer
// "user". It gives nullopt without a contract, a string contract_hash or a criteria list, and the
// verdict section then stays hidden.
std::optional<HumanReview> human_review(const std::optional<api::PassageContractView>& contract) {
  if (!contract) return std::nullopt;
  const Json& doc = contract->contract.tree();
  const Json* hash = seal_member(doc, "contract_hash");
  if (!hash || !hash->is_string()) return std::nullopt;
  const Json* criteria = json::find_pointer(doc, "/body/verification");
  if (!criteria || !criteria->is_array()) return std::nullopt;
  for (const Json& c : *criteria) {
    const Json* method = seal_member(c, "method");
    // An entry with no method, or with one that is not a string, is skipped and does not end the
    // search.
    if (!method || !method->is_string() || method->get<std::string>() != "human_review") continue;
    return HumanReview{hash->get<std::string>(), seal_string_or(seal_member(c, "id"), ""),
                       seal_string_or(seal_member(c, "description"), ""),
                       seal_string_or(seal_member(c, "required_reviewer"), "user")};
  }
  return std::nullopt;
}

// The member "id" of a requester or Station owner, empty when it has none.
std::string party_id(const json::Value* party) {
  return party ? seal_string_or(seal_member(party->tree(), "id"), "") : std::string();
}

// What the section shows for one kind of reviewer. Label and waiting are indexes into the
// passage_details_copy table: label is the badge in the heading, and waiting replaces the form
// when may_record is false.
struct ReviewerRule {
  std::size_t label;
  std::size_t waiting;
  bool may_record;
};

// Matches the viewer against the party the criterion names: the requester for "user", the
// Station's owner for "station". If the criterion says "station" and the owner has id u7, the
// viewer u7 gets the form and the viewer u3 gets the waiting text.
ReviewerRule reviewer_rule(const PassageReviewSectionProps& p, const HumanReview& review) {
  const auto& passage = p.passage;
  if (review.required_reviewer == "user")
    return {map::requester_review, map::waiting_requester,
            p.viewer_user_id == party_id(&passage.requester)};
  if (review.required_reviewer == "station") {
    const json::Value* owner = passage.station_owner ? &*passage.station_owner : nullptr;
    return {map::station_owner_review, map::waiting_owner, p.viewer_user_id == party_id(owner)};
  }
  // An unknown reviewer kind lets nobody record; the requester's texts serve only as wording.
  return {map::requester_review, map::waiting_requester, false};
}

// What the Seal panel counts, read from the manifest (the Seal itself when
// it has none).
struct SealFacts {
  // Zero and an empty list also stand for members that are missing or of the wrong type.
  std::size_t actions = 0;
  std::uint64_t changes = 0;
  std::vector<Json> verification;
};

SealFacts seal_facts(const Json& seal) {
  const Json* found = seal_member(seal, "manifest");
  // Binds a reference to one of the two existing trees, so the manifest is not copied.
  const Json& manifest = found ? *found : seal;
  SealFacts facts;
  if (const Json* hashes = seal_member(manifest, "action_hashes"); hashes && hashes->is_array())
    facts.actions = hashes->size();
  // Unsigned is tested first because is_number_integer() is also true for unsigned values, and a
  // very large one must not pass through int64. A count of 3 gives 3, while -1, 2.5 or "3" leave
  // it at 0.
  if (const Json* count = seal_member(manifest, "change_count")) {
    if (count->is_number_unsigned())
      facts.changes = count->get<std::uint64_t>();
    else if (count->is_number_integer() && count->get<std::int64_t>() >= 0)
      facts.changes = static_cast<std::uint64_t>(count->get<std::int64_t>());
  }
  // A present "verification" wins even when it is not a list.
  const Json* entries = seal_member(manifest, "verification");
  // Tried only when "verification" is absent. If that is present but null, the other name is not
  // consulted and the list stays empty.
  if (!entries) entries = seal_member(manifest, "verification_evidence");
  if (entries && entries->is_array()) facts.verification.assign(entries->begin(), entries->end());
  return facts;
}

// Each text falls back to the next best: the summary to the criterion id, and that to the word
// "verification". An entry with only criterion_id c1 therefore shows c1 twice, with the outcome
// "recorded" and no hash.
Node verification_row(const Json& entry) {
  const std::string criterion = seal_string_or(seal_member(entry, "criterion_id"), "verification");
  const std::string summary = seal_string_or(seal_member(entry, "summary"), criterion);
  const std::string outcome = seal_string_or(seal_member(entry, "outcome"), "recorded");
  const Json* evidence = seal_member(entry, "evidence_hash");
  Node code;
  if (evidence && evidence->is_string()) code = short_code(evidence->get<std::string>());
  return h("li").children({
      h("i").attr("aria-hidden", "true"),
      h("div").children({h("strong").child(summary), h("small").child(criterion), code}),
      h("span")
          .cls(fmt::format("workbench-state {}", state_class(outcome)))
          .child(readable_token(outcome)),
  });
}

// If the Seal cannot be written as text the result is empty, so the panel still renders with a
// blank block.
std::string pretty_seal(const api::SealView& seal) {
  return json::to_pretty_text(seal.seal).value_or(std::string());
}

// Also sizes the label array and bounds the tab loop. A new tab needs a label at its index and a
// case in the panel's switch; without the case it would show the Seal from the default branch.
constexpr std::uint8_t kSealTabs = 4;

// Arrow keys wrap around: Left on tab 0 gives (0 + 4 - 1) % 4 = 3, and Right on tab 3 gives 4 % 4
// = 0. Adding kSealTabs first matters, since -1 % 4 is -1 in C++ and would turn into 255 in the
// cast. Other keys give nullopt, so the caller leaves the tab as it is.
std::optional<std::uint8_t> seal_tab_after_key(std::string_view key, std::uint8_t tab) {
  if (key == "ArrowLeft") return static_cast<std::uint8_t>((tab + kSealTabs - 1) % kSealTabs);
  if (key == "ArrowRight") return static_cast<std::uint8_t>((tab + 1) % kSealTabs);
  if (key == "Home") return 0;
  if (key == "End") return kSealTabs - 1;
  return std::nullopt;
}

Node stat(std::string_view label, std::uint64_t value) {
  return h("div").children(
      {h("dt").child(std::string(label)), h("dd").child(std::to_string(value))});
}

// The fallback covers a missing contract as well as an outcome that is absent or not a string.
std::string intended_outcome(const std::optional<api::PassageContractView>& contract,
                             std::string_view fallback) {
  if (contract) {
    const Json* outcome = json::find_pointer(contract->contract.tree(), "/body/intended_outcome");
    if (outcome && outcome->is_string()) return outcome->get<std::string>();
  }
  return std::string(fallback);
}

}  // namespace

// Renders nothing unless the Passage is in the state "verifying" and its contract has a human
// review criterion. After that, reviewer_rule decides between the waiting text and the form.
Node passage_human_verification(Scope& cx, const PassageReviewSectionProps& p) {
  const auto& copy = i18n::use_copy(cx, map::TABLE);
  if (p.passage.state != "verifying") return Node();
  const auto review = human_review(p.current_contract);
  if (!review) return Node();
  const ReviewerRule rule = reviewer_rule(p, *review);

  std::vector<Node> section{
      h("div")
          .cls("passage-human-verification-head")
          .children({
              h("div").children({
                  h("span").cls("passage-datum").child(std::string(copy[map::verify])),
                  h("h2").child(std::string(copy[map::review_outcome])),
                  h("p").child(review->description),
              }),
              h("span").cls("workbench-state awaiting").child(std::string(copy[rule.label])),
          }),
  };
  // Other viewers get the same heading, with the description and badge, but no field and no
  // buttons.
  if (!rule.may_record) {
    section.push_back(h("p").cls("workbench-description").child(std::string(copy[rule.waiting])));
    return h("section").cls("passage-human-verification").children(std::move(section));
  }

  const auto& cells = p.cells;
  const bool busy = cells.verification_busy();
  // Builds one click handler per outcome. The hash and id are copied because review is a local
  // that is gone by the time of a click. The outcome stays a bare pointer, which holds up because
  // both callers pass string literals. The summary is not an argument; it remains in its cell.
  const auto submit = [submit_verification = p.actions.submit_verification,
                       hash = review->contract_hash,
                       id = review->criterion_id](const char* outcome) {
    return [=](const Event&) { submit_verification(hash, id, outcome); };
  };
  // Stays an empty node without an error. It is added to the section either way, which fixes its
  // place just above the buttons.
  Node notice;
  if (const auto& error = cells.verification_error())
    notice = h("div").cls("workbench-notice error").attr("role", "alert").child(*error);

  section.push_back(h("label").children({
      h("span").child(std::string(copy[map::verification_summary])),
      h("textarea")
          .attr("name", "verification_summary")
          .attr("autocomplete", "off")
          .attr("maxlength", "2048")
          .attr("placeholder", std::string(copy[map::describe_checks]))
          .flag("disabled", busy)
          .value(cells.verification_summary())
          .on_input(
              [summary = cells.verification_summary](const Event& e) { summary.set(e.value); }),
  }));
  section.push_back(
      h("p").cls("workbench-description").child(std::string(copy[map::decision_immutable])));
  section.push_back(notice);
  // One busy flag disables both buttons, so a second verdict cannot be clicked while the first is
  // being recorded. The progress wording appears on the confirm button whichever outcome was sent.
  section.push_back(
      h("div")
          .cls("passage-human-verification-actions")
          .children({
              h("button")
                  .cls("btn-c danger")
                  .attr("type", "button")
                  .flag("disabled", busy)
                  .on_click(submit("failed"))
                  .child(std::string(copy[map::mark_failed])),
              h("button")
                  .cls("btn-c pri")
                  .attr("type", "button")
                  .flag("disabled", busy)
                  .on_click(submit("passed"))
                  .child(std::string(copy[busy ? map::recording : map::confirm_outcome])),
          }));
  return h("section").cls("passage-human-verification").children(std::move(section));
}

// Renders nothing without a Seal, but only after the copy hooks have run, so the hook order is the
// same with and without one. The code below may dereference p.seal because of that return.
Node passage_seal_panel(Scope& cx, const PassageReviewSectionProps& p) {
  const auto& map_copy = i18n::use_copy(cx, map::TABLE);
  const auto& glossary_copy = i18n::use_copy(cx, glossary::TABLE);
  const auto& workbench = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& review_copy = i18n::use_copy(cx, task_review_copy::TABLE);
  if (!p.seal) return Node();
  const auto& cells = p.cells;
  const auto& actions = p.actions;
  const SealFacts facts = seal_facts(p.seal->seal.tree());
  const std::uint8_t tab = cells.seal_tab();

  // The position is the tab number, so this order has to match the cases of the switch below:
  // outcome, changes, verification, Seal.
  const std::array<std::string_view, kSealTabs> labels{
      review_copy.intended_outcome, workbench[workbench_copy::expected_changes],
      map_copy[map::verify], glossary_copy[glossary::seal]};
  std::vector<Node> tabs;
  // Only the selected tab has tabindex 0, so the Tab key reaches the tab list once and the arrow
  // keys move within it. Ids end in the index, which the key handler and the panel element rely
  // on.
  for (std::uint8_t i = 0; i < kSealTabs; ++i) {
    const bool selected = i == tab;
    tabs.push_back(
        h("button")
            .id(fmt::format("passage-seal-tab-{}", unsigned{i}))
            .attr("class", selected ? std::optional<std::string>("active") : std::nullopt)
            .attr("type", "button")
            .attr("role", "tab")
            .attr("tabindex", selected ? "0" : "-1")
            .attr("aria-selected", selected ? "true" : "false")
            .attr("aria-controls", fmt::format("passage-seal-panel-{}", unsigned{i}))
            .on_click([seal_tab = cells.seal_tab, i](const Event&) { seal_tab.set(i); })
            .child(std::string(labels[i])));
  }
  // Reads the tab at the time of the key press. Setting the signal alone would leave keyboard
  // focus on the old button, so the script moves it: Right on tab 3 selects tab 0 and focuses
  // passage-seal-tab-0. A tabindex of -1 does not prevent focus from a script.
  const auto keys = [&cx, seal_tab = cells.seal_tab](const Event& e) {
    const auto next = seal_tab_after_key(e.key, seal_tab.peek());
    if (!next) return;
    seal_tab.set(*next);
    run_script(cx, fmt::format("document.getElementById('passage-seal-tab-{}')?.focus();",
                               unsigned{*next}));
  };

  std::vector<Node> content;
  switch (tab) {
    case 0:
      content.push_back(h("p")
                            .cls("passage-seal-outcome")
                            .child(intended_outcome(p.current_contract,
                                                    glossary_copy[glossary::seal_definition])));
      // These counts come from the Seal's manifest, while the next tab lists p.changes, so the two
      // have different sources.
      content.push_back(h("dl")
                            .cls("passage-seal-stats")
                            .children({
                                stat(workbench[workbench_copy::events], facts.actions),
                                stat(workbench[workbench_copy::expected_changes], facts.changes),
                                stat(map_copy[map::verify], facts.verification.size()),
                            }));
      // The proposal action, with its own Skill loading, is part of the content only while this
      // first tab is selected.
      content.push_back(
          h("div").cls("passage-seal-actions").child(PassageSkillProposalAction(p.passage.id)));
      break;
    case 1:
      if (p.changes.empty()) {
        content.push_back(h("p")
                              .cls("workbench-description")
                              .child(std::string(map_copy[map::no_station_actions])));
      } else {
        // Recovery is passed as not allowed whatever the entries or the viewer; the selection,
        // busy and error state still come from the shared cells. Designated initializers must keep
        // the order in which the props are declared.
        content.push_back(ChangeJournalPanel({
            .passage_id = p.passage.id,
            .entries = p.changes,
            .recoveries = p.recoveries,
            .selected_entry_ids = cells.selected_changes(),
            .busy = cells.recovery_busy(),
            .error = cells.recovery_error(),
            .recovery_allowed = false,
            .toggle_selection = actions.toggle_change_selection,
            .request_recovery = actions.request_recovery,
            .cancel_recovery = actions.cancel_recovery,
        }));
      }
      break;
    case 2:
      if (facts.verification.empty()) {
        content.push_back(h("p")
                              .cls("workbench-description")
                              .child(std::string(map_copy[map::verification_not_run])));
      } else {
        std::vector<Node> rows;
        for (const Json& entry : facts.verification) rows.push_back(verification_row(entry));
        content.push_back(h("ul").cls("passage-seal-verification-list").children(std::move(rows)));
      }
      break;
    // Takes tab 3 and any other number, so the panel has content whatever the cell holds.
    default: {
      const bool exporting = cells.seal_export_busy();
      // A failed export adds its message above the Seal text and does not hide it, and the export
      // button below stays available for another try.
      if (const auto& error = cells.seal_export_error())
        content.push_back(h("p")
                              .cls("workbench-form-error")
                              .attr("role", "alert")
                              .child(fmt::format(
                                  "{} {}", workbench[workbench_copy::seal_export_failed], *error)));
      content.push_back(h("details")
                            .flag("open", true)
                            .children({
                                h("summary").child(std::string(map_copy[map::technical_details])),
                                h("pre").child(pretty_seal(*p.seal)),
                            }));
      content.push_back(
          h("div")
              .cls("passage-seal-actions")
              .child(h("button")
                         .cls("btn-c pri")
                         .attr("type", "button")
                         .flag("disabled", exporting)
                         .on_click(
                             [export_seal = actions.export_seal](const Event&) { export_seal(); })
                         .child(std::string(
                             workbench[exporting ? workbench_copy::preparing_seal
                                                 : workbench_copy::export_portable_seal]))));
    }
  }

  // Shows the evidence of the first committed handoff only: with the statuses open, committed,
  // committed the second one is used. If none is committed the node stays empty.
  Node evidence;
  for (const auto& handoff : p.handoffs) {
    if (handoff.status != "committed") continue;
    evidence = CustodySealEvidence({handoff});
    break;
  }

  // There is a single panel element, and its id and label follow the selected tab, so they match
  // the aria-controls and id of that tab's button. The listed keys have their default action
  // prevented, because arrows, Home and End would otherwise also scroll the page.
  return h("section")
      .cls("passage-seal-panel")
      .children({
          h("header")
              .cls("passage-seal-heading")
              .children({
                  h("span").cls("passage-seal-lock").attr("aria-hidden", "true").child(h("i")),
                  h("div").children({
                      h("span")
                          .cls("passage-datum")
                          .child(fmt::format("{} · {}", glossary_copy[glossary::passage],
                                             readable_token(p.passage.state))),
                      h("h2").child(std::string(glossary_copy[glossary::seal])),
                      h("p").child(std::string(glossary_copy[glossary::seal_definition])),
                  }),
                  h("span")
                      .cls("workbench-state good")
                      .child(std::string(map_copy[map::actions_recorded])),
              }),
          evidence,
          h("div")
              .cls("passage-seal-tabs")
              .attr("role", "tablist")
              .attr("aria-label", std::string(glossary_copy[glossary::seal]))
              .on_keydown(keys, prevent::keys({"ArrowLeft", "ArrowRight", "Home", "End"}))
              .children(std::move(tabs)),
          h("div")
              .cls("passage-seal-content")
              .id(fmt::format("passage-seal-panel-{}", unsigned{tab}))
              .attr("role", "tabpanel")
              .attr("aria-labelledby", fmt::format("passage-seal-tab-{}", unsigned{tab}))
              .children(std::move(content)),
      });
}

}  // namespace tarno::ui::chat
