#pragma once

// The inside of a workbench card (Station, Chamber, Skill): the state gauge,
// then the copy column with the title beside the state chip, then the card's
// own details.

#include <string_view>
#include <vector>

#include "reactive/node.hpp"

namespace tarno::ui::chat {

std::vector<reactive::Node> workbench_card_body(reactive::Node title, std::string_view state,
                                                std::vector<reactive::Node> details);

}  // namespace tarno::ui::chat
