#pragma once

// The transcript of one open conversation: one row per turn (plain text for the user, Markdown
// for the assistant, tool calls, sub-agents, policy pills, a caret while text streams in, an
// error or policy notice), an empty state, a typing row while nothing of the reply has arrived,
// a status line for screen readers, and the column kept pinned to the bottom unless the user
// scrolled away. It only reads the turns.
//
// Cheap while a reply streams: the list is read only by the transcript itself, each row reads
// its own turn's cell, and the typing row is a component of its own, so a token re-renders the
// last row and nothing else; its Markdown parses and redraws only the open end of the reply
// (the last list item, table row, code line or paragraph run), so the page gets an edit the size
// of what changed however long the reply is.

#include <cstddef>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat::transcript {

struct TranscriptProps {
  realtime::TurnsSignal turns;
  reactive::Signal<bool> streaming;
  bool operator==(const TranscriptProps&) const = default;
};

reactive::Node transcript(reactive::Scope& cx, const TranscriptProps& p);
inline reactive::Node Transcript(realtime::TurnsSignal turns, reactive::Signal<bool> streaming) {
  return reactive::component(transcript, TranscriptProps{std::move(turns), std::move(streaming)});
}

// The label and tone word of a residency decision: "blocked"/"oxide" for "refuse" and
// "dlp_block", "fallback"/"amber" for "reroute", "in-region"/"canal" otherwise (English labels;
// the pill shows the current language's).
struct Residency {
  std::size_t label;  // position in the chat texts
  std::string_view tone;
};
Residency residency_of(std::string_view decision);

// Binds its listeners once per transcript element and keeps it at the bottom whenever its rows
// change size, until the user scrolls up; reaching the bottom again, or "jump to latest", pins
// it back.
extern const std::string_view kPinScript;

}  // namespace tarno::ui::chat::transcript
