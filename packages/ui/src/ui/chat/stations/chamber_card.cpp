#include "ui/chat/stations/chamber_card.hpp"

#include <fmt/format.h>

#include "ui/chat/page_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

Node chamber_card(Scope& cx, const ChamberCardProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& c = p.chamber;
  const std::string state_word(state_class(c.state));
  Node hint;
  if (c.display_hint) hint = h("p").child(*c.display_hint);
  return h("article")
      .cls("workbench-card chamber-card")
      .children({
          h("div")
              .cls("workbench-card-gauge")
              .attr("aria-hidden", "true")
              .child(h("i").cls(state_word)),
          h("div")
              .cls("workbench-card-copy")
              .children({
                  h("div")
                      .cls("workbench-card-heading")
                      .children({h("h3").child(c.name),
                                 h("span")
                                     .cls(fmt::format("workbench-state {}", state_word))
                                     .child(readable_token(c.state))}),
                  hint,
                  h("p").cls("workbench-kicker").child(fmt::format(
                      "{}: {}", copy[workbench_copy::capabilities], c.capabilities.size())),
              }),
      });
}

}  // namespace tarno::ui::chat
