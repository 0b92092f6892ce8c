#include "ui/chat/passage_page/passage_actions.hpp"

namespace tarno::ui::chat {

PassageActions use_passage_actions(reactive::Scope&, const PassagePageCalls&, const std::string&,
                                   const PassagePageCells&) {
  return {};
}

std::uint64_t idempotency_millis() {
  return 0;
}

}  // namespace tarno::ui::chat
