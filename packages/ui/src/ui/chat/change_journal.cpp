/*
 * Turns a Passage's journal entries and recovery reviews into one panel, holding no state of its
 * own. journal_row builds a list item per entry, and change_journal_panel sets those rows between
 * a header, an owner notice, a request bar and the review history. Choices leave through the
 * callbacks in the props and show up once the caller renders again with new props. The
 * recovery_allowed flag governs both the checkboxes and the request button, while busy blocks them
 * twice, in the markup and in the handlers.
 */
#include "ui/chat/change_journal.hpp"

#include <algorithm>

#include "api/records/change_journal.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_copy.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace wc = workbench_copy;

namespace {

Node journal_row(const wc::WorkbenchCopy& copy, const ChangeJournalPanelProps& p,
                 const api::ChangeJournalEntryView& entry) {
  const std::string id = api::change_entry_id(entry);
  const std::string hash = api::change_entry_hash(entry);
  const std::string state = api::change_entry_recovery_state(entry);

  // The line saying the local target is kept appears in each row, whatever the entry's recovery
  // state.
  std::vector<Node> about{
      h("strong").child(readable_token(api::change_entry_operation(entry))),
      h("small").child(owned(copy[wc::local_target_kept])),
  };
  // An entry with an empty hash shows no receipt, even if it has a result hash. With both, the two
  // short codes stand side by side as "first / second"; without a result, the first stands alone.
  if (!hash.empty()) {
    std::vector<Node> receipt{owned(copy[wc::recovery_receipt]) + " ", short_code(hash)};
    if (auto result = api::change_entry_result_hash(entry)) {
      receipt.push_back(" / ");
      receipt.push_back(short_code(*result));
    }
    about.push_back(h("span").cls("change-journal-receipt").children(std::move(receipt)));
  }

  std::vector<Node> recovery{
      h("span").cls("workbench-state " + owned(state_class(state))).child(readable_token(state))};
  // An entry that cannot be selected keeps its state badge but gets no checkbox, and the same
  // holds for all rows while recovery is not allowed.
  if (p.recovery_allowed && api::change_entry_selectable(entry)) {
    // The tick is read from the props, not kept by the row, so a click shows only after the caller
    // has changed its selection and rendered again.
    const bool checked = std::ranges::find(p.selected_entry_ids, id) != p.selected_entry_ids.end();
    recovery.push_back(
        h("label")
            .cls("recovery-select")
            .children({
                h("input")
                    .attr("type", "checkbox")
                    .attr("name", "recovery_entry")
                    .checked(checked)
                    .flag("disabled", p.busy)
                    .attr("aria-label", owned(copy[wc::select_for_recovery]))
                    .on_change([toggle = p.toggle_selection, id, busy = p.busy](const Event&) {
                      // The handler owns copies of the callback, the id and busy, because the
                      // entry and props are mere references during rendering.
                      if (!busy) toggle(id);  // as the disabled box would
                    }),
                h("span").child(owned(copy[wc::select_for_recovery])),
            }));
  }

  return h("li").children({
      h("span")
          .cls("change-journal-sequence")
          .child(std::to_string(api::change_entry_sequence(entry))),
      h("div").cls("change-journal-copy").children(std::move(about)),
      h("div").cls("change-journal-recovery").children(std::move(recovery)),
  });
}

}  // namespace

Node change_journal_panel(Scope& cx, const ChangeJournalPanelProps& p) {
  const auto& copy = i18n::use_copy(cx, wc::TABLE);

  // Rows keep the order of p.entries; nothing is sorted by sequence number here.
  std::vector<Node> rows;
  for (const auto& entry : p.entries) rows.push_back(journal_row(copy, p, entry));

  std::vector<Node> bar{h("div").children({
      h("strong").child(owned(copy[wc::recovery_review])),
      h("p").child(
          owned(copy[p.recovery_allowed ? wc::recovery_select_hint : wc::recovery_pause_hint])),
  })};
  // Without permission the bar still explains the pause through its hint, but has no button.
  if (p.recovery_allowed)
    bar.push_back(
        h("button")
            .cls("btn-c pri")
            .attr("type", "button")
            .flag("disabled", p.busy || p.selected_entry_ids.empty())
            .on_click([request = p.request_recovery, passage_id = p.passage_id,
                       selected = p.selected_entry_ids, busy = p.busy](const Event&) {
              // What is sent is the selection as it stood at this render, in the order the ids
              // were chosen.
              if (busy || selected.empty()) return;  // as the disabled button would
              request(passage_id, selected);
            })
            .child(owned(copy[p.busy ? wc::creating_review : wc::request_recovery_review])));

  Node history;
  if (p.recoveries.empty()) {
    history = h("p").cls("workbench-description").child(owned(copy[wc::no_recovery_reviews]));
  } else {
    std::vector<Node> reviews;
    // Each review row gets the same busy flag and the page's cancel callback, so a cancellation
    // does not pass through this panel's code.
    for (const auto& r : p.recoveries)
      reviews.push_back(RecoveryReviewRow({p.passage_id, r, p.busy, p.cancel_recovery}, r.id));
    history = h("ol").cls("recovery-review-list").children(std::move(reviews));
  }

  // The header counter reads selected over total: two chosen ids among five entries give "2/5". It
  // counts the ids as given, without checking that each belongs to a listed entry. An absent error
  // leaves an empty node in its place.
  return h("section")
      .cls("change-journal-panel")
      .children({
          h("header").children({
              h("div").children({h("h2").child(owned(copy[wc::expected_changes])),
                                 h("p").child(owned(copy[wc::events]))}),
              h("span")
                  .cls("workbench-state quiet")
                  .child(std::to_string(p.selected_entry_ids.size()) + "/" +
                         std::to_string(p.entries.size())),
          }),
          p.error ? Node(h("p").cls("workbench-form-error").attr("role", "alert").child(*p.error))
                  : Node(),
          h("div")
              .cls("recovery-owner-notice")
              .children({
                  h("strong").child(owned(copy[wc::local_owner_approval])),
                  h("p").child(owned(copy[wc::owner_approval_note])),
              }),
          h("ol").cls("change-journal-list").children(std::move(rows)),
          h("p")
              .cls("workbench-description change-journal-privacy")
              .child(owned(copy[wc::journal_privacy])),
          h("div").cls("recovery-request-bar").children(std::move(bar)),
          h("div")
              .cls("recovery-review-history")
              .children({
                  h("h3").child(owned(copy[wc::recovery_timeline])),
                  std::move(history),
              }),
      });
}

}  // namespace tarno::ui::chat
