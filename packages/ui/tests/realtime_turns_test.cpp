/*
 * Checks how chat events and stored messages become the list of turns on screen. Events go through
 * apply_event on a plain vector and through apply_incoming on a signal holding a list of cells,
 * and both must give the same turns. Stored messages become turns in turn_from_message, and a
 * loaded history is merged with the screen by apply_history_turns or, on cells, by apply_history.
 * Expected turns are built with small helpers and mostly compared whole, so a field set by mistake
 * fails a test as well as a missing one.
 */
#include "ui/chat/realtime_turns.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace tarno::ui::chat::realtime {
namespace realtime_turns_test {

// Streaming is the default because a reply built from events stays live until Done or Error ends
// it. Pass false for a stored or cut-off reply.
ChatTurn assistant(std::string text, bool streaming = true) {
  ChatTurn t = ChatTurn::assistant();
  t.text = std::move(text);
  t.streaming = streaming;
  return t;
}
// Takes the turn by value so that helpers nest: done(assistant("ab"), "r1") is a finished reply
// with its text and id. Decision and use case stay as they were.
ChatTurn done(ChatTurn t, std::string request_id) {
  t.streaming = false;
  t.request_id = std::move(request_id);
  return t;
}
ChatTurn with_items(ChatTurn t, std::vector<TurnItem> items) {
  t.items = std::move(items);
  return t;
}
// The code comes before the message, in the same order as in Error{"x", "y"}. The request id is
// left alone, since an error brings none.
ChatTurn failed(ChatTurn t, std::string code, std::string message) {
  t.streaming = false;
  t.error = std::move(message);
  t.error_code = std::move(code);
  return t;
}
// Leaves decision and use case empty, so the resulting turn equals one made by done(), which sets
// neither.
Done done_event(std::string request_id) {
  return Done{1, 2, std::move(request_id), std::nullopt, std::nullopt};
}

// One scenario: the events are applied in order to a copy of start, and the whole list must then
// equal expected. The name is printed on a mismatch.
struct Case {
  const char* name;
  std::vector<ChatTurn> start;
  std::vector<ChatEvent> events;
  std::vector<ChatTurn> expected;
};

TEST(ChatTurnModel, EventSequencesBecomeTurns) {
  const auto user = ChatTurn::user("hello");
  // An error with no live reply makes an empty assistant turn to carry it. For the two search
  // calls, the first result, "two", closes call 2, and the next, "one", finds call 2 closed and
  // goes to call 1. A result that matches no open call of its own sub-agent becomes a new item
  // with an empty preview. Sub-agent tokens "x" and "y" join to "xy" in one item, found by its
  // number 4, which the later statuses then update.
  const std::vector<Case> cases = {
      {"a token on an empty list", {}, {Token{"Hi", {}}}, {assistant("Hi")}},
      {"a reply after the user's turn, then text after its completion",
       {user},
       {Token{"a", {}}, Token{"b", {}}, done_event("r1"), Token{"c", {}}},
       {user, done(assistant("ab"), "r1"), assistant("c")}},
      {"an error right after the user's turn",
       {user},
       {Error{"x", "y"}},
       {user, failed(assistant(""), "x", "y")}},
      {"events after an error start a new turn",
       {},
       {Token{"a", {}}, Error{"x", "y"}, ToolCallStarted{"t", "", {}}},
       {failed(assistant("a"), "x", "y"),
        with_items(assistant(""), {ToolCallItem{"t", "", std::nullopt, std::nullopt}})}},
      {"a result goes to the newest open call of the same tool, then the older one",
       {},
       {ToolCallStarted{"search", "1", {}}, ToolCallStarted{"search", "2", {}},
        ToolResult{"search", true, "two", {}}, ToolResult{"search", false, "one", {}}},
       {with_items(assistant(""), {ToolCallItem{"search", "1", ToolCallResult{"one", false}, {}},
                                   ToolCallItem{"search", "2", ToolCallResult{"two", true}, {}}})}},
      {"a result of a sub-agent does not close the main reply's call",
       {},
       {ToolCallStarted{"search", "q", {}}, ToolResult{"search", true, "o", 2u}},
       {with_items(assistant(""), {ToolCallItem{"search", "q", std::nullopt, {}},
                                   ToolCallItem{"search", "", ToolCallResult{"o", true}, 2u}})}},
      {"sub-agent text creates its item; its status keeps an empty task and takes a new one",
       {},
       {Token{"x", 4u}, Token{"y", 4u}, SubAgent{4, "running", ""}, SubAgent{4, "done", "index"}},
       {with_items(assistant(""), {SubAgentItem{4, "done", "index", "xy"}})}},
      {"a sub-agent status without an item adds one with empty text",
       {},
       {SubAgent{1, "started", "plan"}},
       {with_items(assistant(""), {SubAgentItem{1, "started", "plan", ""}})}},
      {"two approvals with the same id are two items",
       {},
       {ApprovalRequired{"a", "shell", "s"}, ApprovalRequired{"a", "shell", "s"}},
       {with_items(assistant(""),
                   {ApprovalItem{"a", "shell", "s"}, ApprovalItem{"a", "shell", "s"}})}},
      {"runner status and title changes leave an empty list empty",
       {},
       {RunnerStatus{false}, TitleUpdated{"t"}},
       {}},
      {"completion keeps its decision and use case",
       {},
       {Done{5, 6, "r", "reroute", "dlp:mask:email"}},
       [] {
         // done() sets just the id, so the other two fields are filled in here, inside a lambda
         // called on the spot to stay within the table.
         auto t = done(assistant(""), "r");
         t.decision = "reroute";
         t.use_case = "dlp:mask:email";
         return std::vector<ChatTurn>{t};
       }()},
  };
  for (const auto& c : cases) {
    // A copy, because apply_event changes the list in place and the table is const.
    auto turns = c.start;
    for (const auto& e : c.events) apply_event(turns, e);
    EXPECT_EQ(turns, c.expected) << c.name;
  }
}

TEST(ChatTurnModel, TheReactiveListAppliesTheSameSequencesAndClearsStreamingOnDoneAndErrorOnly) {
  const std::vector<std::vector<ChatEvent>> sequences = {
      {Token{"a", {}}, ToolCallStarted{"t", "", {}}, ToolResult{"t", true, "o", {}},
       done_event("r"), Token{"b", {}}},
      {Token{"a", {}}, Error{"x", "y"}, SubAgent{2, "s", "t"}, ApprovalRequired{"i", "t", "s"}},
  };
  for (const auto& events : sequences) {
    // The plain vector is the reference: it gets the same events through apply_event, whose
    // results the test above pins down.
    std::vector<ChatTurn> plain{ChatTurn::user("q")};
    TurnsSignal turns{TurnList{}};
    append_turn(turns, ChatTurn::user("q"));
    reactive::Signal<bool> online(false);
    reactive::Signal<bool> streaming(true);
    for (const auto& e : events) {
      apply_event(plain, e);
      apply_incoming(turns, online, streaming, e);
      // Done and Error must clear the flag; any other event must leave it set. Setting it again
      // after an end lets the events that follow be checked too, such as the SubAgent after the
      // Error in the second sequence.
      const bool ends = std::holds_alternative<Done>(e) || std::holds_alternative<Error>(e);
      if (ends) {
        EXPECT_FALSE(streaming.peek());
        streaming.set(true);  // the composer sends again
      } else {
        EXPECT_TRUE(streaming.peek());
      }
    }
    EXPECT_EQ(turn_values(turns), plain);
  }
  // These two events add no turn: the runner status only switches online, and a title change
  // touches none of the three signals.
  TurnsSignal turns{TurnList{}};
  reactive::Signal<bool> online(false);
  reactive::Signal<bool> streaming(true);
  apply_incoming(turns, online, streaming, RunnerStatus{true});
  apply_incoming(turns, online, streaming, TitleUpdated{"x"});
  EXPECT_TRUE(online.peek());
  EXPECT_TRUE(streaming.peek());
  EXPECT_TRUE(turns.peek().empty());
}

TEST(ChatTurnModel, ATokenReplacesOnlyTheLastCellAndSharesEveryOtherTurn) {
  TurnsSignal turns{TurnList{}};
  reactive::Signal<bool> online(false);
  reactive::Signal<bool> streaming(true);
  append_turn(turns, ChatTurn::user("q"));
  apply_incoming(turns, online, streaming, Token{"a", {}});
  // Copies the list, but its cells are still the ones in the signal. The turn pointers are
  // therefore taken now, before the second token: reading before[1] afterwards would give the new
  // turn.
  const TurnList before = turns.peek();
  const TurnPtr first = before[0].peek();
  const TurnPtr live = before[1].peek();
  apply_incoming(turns, online, streaming, Token{"b", {}});
  EXPECT_EQ(turns.peek(), before) << "the list keeps its cells";
  EXPECT_EQ(turns.peek()[0].peek(), first) << "earlier turns are not copied";
  // The pointers differ because appending text puts a new turn object in the cell. The old object
  // still reads "a", so whoever holds it sees a stable value.
  EXPECT_NE(turns.peek()[1].peek(), live);
  EXPECT_EQ(live->text, "a") << "a turn once shared never changes";
  EXPECT_EQ(turns.peek()[1].peek()->text, "ab");
}

TEST(ChatTurnModel, AfterADropTheLiveTurnEndsAsConnectionLostAndLaterEventsStartANewTurn) {
  TurnsSignal turns{TurnList{}};
  reactive::Signal<bool> online(false);
  reactive::Signal<bool> streaming(true);
  append_turn(turns, ChatTurn::user("q"));
  apply_incoming(turns, online, streaming, Token{"par", {}});
  // Returns true only if a streaming turn was there to end. The second call finds the turn already
  // ended and must change nothing.
  EXPECT_TRUE(end_live_turn(turns));
  EXPECT_FALSE(end_live_turn(turns)) << "a turn is cut off once";
  // The cut turn no longer streams, so "new" must open another turn instead of making "parnew".
  apply_incoming(turns, online, streaming, Token{"new", {}});
  apply_incoming(turns, online, streaming, done_event("r2"));
  auto cut = assistant("par", false);
  // Only the message is set. Unlike failed(), a lost connection leaves the error code empty, and
  // the whole-turn comparison below checks that.
  cut.error = "connection lost";
  EXPECT_EQ(turn_values(turns),
            (std::vector<ChatTurn>{ChatTurn::user("q"), cut, done(assistant("new"), "r2")}));

  // Nothing live: nothing changes.
  EXPECT_FALSE(end_live_turn(turns));
  EXPECT_EQ(turns.peek().size(), 3u);
}

// Parses a literal into the value type that turn_from_message takes. Malformed text makes
// nlohmann::json::parse throw, which fails the test.
json::Value parse(const char* text) {
  return json::Value(nlohmann::json::parse(text));
}

TEST(ChatTurnModel, TurnsFromStoredMessages) {
  struct Message {
    const char* role;
    const char* content;
    TurnRole expected_role;
    const char* text;
  };
  // Roles match by exact case, and an unknown one falls back to User. In an array, the text
  // members of the objects are joined: "a" and "b" give "ab", while the image without text and the
  // bare string "c" add nothing. In an object, a text that is not a string is passed over for
  // output, and an output that is not a string is shown as its JSON, so null reads "null". Other
  // content gives empty text.
  const std::vector<Message> cases = {
      {"assistant", R"("plain")", TurnRole::Assistant, "plain"},
      {"Assistant", R"("x")", TurnRole::User, "x"},
      {"system", R"("s")", TurnRole::System, "s"},
      {"tool", R"("t")", TurnRole::Tool, "t"},
      {"other", R"("o")", TurnRole::User, "o"},
      {"user", R"([{"text":"a"},{"type":"image"},{"text":"b"},"c"])", TurnRole::User, "ab"},
      {"tool", R"({"output":{"k":1}})", TurnRole::Tool, R"({"k":1})"},
      {"tool", R"({"output":null})", TurnRole::Tool, "null"},
      {"tool", R"({"text":5,"output":"o"})", TurnRole::Tool, "o"},
      {"tool", R"({"other":1})", TurnRole::Tool, ""},
      {"assistant", "42", TurnRole::Assistant, ""},
      {"assistant", "null", TurnRole::Assistant, ""},
  };
  for (const auto& c : cases) {
    const auto turn = turn_from_message(c.role, parse(c.content));
    EXPECT_EQ(turn.role, c.expected_role) << c.role << " " << c.content;
    EXPECT_EQ(turn.text, c.text) << c.content;
    EXPECT_TRUE(turn.items.empty());
    EXPECT_FALSE(turn.streaming);
  }
  const auto turn = turn_from_message(
      "assistant", parse(R"({"text":"t","request_id":7,"decision":"reroute","use_case":"u"})"));
  // The id in the message is the number 7, not a string, so it is left out instead of converted.
  EXPECT_EQ(turn.request_id, std::nullopt);
  EXPECT_EQ(turn.decision, "reroute");
  EXPECT_EQ(turn.use_case, "u");
}

TEST(ChatTurnModel, HistoryReplacesTheScreenOnlyWhenNothingStreamsAndFillsCompletionDataPairwise) {
  // A finished reply as the screen has it after live events, with an id and a decision that the
  // stored replies below lack.
  auto answered = [](std::string text, std::string id) {
    auto t = done(assistant(std::move(text)), std::move(id));
    t.decision = "allow";
    return t;
  };
  auto stored = [](std::string text) { return assistant(std::move(text), false); };
  const auto u = ChatTurn::user("q");
  const std::vector<ChatTurn> screen{u, answered("a1", "r1"), u, answered("a2", "r2")};

  // Same length: ids and decisions filled in pairwise, text from the history.
  auto result = apply_history_turns(screen, {u, stored("A1"), u, stored("A2")});
  // Turns pair up by index: text comes from the history, while an id or decision missing there is
  // taken from the screen's turn at the same place.
  ASSERT_EQ(result.size(), 4u);
  EXPECT_EQ(result[1].text, "A1");
  EXPECT_EQ(result[1].request_id, "r1");
  EXPECT_EQ(result[1].decision, "allow");
  EXPECT_EQ(result[3].request_id, "r2");

  // Longer history: only the existing pairs are filled; its own ids are kept.
  auto own = stored("A1");
  // An id the history brings itself wins over the screen's "r1" at the same index.
  own.request_id = "mine";
  result = apply_history_turns(screen, {u, own, u, stored("A2"), u, stored("A3")});
  ASSERT_EQ(result.size(), 6u);
  EXPECT_EQ(result[1].request_id, "mine");
  EXPECT_EQ(result[3].request_id, "r2");
  // Index 5 lies past the four turns on screen, so there is nothing to fill it from.
  EXPECT_EQ(result[5].request_id, std::nullopt);

  // Shorter history, or a live turn on screen: the screen stays.
  EXPECT_EQ(apply_history_turns(screen, {u}), screen);
  // The history tried next has seven turns against five on screen, so it is the streaming turn
  // that blocks the replacement, not the length.
  auto live = screen;
  live.push_back(assistant("streaming"));
  EXPECT_EQ(apply_history_turns(live, {u, u, u, u, u, u, u}), live);
}

// The user's own turns that the loaded history does not hold yet (sent while it loaded, or never
// sent at all) stay after it, marks and all; a message the history already holds is not shown
// twice.
TEST(ChatTurnModel, AHistoryKeepsTheLocalTurnsItDoesNotHoldYet) {
  // Four turns ending in a reply, so a local turn kept after them lands at index 4.
  const std::vector<ChatTurn> history{ChatTurn::user("old question"), assistant("old answer", false),
                                      ChatTurn::user("older"), assistant("reply", false)};
  auto fresh = ChatTurn::user("just sent");
  auto result = apply_history_turns({fresh}, history);
  ASSERT_EQ(result.size(), 5u);
  EXPECT_EQ(result[0].text, "old question");
  EXPECT_EQ(result[4], fresh);

  auto unsent = ChatTurn::user("never left");
  // The mark carries the whole message along with a text. The turn must come through the merge
  // with both intact, which the whole-turn comparison checks.
  unsent.unsent = UnsentMessage{UserMessage{"never left", std::nullopt, "quick"}, "down"};
  result = apply_history_turns({unsent}, history);
  ASSERT_EQ(result.size(), 5u);
  EXPECT_EQ(result[4], unsent);

  // The history already holds the message: it is shown once, from the history.
  auto stored = history;
  // Now the history's last turn has the same words as the one on screen, and the result must be
  // the history alone, five turns and not six.
  stored.push_back(ChatTurn::user("just sent"));
  result = apply_history_turns({fresh}, stored);
  EXPECT_EQ(result, stored);

  // A message that was never sent is never taken for an earlier one with the same words.
  auto same_words = ChatTurn::user("older");
  same_words.unsent = UnsentMessage{UserMessage{"older", std::nullopt, "quick"}, "down"};
  auto ends_with_it = history;
  // Dropping the last reply leaves three turns ending in the user's "older", the same words as the
  // unsent turn. Without the mark this would count as already held; with it, the turn is added as
  // the fourth.
  ends_with_it.pop_back();
  result = apply_history_turns({same_words}, ends_with_it);
  ASSERT_EQ(result.size(), 4u);
  EXPECT_EQ(result[3], same_words);
}

// With distinct words per user turn: the screen matched against the history pairwise from its
// first turn, or as the history's last turns; only what the history does not hold stays after it.
TEST(ChatTurnModel, AHistoryHoldsTheScreenFromItsStartOrAtItsEndAndKeepsOnlyWhatItDoesNotHold) {
  // Unlike the helper of the same name in an earlier test, this one sets no decision, since only
  // texts and ids matter here.
  auto answered = [](std::string text, std::string id) {
    return done(assistant(std::move(text)), std::move(id));
  };
  auto stored = [](std::string text, std::optional<std::string> id = std::nullopt) {
    auto t = assistant(std::move(text), false);
    t.request_id = std::move(id);
    return t;
  };
  const auto q1 = ChatTurn::user("first question");
  const auto q2 = ChatTurn::user("second question");
  const auto q3 = ChatTurn::user("third question");

  // One more exchange in the history than on the screen: exactly the history, with the screen's
  // ids filled in pairwise where it has none.
  auto result = apply_history_turns({q1, answered("a1", "r1"), q2, answered("a2", "r2")},
                                    {q1, stored("A1"), q2, stored("A2"), q3, stored("A3")});
  // The four turns on screen match the first four of the history, so nothing is appended: six
  // turns, not ten.
  ASSERT_EQ(result.size(), 6u);
  EXPECT_EQ(result[0], q1);
  EXPECT_EQ(result[1].text, "A1");
  EXPECT_EQ(result[1].request_id, "r1");
  EXPECT_EQ(result[3].request_id, "r2");
  EXPECT_EQ(result[4], q3);
  EXPECT_EQ(result[5].request_id, std::nullopt);

  // A message just sent with the words of the history's last user message, its reply ended
  // before the history (read earlier) answered: the history does not hold it, it stays.
  const std::vector<ChatTurn> older{ChatTurn::user("hello"), stored("Hi there", "r0"),
                                    ChatTurn::user("thanks"), stored("Glad to help", "r1")};
  // The user's words equal those of the older history's last question, so the replies must decide.
  // Here the ids differ, "r2" against "r1", and both turns are kept after the four stored ones.
  const std::vector<ChatTurn> again{ChatTurn::user("thanks"), answered("You are welcome", "r2")};
  result = apply_history_turns(again, older);
  ASSERT_EQ(result.size(), 6u);
  EXPECT_EQ(result[4], again[0]);
  EXPECT_EQ(result[5], again[1]);
  auto without_ids = older;
  // With no stored id to compare, the reply texts decide: "Glad to help" is not "You are welcome",
  // so the result still has six turns.
  without_ids[3].request_id.reset();
  EXPECT_EQ(apply_history_turns(again, without_ids).size(), 6u) << "the replies' texts differ";

  // Read after both were stored: the history ends with them, they are shown once.
  auto newer = older;
  // "thanks" now occurs twice in the history. The screen must be matched with the last two turns,
  // where the id "r2" agrees as well, and not with the earlier pair.
  newer.push_back(ChatTurn::user("thanks"));
  newer.push_back(stored("You are welcome", "r2"));
  EXPECT_EQ(apply_history_turns(again, newer), newer);
}

// A message being sent, or marked not sent, stays on screen in its own cell, mark and all, after
// the history; a message the history holds is shown from the history.
TEST(ChatTurnModel, AHistoryKeepsTheCellsOfMessagesBeingSentOrNotSent) {
  TurnsSignal turns{TurnList{}};
  // append_turn returns the cell it added. The three cells are kept to check afterwards which of
  // them are still in the list.
  const TurnCell held = append_turn(turns, ChatTurn::user("stored already"));
  auto not_sent = ChatTurn::user("never left");
  not_sent.unsent = UnsentMessage{UserMessage{"never left", std::nullopt, "quick"}, "down"};
  const TurnCell marked = append_turn(turns, not_sent);
  const TurnCell sending = append_turn(turns, ChatTurn::user("on its way"));
  // The history ends with the first turn on screen, so that one is covered and the other two are
  // added after it: 3 + 2 = 5.
  apply_history(turns, {ChatTurn::user("old question"), assistant("old answer", false),
                        ChatTurn::user("stored already")});
  const TurnList& list = turns.peek();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[2].peek()->text, "stored already");
  // The text is the same but the cell is not, so this compares cells and not their contents.
  EXPECT_NE(list[2], held) << "shown from the history";
  // The same cells remain, in their order on screen, so a handle taken from append_turn before the
  // history loaded still refers to a turn that is shown.
  EXPECT_EQ(list[3], marked);
  EXPECT_EQ(list[3].peek()->unsent, not_sent.unsent);
  EXPECT_EQ(list[4], sending);
}

}  // namespace realtime_turns_test
}  // namespace tarno::ui::chat::realtime
