#pragma once

// The page of one Passage: its state, actions, phases, contract, custody,
// schedule, plan, verification, Gates, events, change journal and Seal,
// refreshed every 3 seconds until the Passage is final.

#include <cstddef>
#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "ui/chat/passage_page/passage_page_state.hpp"

namespace tarno::ui::chat {

struct PassageWorkbenchPageProps {
  std::string id;
  bool operator==(const PassageWorkbenchPageProps&) const = default;
};
reactive::Node passage_workbench_page(reactive::Scope& cx, const PassageWorkbenchPageProps& p);
// Keyed by the id: another Passage starts with fresh state and its own loads.
inline reactive::Node PassageWorkbenchPage(std::string id) {
  std::string key = id;
  return reactive::component(passage_workbench_page, PassageWorkbenchPageProps{std::move(id)},
                             std::move(key));
}

// Pause, Resume (with "Move custody" when a custody preview was loaded),
// Cancel Passage and Roll back, as the state allows; the two destructive
// ones confirm with a second click while armed.
struct PassageActionBarProps {
  std::string state;
  bool custody_preview = false;
  PassagePageCells cells;
  PassageActions actions;
  bool operator==(const PassageActionBarProps&) const = default;
};
reactive::Node passage_action_bar(reactive::Scope& cx, const PassageActionBarProps& p);
inline reactive::Node PassageActionBar(PassageActionBarProps p) {
  return reactive::component(passage_action_bar, std::move(p));
}

// 0 Contract, 1 Inspect, 2 Route, 3 Act, 4 Verify, 5 Seal.
std::size_t passage_phase_index(std::string_view state);

}  // namespace tarno::ui::chat
