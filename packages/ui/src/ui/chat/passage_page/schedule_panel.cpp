#include "ui/chat/passage_page/schedule_panel.hpp"

namespace tarno::ui::chat {

reactive::Node passage_schedule_panel(reactive::Scope&, const PassageSchedulePanelProps&) {
  return reactive::Node();
}

}  // namespace tarno::ui::chat
