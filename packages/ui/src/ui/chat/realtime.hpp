#pragma once

// The realtime bridge of one open conversation. On its first render it starts the link: it
// fetches the realtime base address, waits for a session token, connects to
// "{base}/chat/conversations/{id}/ws" offering the sub-protocols "tarno.session.v1" and the
// token, then writes the messages handed to `ChatSender` and applies every event received to
// the conversation's turns. A lost connection ends a live reply as "connection lost", clears the
// streaming flag and reconnects 3 seconds later; a missing token is looked for every 2 seconds.
//
// A message that cannot be sent is never dropped silently, nor left waiting for ever: its user
// turn is marked unsent (it can be sent again with `ChatSender::retry`) and the streaming flag is
// cleared. That covers a failed write, every message handed over once the link has ended (no
// base address, an address that is not a URI), a message still waiting after three failed
// connect attempts, a written one whose connection goes before the reply's first event, and
// one that sees no event of its reply within a minute of being handed over or written (a late
// reply then takes the mark away again).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/realtime_messages.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat::realtime {

inline constexpr std::string_view kSessionProtocol = "tarno.session.v1";
inline constexpr std::int64_t kTokenWaitMs = 2000;
inline constexpr std::int64_t kRetryWaitMs = 3000;
// How long a message handed over may wait for the first event of its reply (through connecting
// and writing, then the service's answer) before it is marked not sent.
inline constexpr std::int64_t kReplyWaitMs = 60000;
// Failed connect attempts a waiting message sits through before it is marked not sent.
inline constexpr int kConnectAttemptsPerMessage = 3;

// "{base}/chat/conversations/{id}/ws", as they stand (a base ending in "/" gives "//chat").
std::string chat_socket_url(std::string_view base, std::string_view conversation_id);

class ChatLink;

// What the composer hands messages to; provided by the bridge to everything below it.
class ChatSender {
 public:
  ChatSender() = default;
  explicit ChatSender(std::shared_ptr<ChatLink> link) : link_(std::move(link)) {}
  // Queues the message; never waits. `turn`, the user's turn of this message, is marked unsent
  // when the message cannot be sent.
  void send(ChatClientMsg message, TurnCell turn = {}) const;
  // Hands an unsent turn's message over again: the mark goes, the streaming flag is set.
  void retry(const TurnCell& turn) const;
  bool operator==(const ChatSender&) const = default;

 private:
  std::shared_ptr<ChatLink> link_;
};

struct ChatRealtimeBridgeProps {
  std::string conversation_id;
  TurnsSignal turns;
  reactive::Signal<bool> runner_online;
  reactive::Signal<bool> streaming;
  reactive::Signal<std::string> title;
  reactive::Callback<std::string> on_title;
  reactive::Node children;
  bool operator==(const ChatRealtimeBridgeProps&) const = default;
};

// Uses the ChatLinkServices in context, else the live ones.
reactive::Node chat_realtime_bridge(reactive::Scope& cx, const ChatRealtimeBridgeProps& p);
inline reactive::Node ChatRealtimeBridge(ChatRealtimeBridgeProps props) {
  return reactive::component(chat_realtime_bridge, std::move(props));
}

}  // namespace tarno::ui::chat::realtime
