#pragma once

// The page of one Passage: its state, actions, phases, contract, custody,
// schedule, plan, verification, Gates, events, change journal and Seal,
// refreshed every 3 seconds until the Passage is final.

#include <string>

#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct PassageWorkbenchPageProps {
  std::string id;
  bool operator==(const PassageWorkbenchPageProps&) const = default;
};
reactive::Node passage_workbench_page(reactive::Scope& cx, const PassageWorkbenchPageProps& p);
inline reactive::Node PassageWorkbenchPage(std::string id) {
  return reactive::component(passage_workbench_page, PassageWorkbenchPageProps{std::move(id)});
}

}  // namespace tarno::ui::chat
