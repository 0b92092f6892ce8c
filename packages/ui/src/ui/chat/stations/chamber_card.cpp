/*
 * Builds a stateless article from one chamber's props by handing a heading, the state and two
 * lines to the shared workbench card body.
 */
#include "ui/chat/stations/chamber_card.hpp"

#include <fmt/format.h>

#include "ui/chat/page_text.hpp"
#include "ui/chat/workbench_card.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

Node chamber_card(Scope& cx, const ChamberCardProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& c = p.chamber;
  Node hint;
  // Without a display hint the node stays default-built. The capability line shows a count, so
  // three capabilities end in ": 3".
  if (c.display_hint) hint = h("p").child(*c.display_hint);
  return h("article")
      .cls("workbench-card chamber-card")
      .children(workbench_card_body(
          h("h3").child(c.name), c.state,
          {hint, h("p").cls("workbench-kicker").child(fmt::format(
                     "{}: {}", copy[workbench_copy::capabilities], c.capabilities.size()))}));
}

}  // namespace tarno::ui::chat
