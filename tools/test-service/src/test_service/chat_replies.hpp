#pragma once

// A chat socket's side of its connection (socket_peer.hpp): each message is answered by a reply
// made a frame at a time as it goes out, its frames the token delay apart, one reply after
// another in the order of their messages; a socket that keeps its exchanges follows each frame
// into the conversation's history (chat_history.hpp) before it goes out. The socket is told the
// runner status of its member when it opens and whenever it changes. All on the service's
// thread.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_service/chat_history.hpp"
#include "test_service/socket_peer.hpp"

namespace tarno::test_service {

// A reply being streamed on a socket that keeps its exchanges.
struct KeptReply {
  std::string after;  // the id of the user's message it answers
  StreamedReply streamed;
  bool kept = false;
};

class ChatReplies {
 public:
  // `keeps`: the exchanges go into the conversation's history (a member's chat; a token a test
  // admitted keeps nothing).
  ChatReplies(SocketPeer::Impl& connection, std::string conversation, std::string token,
              bool keeps);

  const std::string& conversation() const { return conversation_; }

  // Answers the client's message: its reply queued after what waits, or the "error" frame that
  // refuses it.
  void answer(const std::string& message);
  // Answers a message over the bound with the "error" that refuses it.
  void refuse_too_large();
  // The next frame to send of the reply at the front of the connection's queue (which it leaves
  // there until the reply has no more), after its pause; none when there is nothing to send for
  // now: the reply is over (or the connection refused), or its frame was not claimed.
  boost::asio::awaitable<std::optional<std::string>> next_frame();
  // Sends "runner_status" when the runner's state differs from what this socket was last told.
  void tell_runner_status();
  // The connection ended: each reply keeps what was streamed of it, as cut off.
  void connection_ended();

 private:
  void queue(SocketPeer::Impl::Action action);
  bool change_conversation(const std::function<void(Conversation&)>& change);
  std::expected<std::shared_ptr<KeptReply>, std::string> keep_message(const std::string& frame);
  std::optional<std::string> heard(KeptReply& reply, std::string frame);
  bool keep_reply(KeptReply& reply);
  void tell_conversation(const std::string& frame);

  SocketPeer::Impl& connection_;
  std::string conversation_;
  std::string token_;  // the session's
  bool keeps_ = false;
  std::optional<bool> runner_told_;                  // the runner status last sent
  std::vector<std::shared_ptr<KeptReply>> replies_;  // not kept yet
};

}  // namespace tarno::test_service
