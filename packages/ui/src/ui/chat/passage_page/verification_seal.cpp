#include "ui/chat/passage_page/verification_seal.hpp"

namespace tarno::ui::chat {

reactive::Node passage_human_verification(reactive::Scope&, const PassageReviewSectionProps&) {
  return reactive::Node();
}

reactive::Node passage_seal_panel(reactive::Scope&, const PassageReviewSectionProps&) {
  return reactive::Node();
}

}  // namespace tarno::ui::chat
