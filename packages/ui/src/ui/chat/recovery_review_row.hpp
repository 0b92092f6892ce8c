#pragma once

// One recovery review in the change journal's history: what it does, its
// targets, status and events, and a two-step "Cancel review" while it waits
// for delivery. The page's callback does the cancelling.

#include <string>

#include "api/records/recovery.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::chat {

// (Passage id, recovery id, review hash).
using CancelRecovery = reactive::Callback<std::string, std::string, std::string>;

struct RecoveryReviewRowProps {
  std::string passage_id;
  api::PassageRecoveryView recovery;
  bool busy = false;  // a recovery request of the page is in flight
  CancelRecovery cancel;
  bool operator==(const RecoveryReviewRowProps&) const = default;
};

reactive::Node recovery_review_row(reactive::Scope& cx, const RecoveryReviewRowProps& p);

inline reactive::Node RecoveryReviewRow(RecoveryReviewRowProps props, std::string key = {}) {
  return reactive::component(recovery_review_row, std::move(props), std::move(key));
}

}  // namespace tarno::ui::chat
