// A conversation keeps what was said in it, in the real window against the local service: a
// message sent and its streamed reply are drawn again after another conversation was opened and
// this one opened once more (build/screenshots/chat-history-reopened.png); a conversation named
// after its first exchange is not the one New Chat opens.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window.hpp"
#include "desktop/platform/main_loop.hpp"
#include "page_script.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {
namespace chat_history_window_test {

using json = nlohmann::json;

class ChatHistoryWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    open_app(app_window_config());
  }

  // The texts of the transcript's turns of one side, in order.
  json turns(const std::string& side) {
    return eval("return [...document.querySelectorAll('.chat-turn." + side +
                " .chat-msg')].map(e => e.textContent.trim());");
  }
  // Opens the conversation titled `title` from the list, and waits for its history.
  void open(const std::string& title) {
    ASSERT_EQ(eval("const row = [...document.querySelectorAll('.chat-list .chat-conv')]"
                   "  .find(r => r.querySelector('.chat-conv-t').textContent === arg);"
                   "if (!row) return false; row.click(); return true;",
                   json(title).dump()),
              true)
        << "no conversation " << title << " in the list";
    ASSERT_TRUE(
        wait_for("document.querySelector('.chat-conv.active .chat-conv-t').textContent"
                 " === " +
                 json(title).dump() + " && document.querySelectorAll('.chat-turn').length > 0"))
        << title << " did not open with its history";
  }
  // Sends `message` from the composer and waits until its reply completed.
  void send(const std::string& message) {
    const auto replies_before = turns("assistant").size();
    eval(
        "const i = document.querySelector('#chat-input'); i.value = arg;"
        "i.dispatchEvent(new Event('input', {bubbles: true})); return null;",
        json(message).dump());
    ASSERT_TRUE(
        wait_for("document.querySelector('#chat-input').value === " + json(message).dump()));
    eval("document.querySelector('.chat-send').click(); return null;");
    ASSERT_TRUE(
        wait_for("document.querySelector('.chat-transcript').getAttribute('aria-busy')"
                 " === 'false' && document.querySelectorAll('.chat-turn.assistant').length"
                 " > " +
                 std::to_string(replies_before)))
        << "the reply never completed";
  }
  // The titles of the Chat group's rows, in order, and the open row's.
  json rows() {
    return eval(
        "return [...document.querySelectorAll('.chat-list .chat-conv')]"
        "  .filter(r => !r.querySelector('.conv-type.task'))"
        "  .map(r => r.querySelector('.chat-conv-t').textContent);");
  }
  json active_row() {
    return eval(
        "const t = document.querySelector('.chat-conv.active .chat-conv-t');"
        "return t ? t.textContent : null;");
  }
};

TEST_F(ChatHistoryWindowTest, ASentMessageAndItsReplyAreDrawnAgainWhenTheConversationReopens) {
  submit_demo_sign_in();
  ASSERT_TRUE(
      wait_for("!!document.querySelector('#chat-input')"
               " && document.querySelectorAll('.chat-list .chat-conv').length > 1"))
      << "the chat shell did not open";
  // A conversation with a stored history, and another one to go to.
  const std::string here = "Draft the onboarding email";
  const std::string there = "Where do the models run?";
  open(here);
  const auto users_before = turns("user").size();
  const auto replies_before = turns("assistant").size();

  const std::string message = "Add a line about the parking, word by word";
  send(message);
  if (HasFatalFailure()) return;
  ASSERT_EQ(turns("assistant").back(), message);

  open(there);
  EXPECT_EQ(turns("user").back(), "Which of our models keep data inside the EU?");
  open(here);
  const bool drawn = wait_for("document.querySelectorAll('.chat-turn.user').length === " +
                              std::to_string(users_before + 1));
  const auto png = save_screenshot(*window_, "chat-history-reopened.png", limit);
  ASSERT_TRUE(png) << png.error();
  EXPECT_GT(measure_ink(*png).value_or(Ink{}).share_unlike_corner, 0.005) << *png;
  ASSERT_TRUE(drawn) << "the exchange is gone; the turns read " << turns("user").dump();
  EXPECT_EQ(turns("user").back(), message);
  EXPECT_EQ(turns("assistant").size(), replies_before + 1);
  EXPECT_EQ(turns("assistant").back(), message);
}

// A process of its own, as the app's root is (one service origin per process).
class NewChatWindowTest : public ChatHistoryWindowTest {};

// Signed in, the index page starts a conversation; after its first exchange the service names it
// after the message, so New Chat opens an empty conversation instead of that one
// (build/screenshots/new-chat-after-exchange.png).
TEST_F(NewChatWindowTest, AfterAnExchangeItOpensAnEmptyConversation) {
  const auto conversations = [&] { return service_->state().conversations.size(); };
  const auto seeded = conversations();
  submit_demo_sign_in();
  ASSERT_TRUE(
      wait_for("!!document.querySelector('#chat-input')"
               " && document.querySelector('.chat-conv.active .chat-conv-t')"
               "      ?.textContent === 'New chat'"))
      << "the index page opened no new conversation";
  ASSERT_EQ(conversations(), seeded + 1);

  const std::string message = "Plan a weekend in Lisbon";
  send(message);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(
      wait_for("document.querySelector('.chat-conv.active .chat-conv-t').textContent"
               " === " +
               json(message).dump()))
      << "the conversation was not named after its message; the open row reads "
      << active_row().dump();

  eval("document.querySelector('.chat-new-btn.pri').click(); return null;");
  const bool opened = wait_for(
      "document.querySelector('.chat-conv.active .chat-conv-t')?.textContent === 'New chat'"
      " && document.querySelector('.chat-topbar-h')?.textContent === 'New chat'"
      // Its history read and its composer shown.
      " && !document.querySelector('.chat-main .chat-loading')"
      " && !!document.querySelector('#chat-input')");
  const auto png = save_screenshot(*window_, "new-chat-after-exchange.png", limit);
  ASSERT_TRUE(png) << png.error();
  ASSERT_TRUE(opened) << "New Chat opened " << active_row().dump() << "; the rows read "
                      << rows().dump();
  EXPECT_EQ(conversations(), seeded + 2);
  EXPECT_EQ(turns("user"), json::array()) << "New Chat opened a conversation in use";
  EXPECT_EQ(turns("assistant"), json::array());
  // The first conversation stays in the list under its name, the new one above it.
  const json listed = rows();
  ASSERT_TRUE(listed.is_array() && listed.size() >= 2) << listed.dump();
  EXPECT_EQ(listed[0], "New chat") << listed.dump();
  EXPECT_EQ(listed[1], message) << listed.dump();
}

}  // namespace chat_history_window_test
}  // namespace tarno::desktop::platform
