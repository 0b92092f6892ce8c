// What the chat socket keeps: each exchange in the conversation's history, read back as the app's
// history loader reads it, across a restart from the state file; a reply cut off keeps the
// message and what was streamed; only the member's own conversation opens.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat_socket.hpp"
#include "client.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "test_service/state_file.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;
using testing::ChatSocket;
using testing::Client;
using testing::sign_in;
using testing::started;
using testing::TempFolder;
using ui::chat::realtime::turn_from_message;
using ui::chat::realtime::TurnRole;
using namespace std::chrono_literals;

std::vector<api::ChatMessageView> stored_history(Client& client, const std::string& token,
                                                 const std::string& id) {
  auto messages = client(api::chat_messages, token, id);
  EXPECT_TRUE(messages) << messages.error().display_text();
  return messages ? *messages : std::vector<api::ChatMessageView>{};
}

// The history once it holds `count` messages: the service hears of a socket the client closed
// in its own time. The wait is a guard against a hung test.
std::vector<api::ChatMessageView> stored_history_of(Client& client, const std::string& token,
                                                    const std::string& id, std::size_t count) {
  auto messages = stored_history(client, token, id);
  for (int i = 0; i < 1000 && messages.size() < count; ++i) {
    std::this_thread::sleep_for(10ms);
    messages = stored_history(client, token, id);
  }
  return messages;
}

std::string reply_end(const std::vector<Json>& frames) {
  return frames.empty() ? "nothing" : frames.back().value("type", "");
}

TEST(ChatHistory, AnExchangeIsKeptAndReadBackAfterARestart) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  std::string password;
  std::string id;
  std::vector<api::ChatMessageView> kept;
  {
    auto service = started({.state_file = file});
    password = service->demo_password();
    Client client(service->origin());
    const auto token = sign_in(client, kDemoEmail, password);
    const auto list = client(api::chat_list_conversations, token);
    ASSERT_TRUE(list && list->size() > 1);
    id = list->back().id;  // the last one: moving to the top shows
    const auto before = stored_history(client, token, id);

    struct Said {
      std::string content;
      std::string reply;  // the reply's text, as the transcript shows it
    };
    const std::vector<Said> said = {
        {"hello kept world", "hello kept world"},
        {"/tool docs", "docs"},
        {"/agents go", "go"},  // the sub-agents' own text is not the reply's
        {"/approve now", "now"},
        {"/title Trip plan", "Trip plan"},
    };
    std::vector<std::string> request_ids;
    ChatSocket chat(service->port(), id, token);
    for (const auto& s : said) {
      chat.say(s.content);
      const auto frames = chat.reply();
      ASSERT_EQ(reply_end(frames), "done") << s.content;
      request_ids.push_back(frames.back()["request_id"]);
    }

    const auto after = stored_history(client, token, id);
    ASSERT_EQ(after.size(), before.size() + 2 * said.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
        << "the stored history changed";
    std::set<std::string> ids;
    for (const auto& m : after) ids.insert(m.id);
    EXPECT_EQ(ids.size(), after.size()) << "two messages share an id";
    for (std::size_t i = 0; i < said.size(); ++i) {
      const auto& user = after[before.size() + 2 * i];
      const auto& reply = after[before.size() + 2 * i + 1];
      EXPECT_EQ(user.role, "user");
      EXPECT_EQ(reply.role, "assistant");
      EXPECT_FALSE(user.created_at.empty());
      EXPECT_FALSE(reply.created_at.empty());
      const auto asked = turn_from_message(user.role, user.content);
      EXPECT_EQ(asked.role, TurnRole::User);
      EXPECT_EQ(asked.text, said[i].content);
      const auto answered = turn_from_message(reply.role, reply.content);
      EXPECT_EQ(answered.role, TurnRole::Assistant);
      EXPECT_EQ(answered.text, said[i].reply) << said[i].content;
      EXPECT_EQ(answered.request_id, request_ids[i]) << said[i].content;
      EXPECT_EQ(answered.decision, "allow");
      EXPECT_EQ(answered.use_case, std::nullopt);
    }
    // Most recently changed first, with the title the reply gave it.
    const auto relisted = client(api::chat_list_conversations, token);
    ASSERT_TRUE(relisted);
    EXPECT_EQ(relisted->front().id, id);
    EXPECT_EQ(relisted->front().title, "Trip plan");
    kept = after;
  }

  auto service = started({.state_file = file});
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, password);
  EXPECT_EQ(stored_history(client, token, id), kept);
  const auto list = client(api::chat_list_conversations, token);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().id, id);
  EXPECT_EQ(list->front().title, "Trip plan");
}

TEST(ChatHistory, AReplyCutOffKeepsTheMessageAndWhatWasStreamedMarkedSo) {
  auto service = started();
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  struct Case {
    std::string content;
    bool client_leaves;  // the app closes the socket after the first word
    std::optional<std::string> streamed;
    std::optional<std::string> error_code;
  };
  const std::vector<Case> cases = {
      {"/drop", false, "The connection ends ", std::nullopt},
      {"/error", false, "This reply fails ", "model_unavailable"},
      {"/blocked", false, std::nullopt, std::nullopt},  // nothing streamed: the message alone
      {"left behind mid reply", true, "left ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto created =
        client(api::chat_create_conversation, token, std::string("mistral/mistral-small-latest"));
    ASSERT_TRUE(created) << created.error().display_text();
    // The next word waits long after the first, so the app leaves in the middle.
    service->sockets().set_chat_token_delay(c.client_leaves ? std::chrono::milliseconds(1h) : 0ms);
    {
      ChatSocket chat(service->port(), created->id, token);
      chat.say(c.content);
      if (c.client_leaves) {
        ASSERT_TRUE(chat.next_of("token")) << c.content;
      } else {
        chat.reply();
      }
    }
    const std::size_t count = c.streamed ? 2 : 1;
    const auto messages = stored_history_of(client, token, created->id, count);
    ASSERT_EQ(messages.size(), count) << c.content;
    EXPECT_EQ(messages[0].role, "user");
    EXPECT_EQ(messages[0].content.tree(), c.content);
    if (!c.streamed) continue;
    EXPECT_EQ(messages[1].role, "assistant");
    const auto& reply = messages[1].content.tree();
    EXPECT_EQ(turn_from_message(messages[1].role, messages[1].content).text, *c.streamed);
    EXPECT_EQ(reply.value("cut_off", false), true) << reply.dump();
    EXPECT_FALSE(reply.contains("request_id")) << "a reply that never completed: " << reply.dump();
    if (c.error_code) {
      EXPECT_EQ(reply.value(Json::json_pointer("/error/code"), ""), *c.error_code);
    }
  }
}

// The first exchange that completes names an untitled conversation after the message it
// answered, as a hosted service does, and the chat hears the title after that "done": New Chat
// then takes it for a conversation in use. A failed reply, a title the reply gave and later
// exchanges leave it be.
TEST(ChatHistory, TheFirstCompletedExchangeTitlesAnUntitledConversation) {
  auto service = started();
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  struct Case {
    std::vector<std::string> said;
    std::size_t titled_by;  // the message whose exchange names it
    std::string title;
  };
  const std::string long_message =
      "Compare the three offers for the office move and tell me which one fits a team of twelve";
  const std::vector<Case> cases = {
      {{"Plan a weekend in Lisbon", "And one in Porto"}, 0, "Plan a weekend in Lisbon"},
      {{"/error", "/blocked", "Then a reply", "more"}, 2, "Then a reply"},
      {{"/title Trip", "next"}, 0, "Trip"},
      {{long_message, "more"}, 0, "Compare the three offers for the office move and tell me\u2026"},
      // Another client may send what the app's composer would have trimmed.
      {{"\n\n   Hello there\nsecond line", "more"}, 0, "Hello there"},
  };
  for (const auto& c : cases) {
    const auto created =
        client(api::chat_create_conversation, token, std::string("mistral/mistral-small-latest"));
    ASSERT_TRUE(created) << created.error().display_text();
    ChatSocket chat(service->port(), created->id, token);
    std::vector<std::string> heard;  // the titles, in the order the chat heard them
    for (std::size_t i = 0; i < c.said.size(); ++i) {
      // A title that follows a "done" comes before the next reply's frames.
      chat.say(c.said[i]);
      for (const auto& frame : chat.reply())
        if (frame.value("type", "") == "title_updated") heard.push_back(frame["title"]);
      const auto list = client(api::chat_list_conversations, token);
      ASSERT_TRUE(list);
      const auto listed = std::ranges::find(*list, created->id, &api::ConversationView::id);
      ASSERT_NE(listed, list->end());
      EXPECT_EQ(listed->title, i < c.titled_by ? "" : c.title) << c.said[i];
    }
    EXPECT_EQ(heard, std::vector<std::string>{c.title}) << c.said.front();
  }
}

// Writes that would grow a file past `bytes` fail as on a full disk, for the object's life
// (SIGXFSZ, which they raise as well, is ignored meanwhile).
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &handler_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::sigaction(SIGXFSZ, &handler_, nullptr);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit before_{};
  struct sigaction handler_ {};
};

// The state file's disk fills up between the user's message and the reply: the reply ends with
// the error of a reply that was not kept instead of "done", and neither the history nor the file
// holds it or a title for it. With room again, the socket answers as before.
TEST(ChatHistory, AReplyTheStateFileCannotTakeEndsInAnErrorAndNothingClaimsIt) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  auto service = started({.state_file = file});
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  const auto created =
      client(api::chat_create_conversation, token, std::string("mistral/mistral-small-latest"));
  ASSERT_TRUE(created) << created.error().display_text();
  ChatSocket chat(service->port(), created->id, token);

  // The message fits on the disk; the reply, which holds its text again, does not.
  std::string message;
  while (message.size() < 64 * 1024) message += std::string(63, 'w') + " ";
  message.pop_back();
  std::vector<Json> frames;
  {
    FullDisk full(std::filesystem::file_size(file) + message.size() * 3 / 2);
    chat.say(message);
    frames = chat.reply();
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(reply_end(frames), "error") << frames.back().dump();
  EXPECT_EQ(frames.back().value("code", ""), "unavailable") << frames.back().dump();

  const auto messages = stored_history(client, token, created->id);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, "user");
  const auto stored = load_state(file);
  ASSERT_TRUE(stored && *stored) << (stored ? "no state file" : stored.error());
  const auto kept = std::ranges::find(stored->value().conversations, created->id,
                                      [](const Conversation& c) { return c.view.id; });
  ASSERT_NE(kept, stored->value().conversations.end());
  EXPECT_EQ(kept->messages, messages);
  EXPECT_EQ(kept->view.title, "");

  chat.say("room again");
  const auto after = chat.reply();
  EXPECT_EQ(reply_end(after), "done");
  EXPECT_EQ(stored_history(client, token, created->id).size(), 3u);
}

TEST(ChatHistory, OnlyTheMembersOwnConversationOpensAChatSocket) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  const auto list = client(api::chat_list_conversations, demo);
  ASSERT_TRUE(list && !list->empty());
  const auto own = list->front().id;
  struct Case {
    const char* what;
    std::string conversation;
    std::string token;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"the member's own", own, demo, 101},
      {"another member's", own, locked, 404},
      {"an unknown conversation", "7f0e9a55-0000-4000-8000-000000000000", demo, 404},
      {"an unknown session", own, "tok-unknown", 401},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChatSocket::upgrade_status(service->port(), c.conversation, c.token), c.status)
        << c.what;
}

TEST(ChatHistory, RequestIdsAreUniqueInAConversationWhicheverSocketAsks) {
  auto service = started();
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  const auto list = client(api::chat_list_conversations, token);
  ASSERT_TRUE(list && !list->empty());
  const auto id = list->front().id;
  ChatSocket first(service->port(), id, token);
  ChatSocket second(service->port(), id, token);
  first.say("one");
  const auto one = first.reply();
  second.say("two");
  const auto two = second.reply();
  ASSERT_EQ(reply_end(one), "done");
  ASSERT_EQ(reply_end(two), "done");
  EXPECT_NE(one.back()["request_id"], two.back()["request_id"]);

  const auto messages = stored_history(client, token, id);
  ASSERT_GE(messages.size(), 4u);
  const auto& reply_one = messages[messages.size() - 3];
  const auto& reply_two = messages[messages.size() - 1];
  EXPECT_EQ(turn_from_message(reply_one.role, reply_one.content).request_id,
            one.back()["request_id"].get<std::string>());
  EXPECT_EQ(turn_from_message(reply_two.role, reply_two.content).request_id,
            two.back()["request_id"].get<std::string>());
}

TEST(ChatHistory, AMalformedOrOversizedMessageIsRefusedAndNothingKeptIsLost) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  auto service = started({.state_file = file});
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  const auto list = client(api::chat_list_conversations, token);
  ASSERT_TRUE(list && !list->empty());
  const auto id = list->front().id;
  ChatSocket chat(service->port(), id, token);
  chat.say("kept before");
  ASSERT_EQ(reply_end(chat.reply()), "done");
  const auto before = stored_history(client, token, id);

  struct Case {
    const char* what;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {"not JSON", R"({"type":"user_message",)"},
      {"plain text", "hello"},
      {"not a message", R"({"type":"done","request_id":"r"})"},
      {"content that is not text", R"({"type":"user_message","content":5})"},
      {"no content", R"({"type":"user_message"})"},
      {"empty content", R"({"type":"user_message","content":""})"},
      {"two MiB of content",
       Json{{"type", "user_message"}, {"content", std::string(2 << 20, 'x')}}.dump()},
      // Copying or comparing such a value recurses once per level.
      {"a type nested 100,000 deep",
       R"({"type":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
  };
  for (const auto& c : cases) {
    chat.send(c.frame);
    const auto frames = chat.reply();
    ASSERT_EQ(frames.size(), 1u) << c.what << ": answered with more than a refusal";
    EXPECT_EQ(frames[0].value("type", ""), "error") << c.what;
    EXPECT_FALSE(frames[0].value("message", "").empty()) << c.what;
  }
  EXPECT_EQ(stored_history(client, token, id), before);
  const auto stored = load_state(file);
  ASSERT_TRUE(stored && *stored) << (stored ? "no state file" : stored.error());
  const auto kept = std::ranges::find(stored->value().conversations, id,
                                      [](const Conversation& c) { return c.view.id; });
  ASSERT_NE(kept, stored->value().conversations.end());
  EXPECT_EQ(kept->messages, before);

  // The socket still takes a message.
  chat.say("kept after");
  EXPECT_EQ(reply_end(chat.reply()), "done");
}

}  // namespace
}  // namespace tarno::test_service
