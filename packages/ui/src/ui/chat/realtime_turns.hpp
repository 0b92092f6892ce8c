#pragma once

// The turn model of a conversation on screen: a list of turns, each one message of the user or
// one reply of the assistant with its tool calls, sub-agents and approval requests, and the
// operations that apply the chat socket's events and stored history to it.
//
// The plain operations work on a vector of values (`apply_event`, `apply_history_turns`). On
// screen the list is a signal of cells, one signal per turn holding a shared turn: an event
// changes only the last cell's turn, so a token re-renders that turn's row and never the list,
// and nothing compares or copies the other turns. A turn that someone besides its cell holds
// never changes (the event puts a changed copy in the cell); one that only its cell holds grows
// in place, so a long reply is not copied per token.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/fwd.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/realtime_messages.hpp"

namespace tarno::ui::chat::realtime {

enum class TurnRole : std::uint8_t { User, Assistant, System, Tool };

struct ToolCallResult {
  std::string output;
  bool ok = false;
  bool operator==(const ToolCallResult&) const = default;
};

struct ToolCallItem {
  std::string tool;
  std::string args_preview;              // empty when the call was only seen through its result
  std::optional<ToolCallResult> result;  // none while the call runs
  std::optional<std::uint32_t> sub;
  bool operator==(const ToolCallItem&) const = default;
};

struct SubAgentItem {
  std::uint32_t sub = 0;
  std::string status;
  std::string task;
  std::string text;
  bool operator==(const SubAgentItem&) const = default;
};

struct ApprovalItem {
  std::string approval_id;
  std::string tool;
  std::string summary;
  bool operator==(const ApprovalItem&) const = default;
};

using TurnItem = std::variant<ToolCallItem, SubAgentItem, ApprovalItem>;

// A user's message that never reached the service: kept on its turn so that it can be sent
// again.
struct UnsentMessage {
  ChatClientMsg message;
  std::string reason;
  bool operator==(const UnsentMessage&) const = default;
};

struct ChatTurn {
  TurnRole role = TurnRole::User;
  std::string text;
  std::vector<TurnItem> items;
  bool streaming = false;
  std::optional<std::string> request_id;
  std::optional<std::string> decision;
  std::optional<std::string> use_case;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  std::optional<UnsentMessage> unsent;  // user turns only
  bool operator==(const ChatTurn&) const = default;

  static ChatTurn user(std::string text);
  // Empty, streaming.
  static ChatTurn assistant();
};

// The error of a reply cut off by a lost connection.
inline constexpr std::string_view kConnectionLost = "connection lost";

// An assistant turn still streaming, without completion or error.
bool is_live(const ChatTurn& turn);

// The last turn when it is live; otherwise a new assistant turn appended for it.
ChatTurn& active_assistant(std::vector<ChatTurn>& turns);
// Applies one event to the turn that receives it (runner status and title changes do nothing).
void apply_to_turn(ChatTurn& turn, const ChatEvent& event);
// Applies one event to the list; every kind but runner status and title changes lands on the
// active assistant turn.
void apply_event(std::vector<ChatTurn>& turns, const ChatEvent& event);
// Ends a live turn as cut off: not streaming, the error "connection lost".
void mark_connection_lost(ChatTurn& turn);

// A turn from one stored message of the conversation's history.
ChatTurn turn_from_message(std::string_view role, const json::Value& content);
// How a loaded history joins the turns on screen.
struct HistoryMerge {
  bool keep_screen = false;       // a turn streams, or the history is shorter: nothing changes
  std::vector<ChatTurn> history;  // otherwise these come first,
  std::vector<std::size_t> kept;  // then the screen's turns at these positions, in order
};
// The screen's list while a turn streams or when the history is shorter. Otherwise the history,
// followed by the screen's turns it does not hold. Which ones it holds is found by matching the
// screen's turns that were sent (a message marked not sent is no stored one) against the
// history, pair by pair:
// - from the history's first turn (the screen shows the conversation from its start): each
//   user turn with the same words, each other turn of the same role;
// - or as the history's last turns (the screen shows what was said since the conversation
//   opened, and the history was read after some of it was stored): each user turn with the same
//   words, each reply the same one: the same request id when both have one, else the same text.
// Whichever holds more turns wins, the first on a tie. The replies it holds lend the history
// their completion data where the history has none. A message the history does not hold (not
// yet sent, being sent, sent after the history was read) stays, with its marks.
HistoryMerge merge_history(const std::vector<ChatTurn>& current, std::vector<ChatTurn> history);
// The values merge_history gives.
std::vector<ChatTurn> apply_history_turns(const std::vector<ChatTurn>& current,
                                          std::vector<ChatTurn> history);

// The list on screen.
using TurnPtr = std::shared_ptr<const ChatTurn>;
using TurnCell = reactive::Signal<TurnPtr>;
using TurnList = std::vector<TurnCell>;
using TurnsSignal = reactive::Signal<TurnList>;

TurnCell make_turn_cell(ChatTurn turn);
// Appends a turn (the composer's own message); the new cell.
TurnCell append_turn(const TurnsSignal& turns, ChatTurn turn);
// Replaces a turn in its cell.
void set_turn(const TurnCell& cell, ChatTurn turn);
// The values of the list, without subscribing (for apply_history_turns).
std::vector<ChatTurn> turn_values(const TurnsSignal& turns);
// Replaces the whole list.
void replace_turns(const TurnsSignal& turns, std::vector<ChatTurn> values);
// Joins a loaded history to the list (merge_history). The screen's turns that stay keep their
// cells, so a message's "not sent" mark and the link's hold on it survive the load.
void apply_history(const TurnsSignal& turns, std::vector<ChatTurn> history);

// Applies one received event: runner status goes to `runner_online`; any other event (title
// changes aside) changes the last turn or appends one, and then `Done` and `Error` clear
// `streaming` — after the list has changed.
void apply_incoming(const TurnsSignal& turns, const reactive::Signal<bool>& runner_online,
                    const reactive::Signal<bool>& streaming, const ChatEvent& event);
// A lost connection: a live last turn ends as "connection lost"; true when one did.
bool end_live_turn(const TurnsSignal& turns);

}  // namespace tarno::ui::chat::realtime
