#pragma once

// Two sections of the Passage page drawn from its data and state: the human
// verification form of a Passage waiting for a required review, and the Seal
// panel of a sealed Passage with its four tabs and the portable export.

#include <optional>
#include <string>
#include <vector>

#include "api/records/custody.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/seal.hpp"
#include "reactive/node.hpp"
#include "ui/chat/passage_page/passage_page_state.hpp"

namespace tarno::ui::chat {

struct PassageReviewSectionProps {
  api::PassageView passage;
  std::optional<api::PassageContractView> current_contract;
  std::string viewer_user_id;
  std::vector<api::ChangeJournalEntryView> changes;
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<api::PassageHandoffView> handoffs;
  std::optional<api::SealView> seal;
  PassagePageCells cells;
  PassageActions actions;
  bool operator==(const PassageReviewSectionProps&) const = default;
};

// Nothing unless the Passage is "verifying" with a human review required.
reactive::Node passage_human_verification(reactive::Scope& cx, const PassageReviewSectionProps& p);
inline reactive::Node PassageHumanVerification(PassageReviewSectionProps p) {
  return reactive::component(passage_human_verification, std::move(p));
}

// Nothing unless a Seal was loaded.
reactive::Node passage_seal_panel(reactive::Scope& cx, const PassageReviewSectionProps& p);
inline reactive::Node PassageSealPanel(PassageReviewSectionProps p) {
  return reactive::component(passage_seal_panel, std::move(p));
}

}  // namespace tarno::ui::chat
