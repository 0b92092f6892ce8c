#pragma once

// The change journal of a Passage: every file change a Station made for it,
// with its recovery state and receipt, the choice of changes for a recovery
// review, and the history of recovery reviews. A pure view: the page keeps
// the selection and does the requests.

#include <optional>
#include <string>
#include <vector>

#include "api/records/recovery.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/recovery_review_row.hpp"

namespace tarno::ui::chat {

struct ChangeJournalPanelProps {
  std::string passage_id;
  std::vector<api::ChangeJournalEntryView> entries;
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<std::string> selected_entry_ids;  // in the order they were chosen
  bool busy = false;                            // a recovery request is in flight
  std::optional<std::string> error;             // the last recovery failure
  bool recovery_allowed = false;
  reactive::Callback<std::string> toggle_selection;  // an entry id
  reactive::Callback<std::string, std::vector<std::string>> request_recovery;
  CancelRecovery cancel_recovery;  // handed on to each review row
  bool operator==(const ChangeJournalPanelProps&) const = default;
};

reactive::Node change_journal_panel(reactive::Scope& cx, const ChangeJournalPanelProps& p);

inline reactive::Node ChangeJournalPanel(ChangeJournalPanelProps props) {
  return reactive::component(change_journal_panel, std::move(props));
}

}  // namespace tarno::ui::chat
