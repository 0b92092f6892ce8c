/*
 * Turns chat events into changes on conversation turns and reconciles those turns with history
 * loaded from storage. An event ends up in apply_to_turn, which changes one assistant turn;
 * apply_event finds that turn in a plain vector, while apply_incoming finds it in the signal list
 * and chooses between growing it in place and replacing it. merge_history works on plain values,
 * and apply_history turns its answer back into cells. is_live ties the event side together: once
 * the last turn is no longer live, the next event that touches turns starts a new assistant turn.
 */
#include "ui/chat/realtime_turns.hpp"

#include <algorithm>
#include <utility>

#include "api/records/message_content.hpp"
#include "json/value.hpp"

namespace tarno::ui::chat::realtime {

namespace {

// Inherits the call operator of each lambda so that std::visit can pick one by the event's type.
// There is no generic fallback, so an event kind without a lambda here fails to compile instead of
// being dropped silently.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The newest item of kind T that `match` accepts, searching from the end.
template <class T, class Match>
T* newest(std::vector<TurnItem>& items, Match match) {
  // The result points into `items` and is good only until the next append. The callers below
  // append only when the search gave null.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (auto* item = std::get_if<T>(&*it); item && match(*item)) return item;
  return nullptr;
}

}  // namespace

ChatTurn ChatTurn::user(std::string text) {
  ChatTurn turn;
  turn.role = TurnRole::User;
  turn.text = std::move(text);
  return turn;
}

ChatTurn ChatTurn::assistant() {
  ChatTurn turn;
  turn.role = TurnRole::Assistant;
  turn.streaming = true;
  return turn;
}

bool is_live(const ChatTurn& turn) {
  return turn.role == TurnRole::Assistant && turn.streaming && !turn.request_id && !turn.error;
}

// The reference leads into the vector, so a later push_back may leave it dangling; finish with it
// before adding turns.
ChatTurn& active_assistant(std::vector<ChatTurn>& turns) {
  if (turns.empty() || !is_live(turns.back())) turns.push_back(ChatTurn::assistant());
  return turns.back();
}

void apply_to_turn(ChatTurn& turn, const ChatEvent& event) {
  std::visit(
      Overloaded{
          [&](const Token& e) {
            // A token without `sub` belongs to the reply itself; one with `sub` goes to that
            // sub-agent's item and leaves the turn's own text alone.
            if (!e.sub) {
              turn.text += e.text;
              return;
            }
            if (auto* agent = newest<SubAgentItem>(
                    turn.items, [&](const SubAgentItem& s) { return s.sub == *e.sub; })) {
              agent->text += e.text;
            } else {
              // Text may come before the sub-agent's own event. The item made here has no task
              // yet; a later SubAgent event finds it by `sub`, fills in status and task, and keeps
              // the text.
              turn.items.emplace_back(SubAgentItem{*e.sub, "started", "", e.text});
            }
          },
          [&](const ToolCallStarted& e) {
            // The empty result marks the call as still open, which is what the ToolResult case
            // searches for.
            turn.items.emplace_back(ToolCallItem{e.tool, e.args_preview, std::nullopt, e.sub});
          },
          [&](const ApprovalRequired& e) {
            turn.items.emplace_back(ApprovalItem{e.approval_id, e.tool, e.summary});
          },
          [&](const ToolResult& e) {
            ToolCallResult result{e.output_preview, e.ok};
            // Tool name and `sub` are all that pair a result with its call. With two open calls of
            // one tool under the same `sub`, the first result goes to the newer call, and the
            // second then goes to the older one, since the newer already has its result.
            if (auto* call = newest<ToolCallItem>(turn.items, [&](const ToolCallItem& c) {
                  return c.tool == e.tool && c.sub == e.sub && !c.result;
                })) {
              call->result = std::move(result);
            } else {
              turn.items.emplace_back(ToolCallItem{e.tool, "", std::move(result), e.sub});
            }
          },
          [&](const SubAgent& e) {
            if (auto* agent = newest<SubAgentItem>(
                    turn.items, [&](const SubAgentItem& s) { return s.sub == e.sub; })) {
              agent->status = e.status;
              // The status is replaced on each update, but an update without a task keeps the task
              // already known.
              if (!e.task.empty()) agent->task = e.task;
            } else {
              turn.items.emplace_back(SubAgentItem{e.sub, e.status, e.task, ""});
            }
          },
          [&](const Done& e) {
            // Clearing `streaming` makes the turn no longer live, so later events open a new turn
            // and cannot extend this one.
            turn.streaming = false;
            turn.request_id = e.request_id;
            turn.decision = e.decision;
            turn.use_case = e.use_case;
          },
          [&](const Error& e) {
            // The text and items received before the error stay on the turn.
            turn.streaming = false;
            turn.error = e.message;
            turn.error_code = e.code;
          },
          [](const RunnerStatus&) {},
          [](const TitleUpdated&) {},
      },
      event);
}

namespace {
// Asked before a live turn is looked up. Without it a runner status would make active_assistant
// append an empty streaming reply, even though apply_to_turn ignores the event.
bool touches_turns(const ChatEvent& event) {
  return !std::holds_alternative<RunnerStatus>(event) &&
         !std::holds_alternative<TitleUpdated>(event);
}
}  // namespace

void apply_event(std::vector<ChatTurn>& turns, const ChatEvent& event) {
  if (!touches_turns(event)) return;
  apply_to_turn(active_assistant(turns), event);
}

void mark_connection_lost(ChatTurn& turn) {
  turn.streaming = false;
  turn.error = std::string(kConnectionLost);
}

// A role other than the three named here becomes a user turn. `streaming` keeps its default of
// false, so a loaded turn is never live, and `items` stays empty.
ChatTurn turn_from_message(std::string_view role, const json::Value& content) {
  ChatTurn turn;
  if (role == "assistant") {
    turn.role = TurnRole::Assistant;
  } else if (role == "system") {
    turn.role = TurnRole::System;
  } else if (role == "tool") {
    turn.role = TurnRole::Tool;
  } else {
    turn.role = TurnRole::User;
  }
  turn.text = api::content_text(content);
  turn.request_id = api::content_string_member(content, "request_id");
  turn.decision = api::content_string_member(content, "decision");
  turn.use_case = api::content_string_member(content, "use_case");
  return turn;
}

namespace {

// A stored turn and a shown one, when the screen shows the conversation from its start: the
// same role, and for the user's own turns the same words.
bool same_from_start(const ChatTurn& stored, const ChatTurn& shown) {
  return stored.role == shown.role && (shown.role != TurnRole::User || stored.text == shown.text);
}

// At the history's end a reply on screen must also be the stored one: the same request id when
// both have one, else the same text. An earlier exchange with the same words is not the one just
// sent.
bool same_at_end(const ChatTurn& stored, const ChatTurn& shown) {
  if (!same_from_start(stored, shown)) return false;
  // same_from_start has already compared the user's words.
  if (shown.role == TurnRole::User) return true;
  if (shown.request_id && stored.request_id) return *shown.request_id == *stored.request_id;
  return stored.text == shown.text;
}

}  // namespace

HistoryMerge merge_history(const std::vector<ChatTurn>& current, std::vector<ChatTurn> history) {
  HistoryMerge merge;
  for (const auto& turn : current)
    if (turn.streaming) merge.keep_screen = true;
  // Past this return no shown turn streams, and the history has at least as many turns as the
  // screen, unsent ones included.
  if (merge.keep_screen || history.size() < current.size()) {
    merge.keep_screen = true;
    return merge;
  }
  // The screen's turns that the history may hold, in order: a message never sent is no stored
  // one, whatever its words.
  std::vector<std::size_t> sent;
  // Holds positions in `current`, so sent[k] is the k-th turn to pair with the history even when
  // unsent turns lie between.
  for (std::size_t i = 0; i < current.size(); ++i)
    if (!current[i].unsent) sent.push_back(i);

  std::size_t from_start = 0;
  while (from_start < sent.size() && from_start < history.size() &&
         same_from_start(history[from_start], current[sent[from_start]]))
    ++from_start;
  std::size_t at_end = 0;
  // Tries the longest tail first, and only lengths that beat `from_start`. Take a history of a, x,
  // b, y and a screen of b, y: `from_start` is 0 because a is not b, then n = 2 gives offset 2,
  // both pairs match, and `at_end` becomes 2.
  for (std::size_t n = std::min(sent.size(), history.size()); n > from_start; --n) {
    const std::size_t offset = history.size() - n;
    bool held = true;
    for (std::size_t k = 0; k < n && held; ++k)
      held = same_at_end(history[offset + k], current[sent[k]]);
    if (held) {
      at_end = n;
      break;
    }
  }
  const std::size_t held = std::max(from_start, at_end);
  const std::size_t offset = at_end > from_start ? history.size() - at_end : 0;

  for (std::size_t k = 0; k < held; ++k) {
    ChatTurn& stored = history[offset + k];
    const ChatTurn& shown = current[sent[k]];
    // Only gaps in stored replies are filled; a value the history already has is never
    // overwritten.
    if (stored.role != TurnRole::Assistant) continue;
    if (!stored.request_id) stored.request_id = shown.request_id;
    if (!stored.decision) stored.decision = shown.decision;
    if (!stored.use_case) stored.use_case = shown.use_case;
  }
  // Unsent turns are never marked as held, so they are kept too. Walking `current` by position
  // keeps the screen's order.
  std::vector<bool> is_held(current.size(), false);
  for (std::size_t k = 0; k < held; ++k) is_held[sent[k]] = true;
  for (std::size_t i = 0; i < current.size(); ++i)
    if (!is_held[i]) merge.kept.push_back(i);
  merge.history = std::move(history);
  return merge;
}

std::vector<ChatTurn> apply_history_turns(const std::vector<ChatTurn>& current,
                                          std::vector<ChatTurn> history) {
  auto merge = merge_history(current, std::move(history));
  if (merge.keep_screen) return current;
  auto out = std::move(merge.history);
  for (std::size_t i : merge.kept) out.push_back(current[i]);
  return out;
}

// Made mutable, held as const: a turn no one else holds may still grow in place.
TurnCell make_turn_cell(ChatTurn turn) {
  return TurnCell(std::make_shared<ChatTurn>(std::move(turn)));
}

TurnCell append_turn(const TurnsSignal& turns, ChatTurn turn) {
  auto cell = make_turn_cell(std::move(turn));
  turns.update([&](TurnList& list) { list.push_back(cell); });
  return cell;
}

void set_turn(const TurnCell& cell, ChatTurn turn) {
  cell.set(std::make_shared<ChatTurn>(std::move(turn)));
}

std::vector<ChatTurn> turn_values(const TurnsSignal& turns) {
  std::vector<ChatTurn> values;
  values.reserve(turns.peek().size());
  for (const auto& cell : turns.peek()) values.push_back(*cell.peek());
  return values;
}

void replace_turns(const TurnsSignal& turns, std::vector<ChatTurn> values) {
  TurnList list;
  list.reserve(values.size());
  // Every value gets a new cell, so a cell kept from the earlier list is no longer part of it;
  // apply_history, by contrast, reuses the cells of turns that stay.
  for (auto& value : values) list.push_back(make_turn_cell(std::move(value)));
  turns.set(std::move(list));
}

void apply_history(const TurnsSignal& turns, std::vector<ChatTurn> history) {
  const auto shown = turn_values(turns);
  auto merge = merge_history(shown, std::move(history));
  if (merge.keep_screen) return;
  // The history is what the screen shows already: the list and its rows stay as they are.
  if (merge.kept.empty() && merge.history == shown) return;
  TurnList list;
  list.reserve(merge.history.size() + merge.kept.size());
  for (auto& value : merge.history) list.push_back(make_turn_cell(std::move(value)));
  const auto& cells = turns.peek();
  // The positions in `kept` refer to `shown`, which was read from this same list, so the list must
  // not change between the two reads.
  for (std::size_t i : merge.kept) list.push_back(cells[i]);
  turns.set(std::move(list));
}

void apply_incoming(const TurnsSignal& turns, const reactive::Signal<bool>& runner_online,
                    const reactive::Signal<bool>& streaming, const ChatEvent& event) {
  if (const auto* status = std::get_if<RunnerStatus>(&event)) {
    runner_online.set(status->online);
    return;
  }
  if (touches_turns(event)) {
    const auto& list = turns.peek();
    if (!list.empty() && is_live(*list.back().peek())) {
      const TurnCell& cell = list.back();
      if (cell.peek().use_count() == 1) {
        // Only the cell holds the live turn: it grows in place, so a token costs the same
        // however long the reply is (the turn was made mutable, see make_turn_cell).
        apply_to_turn(const_cast<ChatTurn&>(*cell.peek()), event);
        // Growing in place leaves the cell's pointer as it was, so subscribers have to be told
        // explicitly.
        cell.notify();
      } else {
        // Someone holds this version: it never changes, a fresh copy replaces it in its cell.
        ChatTurn turn = *cell.peek();
        apply_to_turn(turn, event);
        set_turn(cell, std::move(turn));
      }
    } else {
      // The event is applied before the turn is appended, so the list never shows the new reply
      // without it.
      ChatTurn turn = ChatTurn::assistant();
      apply_to_turn(turn, event);
      append_turn(turns, std::move(turn));
    }
  }
  // Whoever reacts to `streaming` turning false finds the finished turn already in the list.
  if (std::holds_alternative<Done>(event) || std::holds_alternative<Error>(event))
    streaming.set(false);
}

// Works on a copy, so a version held elsewhere stays unchanged. A second call in a row returns
// false, because the turn now has an error.
bool end_live_turn(const TurnsSignal& turns) {
  const auto& list = turns.peek();
  if (list.empty() || !is_live(*list.back().peek())) return false;
  ChatTurn turn = *list.back().peek();
  mark_connection_lost(turn);
  set_turn(list.back(), std::move(turn));
  return true;
}

}  // namespace tarno::ui::chat::realtime
