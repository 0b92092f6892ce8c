#pragma once

// Two read-only cards of the Passage page: the Task Contract (revision,
// intended outcome, model policy, hash, the whole document) and the plan (its
// bounded steps with tool or kind, capability and risk, and its planner).

#include "api/records/passage.hpp"
#include "json/value.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct PassageContractPanelProps {
  json::Value contract;  // the service's contract document
  bool operator==(const PassageContractPanelProps&) const = default;
};
reactive::Node passage_contract_panel(reactive::Scope& cx, const PassageContractPanelProps& p);
inline reactive::Node PassageContractPanel(json::Value contract) {
  return reactive::component(passage_contract_panel,
                             PassageContractPanelProps{std::move(contract)});
}

struct PassagePlanPanelProps {
  api::PassagePlanView plan;
  bool operator==(const PassagePlanPanelProps&) const = default;
};
reactive::Node passage_plan_panel(reactive::Scope& cx, const PassagePlanPanelProps& p);
inline reactive::Node PassagePlanPanel(api::PassagePlanView plan) {
  return reactive::component(passage_plan_panel, PassagePlanPanelProps{std::move(plan)});
}

}  // namespace tarno::ui::chat
