/*
 * Ties one checkbox to the presence of a document id in a shared list, which keeps the order in
 * which the ids were ticked.
 */
#include "ui/chat/composer/source_row.hpp"

#include <algorithm>

namespace tarno::ui::chat {

using namespace tarno::reactive;

Node source_row(Scope&, const SourceRowProps& p) {
  const auto& id = p.document.id;
  const bool checked = std::ranges::find(p.selected_sources(), id) != p.selected_sources().end();
  auto sources = p.selected_sources;
  return h("label").children({
      h("input")
          .attr("type", "checkbox")
          .attr("name", "task_source")
          .attr("value", id)
          .checked(checked)
          .on_change([sources, id](const Event& e) {
            // Edits a copy of the current list; an id already there is not added again, and an
            // unchanged list is not written back.
            auto next = sources.peek();
            if (e.checked) {
              if (std::ranges::find(next, id) == next.end()) next.push_back(id);
            } else {
              std::erase(next, id);
            }
            if (next != sources.peek()) sources.set(std::move(next));
          }),
      h("span").child(p.document.name),
  });
}

}  // namespace tarno::ui::chat
