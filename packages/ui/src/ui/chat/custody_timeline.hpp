#pragma once

// Every custody handoff of one Passage: its stage on a five-step rail, the
// Stations, hashes, signatures and owner decisions, its event ledger, and a
// two-step cancellation while it is only offered. The panel loads nothing; a
// cancellation shows through the page's next load.

#include <cstdint>
#include <string>
#include <vector>

#include "api/records/custody.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct CustodyTimelinePanelProps {
  std::string passage_id;
  std::vector<api::PassageHandoffView> handoffs;
  reactive::Signal<std::uint64_t> reload_counter;  // the page's; +1 after a cancellation
  bool operator==(const CustodyTimelinePanelProps&) const = default;
};

reactive::Node custody_timeline_panel(reactive::Scope& cx, const CustodyTimelinePanelProps& p);

inline reactive::Node CustodyTimelinePanel(CustodyTimelinePanelProps props) {
  return reactive::component(custody_timeline_panel, std::move(props));
}

}  // namespace tarno::ui::chat
