#pragma once

// One Chamber of a Station as a read-only card: name, state, display hint and
// how many capabilities it has.

#include "api/records/chamber.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct ChamberCardProps {
  api::ChamberView chamber;
  bool operator==(const ChamberCardProps&) const = default;
};

reactive::Node chamber_card(reactive::Scope& cx, const ChamberCardProps& p);

inline reactive::Node ChamberCard(api::ChamberView chamber, std::string key = {}) {
  return reactive::component(chamber_card, ChamberCardProps{std::move(chamber)}, std::move(key));
}

}  // namespace tarno::ui::chat
