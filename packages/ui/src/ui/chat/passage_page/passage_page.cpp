#include "ui/chat/passage_page/passage_page.hpp"

namespace tarno::ui::chat {

reactive::Node passage_workbench_page(reactive::Scope&, const PassageWorkbenchPageProps&) {
  return reactive::Node();
}

}  // namespace tarno::ui::chat
