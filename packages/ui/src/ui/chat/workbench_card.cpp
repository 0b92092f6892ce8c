/*
 * Builds the two sibling nodes inside a card: a decorative gauge, then a column with heading and
 * details. One class word, derived from the state, goes on both gauge and chip, so their styling
 * stays in step.
 */
#include "ui/chat/workbench_card.hpp"

#include <fmt/format.h>

#include <string>

#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

using reactive::h;
using reactive::Node;

std::vector<Node> workbench_card_body(Node title, std::string_view state,
                                      std::vector<Node> details) {
  const std::string word(state_class(state));
  std::vector<Node> copy;
  copy.reserve(details.size() + 1);
  copy.push_back(h("div").cls("workbench-card-heading").children({
      std::move(title),
      h("span").cls(fmt::format("workbench-state {}", word)).child(readable_token(state)),
  }));
  // Moved, not copied: the function owns this vector.
  for (auto& d : details) copy.push_back(std::move(d));
  return {
      h("div").cls("workbench-card-gauge").attr("aria-hidden", "true").child(h("i").cls(word)),
      h("div").cls("workbench-card-copy").children(std::move(copy)),
  };
}

}  // namespace tarno::ui::chat
