#pragma once

// The drawer beside an open conversation that shows where its Passage stands:
// the Passage map, output held at a Station, the outcome of the last step and
// the technical rows. It fetches the Passage, its events and its Gates at
// mount and every 2 seconds while mounted (open or not), and waits in the
// enclosing suspense boundary until the first fetch has ended. A modal on
// narrow windows, a side panel on wide ones.

#include <optional>
#include <string>
#include <string_view>

#include "api/records/passage.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat {

struct PassageDetailsProps {
  reactive::Signal<std::optional<std::string>> passage_id;
  realtime::TurnsSignal turns;
  reactive::Signal<bool> streaming;
  reactive::Signal<bool> open;
  reactive::Callback<> on_close;
  // Told the Passage after each fetch of it, so the conversation's header
  // says the state the drawer shows.
  std::optional<reactive::Signal<std::optional<api::PassageView>>> fetched = std::nullopt;
  bool operator==(const PassageDetailsProps&) const = default;
};

// Evaluated in the page when the drawer opens and when it closes.
extern const std::string_view kPassageDetailsOpenScript;
extern const std::string_view kPassageDetailsCloseScript;

reactive::Node passage_details(reactive::Scope& cx, const PassageDetailsProps& p);
inline reactive::Node PassageDetails(PassageDetailsProps props) {
  return reactive::component(passage_details, std::move(props));
}

}  // namespace tarno::ui::chat
