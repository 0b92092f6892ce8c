#include "ui/chat/passage_page/contract_plan_panels.hpp"

namespace tarno::ui::chat {

reactive::Node passage_contract_panel(reactive::Scope&, const PassageContractPanelProps&) {
  return reactive::Node();
}

reactive::Node passage_plan_panel(reactive::Scope&, const PassagePlanPanelProps&) {
  return reactive::Node();
}

}  // namespace tarno::ui::chat
