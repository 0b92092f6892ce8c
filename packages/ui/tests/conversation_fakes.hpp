/*
 * Lets a test mount one conversation with no network, holding its service calls open until the
 * test answers them. conversation_host publishes the world's fakes as contexts and renders
 * ActiveConversation from the props and list signals, so setting either one draws the page again.
 * A successful rename travels back through the ChatListSync callback into the list and from there
 * into the props. The fakes' closures keep raw pointers, so a world must stay in place and outlive
 * the page mounted on it. Mount before using the link, whose helpers act on the latest connection
 * attempt.
 */
#pragma once

// The open conversation in a test: its service calls answered by hand, a
// chat link whose frames the test writes, a router, the language and a
// stand-in for the shell's list that ChatListSync renames.

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "passage_details_fakes.hpp"
#include "pending_call.hpp"
#include "reactive/reactive.hpp"
#include "reactive/router.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/composer/composer_calls.hpp"
#include "ui/chat/shell/active_conversation.hpp"
#include "ui/chat/shell/chat_list_sync.hpp"
#include "ui/chat/shell/conversation_calls.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::testing {

using Messages = api::CallResult<std::vector<api::ChatMessageView>>;
using Passages = api::CallResult<std::vector<api::PassageView>>;
using Nothing = api::CallResult<void>;

// Each call is logged before its pending result is returned, so a test sees the request while it
// is still unanswered. Messages and passages have their own queues and can be answered in either
// order.
struct FakeConversationCalls {
  Pending<Messages> messages;
  Pending<Passages> passages;
  // One queue serves all four because they share a result type. An answer does not name its call,
  // so the log is what tells which one was sent.
  Pending<Nothing> changes;  // rename, visibility, cleanup and delete, in call order
  std::vector<std::string> log;

  // The closures capture this fake, so it must not move or die while they are in use.
  chat::ConversationCalls calls() {
    return chat::ConversationCalls{
        .messages =
            [this](std::string id) {
              log.push_back("messages " + id);
              return messages.next();
            },
        .list_passages =
            [this](std::uint64_t limit) {
              log.push_back("passages " + std::to_string(limit));
              return passages.next();
            },
        .rename =
            [this](std::string id, std::string title) {
              // The brackets make leading and trailing blanks in the title visible.
              log.push_back("rename " + id + " [" + title + "]");
              return changes.next();
            },
        .set_visibility =
            [this](std::string id, std::string visibility) {
              log.push_back("visibility " + id + " " + visibility);
              return changes.next();
            },
        .cleanup =
            [this](std::string id) {
              log.push_back("cleanup " + id);
              return changes.next();
            },
        .remove =
            [this](std::string id) {
              // Logged as "delete", although the member is called remove.
              log.push_back("delete " + id);
              return changes.next();
            },
    };
  }
};

// Keeps the ids of what the link writes; nothing reaches a service.
struct NullSocket final : chat::realtime::ChatSocket {
  // In write order. fail_last_write() takes the newest id from here, so it needs an open() and at
  // least one write first.
  std::vector<std::uint64_t> writes;
  void write(std::uint64_t id, std::string) override { writes.push_back(id); }
  void drop() override {}
};

// The chat link: every attempt is kept; `open()` answers the last one.
struct FakeLink {
  // A reconnect adds an entry, and the helpers below use the newest one. They need at least one
  // attempt.
  std::vector<chat::realtime::ChatConnectRequest> attempts;
  chat::realtime::ChatLinkServices services() {
    chat::realtime::ChatLinkServices s;
    // Address and token are ready at once, so the link gets to connect without an answer from the
    // test.
    s.realtime_ws_url = [] {
      return reactive::ready_future(
          api::CallResult<std::string>(std::string("wss://chat.example")));
    };
    // Keeps the request with its callbacks instead of connecting. The link stays unopened until
    // the test calls open().
    s.connect = [this](chat::realtime::ChatConnectRequest r) { attempts.push_back(std::move(r)); };
    s.token = [] { return api::SecretText("tok"); };
    return s;
  }
  std::shared_ptr<NullSocket> socket;
  // Makes a fresh socket each time, so after a reconnect the writes start empty again.
  void open() {
    socket = std::make_shared<NullSocket>();
    attempts.back().opened(socket);
  }
  // Delivers the text as incoming on the newest attempt.
  void frame(std::string text) { attempts.back().text(std::move(text)); }
  // Reports the last write as failed.
  void fail_last_write() { attempts.back().written(socket->writes.back(), false); }
};

// Filled by position, so the order must follow the fields of ConversationView. The default model
// is the provider and name of the one model in base_props(), joined by a slash.
inline api::ConversationView conversation(std::string id, std::string title,
                                          std::string model = "mistral/mistral-small-latest") {
  return api::ConversationView{
      std::move(id), std::move(title),      std::move(model), "ready", "org",
      true,          "2026-12-01T10:00:00Z"};
}

inline api::ModelView chat_model(std::string provider, std::string name) {
  api::ModelView m;
  m.provider = std::move(provider);
  m.model = std::move(name);
  m.jurisdiction = "EU";
  m.connected = true;
  m.input_eur_per_mtok = 0.1;
  m.output_eur_per_mtok = 0.3;
  return m;
}

// The text is wrapped as a plain JSON string. The first field and the time are the same for every
// message, so tell messages apart by role and text.
inline api::ChatMessageView message(std::string role, std::string text) {
  return api::ChatMessageView{"m", std::move(role), json::Value(nlohmann::json(text)),
                              "2026-12-01T10:00:00Z"};
}

inline api::PassageView passage(std::string id, std::string conversation_id, std::string state) {
  api::PassageView p;
  p.id = std::move(id);
  p.conversation_id = std::move(conversation_id);
  p.state = std::move(state);
  return p;
}

// A server error with status 500. The conversation's notice shows this message after its own
// sentence, and an empty message is allowed.
inline api::ServiceCallError failure(std::string message) {
  return api::ServiceCallError::server(std::move(message), 500);
}

// The composer's loaders answered at once: Tasks on, no Skills, no
// recommendations.
inline chat::ComposerCalls ready_composer_calls() {
  using reactive::ready_future;
  // These closures capture nothing and their futures are already complete, so the composer never
  // waits on the test.
  return chat::ComposerCalls{
      .feature_flags =
          [] {
            return ready_future(api::CallResult<std::vector<api::FeatureFlagView>>(
                std::vector<api::FeatureFlagView>{{"passages", true, {}}}));
          },
      .selectable_skills =
          [] {
            return ready_future(api::CallResult<std::vector<api::SelectableSkillView>>(
                std::vector<api::SelectableSkillView>{}));
          },
      .recommendations =
          [](chat::RecommendationQuery) {
            return ready_future(api::CallResult<std::vector<api::ReliabilityRecommendationView>>(
                std::vector<api::ReliabilityRecommendationView>{}));
          },
      .passage_action =
          [](auto&&...) {
            // Accepts whatever arguments the call passes and succeeds with a default passage.
            return ready_future(api::CallResult<api::PassageView>(api::PassageView{}));
          },
  };
}

// Everything around one mounted ActiveConversation.
struct ConversationWorld {
  FakeConversationCalls service;
  FakePassageDetails details;  // the drawer's calls
  FakeLink link;
  // The patterns are the paths a test may move between; the last argument is where it starts.
  reactive::Router router{
      {"/chat/app", "/chat/app/conversations/:id", "/chat/app/passages/:id", "/console/policies"},
      "/chat/app/conversations/c1"};
  reactive::Signal<i18n::Lang> lang{i18n::Lang::En};
  // The shell's list; `props.conversation` is taken from it by id.
  reactive::Signal<std::vector<api::ConversationView>> list{
      std::vector<api::ConversationView>{conversation("c1", "Budget review")}};
  // Holds no conversation record: the host fills that in at each render.
  reactive::Signal<chat::ActiveConversationProps> props{base_props()};
  std::vector<std::pair<std::string, std::string>> synced;  // update_title calls

  // The id must match both the list's entry and the router's starting path. Without a match in the
  // list, the page is drawn with no record.
  static chat::ActiveConversationProps base_props() {
    chat::ActiveConversationProps p;
    p.conversation_id = "c1";
    p.models = {chat_model("mistral", "mistral-small-latest")};
    p.chat_enabled = true;
    p.tasks_available = true;
    return p;
  }
};

// Equality compares the pointer, not the world behind it. Changes inside the world reach the page
// through its signals, not through these props.
struct WorldProps {
  ConversationWorld* world;
  bool operator==(const WorldProps&) const = default;
};

inline reactive::Node conversation_host(reactive::Scope& cx, const WorldProps& p) {
  using namespace reactive;
  auto* w = p.world;
  provide_context(cx, w->service.calls());
  provide_context(cx, w->details.calls());
  provide_context(cx, ready_composer_calls());
  provide_context(cx, w->link.services());
  provide_context(cx, w->router);
  provide_context(cx, w->lang);
  // The call is recorded before the lookup, so a rename of an id the list lacks still appears in
  // synced while the list stays as it was.
  auto update = use_callback<std::string, std::string>(cx, [w](std::string id, std::string title) {
    w->synced.emplace_back(id, title);
    // Edits a copy and sets it whole, since it is set() that makes the host render again with the
    // new title.
    auto next = w->list.peek();
    auto entry = std::find_if(next.begin(), next.end(), [&](const auto& c) { return c.id == id; });
    if (entry == next.end()) return;
    entry->title = title;
    w->list.set(std::move(next));
  });
  provide_context(cx, chat::ChatListSync{update});
  // Reading both signals during the render subscribes the host to them.
  auto props = w->props.read();
  const auto& list = w->list.read();
  auto entry = std::find_if(list.begin(), list.end(),
                            [&](const auto& c) { return c.id == props.conversation_id; });
  // An id missing from the list gives nullopt, as after a test empties the list.
  props.conversation = entry == list.end() ? std::nullopt : std::optional(*entry);
  return chat::ActiveConversation(std::move(props));
}

}  // namespace tarno::ui::testing
