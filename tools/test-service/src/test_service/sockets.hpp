#pragma once

// The WebSocket endpoints of the local test service, on the same port as its HTTP API:
// - "/chat/runners/connect": the Station tunnel (protocol-2 envelopes or the older runner link;
//   the service does not interpret them). A test takes each connection with accept_next, reads
//   what the Station sent and scripts what the service sends. A frame over kMostTunnelFrameBytes
//   ends its connection as it arrives, never held whole; while kMostWaiting frames wait to be
//   taken, the next is not read (the Station waits, as TCP makes it).
// - "/chat/conversations/{id}/ws": the chat socket. The client must offer the sub-protocols
//   "tarno.session.v1" and the session token of a member whose conversation it is (401 for a
//   token of no member, 404 for a conversation that is not theirs, as the conversation calls
//   answer); the service selects "tarno.session.v1". Every "user_message" the client sends is
//   answered by the next scripted reply for that conversation (its frames sent as given) or,
//   with none scripted, by the chat model of chat_model.hpp: the message echoed back as
//   "token" events, one word each, then "done"; "/tool", "/approve", "/agents", "/error",
//   "/blocked", "/drop" and "/title" ask for those events. A reply's frames are made as they
//   are sent, and replies go out one after another in the order of their messages; while
//   kMostWaiting replies and frames wait to be sent, the next message is not read (the client
//   waits, as TCP makes it). The exchange is kept in the
//   conversation's history as chat_history.hpp says; any other frame is refused with an "error"
//   event, and one over kMostFrameBytes as it arrives, never held whole. A token admitted with
//   admit_token (tests of the link alone) opens any conversation, keeps nothing, and takes any
//   text as the message. With a runner status set, a chat socket is told at once whether its
//   member's runner is online ("runner_status"), and again whenever that changes.
// Any other path, and a refused token, get an HTTP error instead of the upgrade. A client's close
// frame is answered, and so is a frame that fails the connection (with the service's close frame:
// 1002, or 1007 for text that is not UTF-8); either way the connection is closed a second later
// if the client has not closed it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::test_service {

struct Conversation;

// What the chat sockets ask of the service's state; called on the service's thread.
struct ChatHooks {
  // 0 when the session `token` may open the conversation `id`; otherwise the HTTP status that
  // refuses the upgrade.
  std::function<unsigned(std::string_view token, std::string_view id)> admit;
  // Applies `change` to the conversation `id` and keeps it (saved, when the service has a state
  // file), as the conversation's latest change; false when the conversation is gone or the
  // change could not be saved.
  std::function<bool(std::string_view id, const std::function<void(Conversation&)>& change)> change;
};

inline constexpr std::string_view kTunnelPath = "/chat/runners/connect";
// The most a tunnel frame holds: the Station's own bound on its frames.
inline constexpr std::size_t kMostTunnelFrameBytes = 2 * 1024 * 1024;
inline constexpr std::string_view kChatProtocol = "tarno.session.v1";
// What waits on one connection before the service stops reading it: a tunnel's frames not yet
// taken, or a chat socket's replies and frames not yet sent.
inline constexpr std::size_t kMostWaiting = 4;

// Close codes the service ends a connection with.
inline constexpr std::uint16_t kNormalClosure = 1000;    // done with: a newer one took its place
inline constexpr std::uint16_t kGoingAway = 1001;        // the service stops
inline constexpr std::uint16_t kPolicyViolation = 1008;  // a refusal
inline constexpr std::uint16_t kTryAgainLater = 1013;    // no room for the connection now

// One accepted WebSocket connection, seen from a test. Thread-safe.
class SocketPeer {
 public:
  std::string path() const;
  std::vector<std::string> offered_subprotocols() const;

  // The next frame the client sent that this call has not returned yet; none when nothing
  // arrives within `wait` (or the connection stopped being open first). Only a Station tunnel's
  // frames wait here, each until it is taken: a chat socket's are the service's own to answer.
  std::optional<std::string> next_frame(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // How many frames the client sent so far, on any path, dropped ones included.
  std::size_t frames_received() const;
  // True once the connection has ended (within `wait`).
  bool wait_ended(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // True once the connection was refused, or has ended: no frame of it comes any more.
  bool refused() const;
  // True until no frame of the client's comes any more: the connection was refused, the client's
  // close frame came, a frame of its failed the connection, or the connection ended.
  bool open() const;
  // The code of the client's close frame, once one arrived.
  std::optional<std::uint16_t> client_close_code() const;
  // The payload bytes of the frames the service has written so far (handed to the kernel;
  // the client may not have read them yet).
  std::size_t sent_bytes() const;

  // What the service sends, in the order asked.
  void send(std::string text);
  void send_binary(std::string bytes);
  void send_oversized(std::size_t bytes);  // one text frame of that many bytes
  void send_malformed();                   // a text frame that is not JSON
  void pause(std::chrono::milliseconds duration);
  void close(std::uint16_t code, std::string reason = {});
  // Ends a connection the service refused: a close frame (`code`) with the reason after what is
  // already queued, no more of a reply, what the client sent and sends meanwhile dropped, the
  // connection cut if the client has not answered within two seconds. Only the first refusal
  // counts.
  void refuse(std::string_view reason, std::uint16_t code = kPolicyViolation);
  void drop();   // the TCP connection ends without a close frame
  void stall();  // from now on the service neither reads nor sends; the connection stays open
  // From now on the service reads nothing more (past a message already coming in) and still
  // sends what it is asked: a peer that stops reading, with a small fixed receive buffer.
  void stop_reading();

  struct Impl;
  explicit SocketPeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  friend class Sockets;
  std::shared_ptr<Impl> impl_;
};

class Sockets {
 public:
  explicit Sockets(ChatHooks hooks);
  ~Sockets();
  Sockets(const Sockets&) = delete;
  Sockets& operator=(const Sockets&) = delete;

  // The next accepted connection not yet taken, on any WebSocket path but a member's chat (the
  // service answers that itself) and a tunnel given to take_tunnels; none within `wait`.
  std::shared_ptr<SocketPeer> accept_next(
      std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Every connection still open (or stalled, or no longer read).
  std::vector<std::shared_ptr<SocketPeer>> peers() const;
  // Ends every connection, as refuse does with "going away", each cut after `grace` at most;
  // returns once they have all ended, or after `grace` and a little more.
  void stop(std::chrono::milliseconds grace);
  // How long a refused client has to answer the close frame (two seconds unless set).
  void set_refusal_grace(std::chrono::milliseconds grace);

  // Chat sockets with this token open on any conversation id and keep nothing.
  void admit_token(std::string token);
  // The next message on the conversation's socket is answered with these frames.
  void script_chat_reply(std::string conversation_id, std::vector<std::string> frames);
  // Pause between the frames of a chat reply.
  void set_chat_token_delay(std::chrono::milliseconds delay);
  // From now on each new Station tunnel goes to `take` (called on the service's thread, so it
  // must not block) instead of to accept_next; an empty one hands them to accept_next again.
  void take_tunnels(std::function<void(std::shared_ptr<SocketPeer>)> take);

  // Whether the runner of the member a chat session token belongs to is online (called on the
  // service's thread; it must not block). Each chat socket is told when it opens.
  void set_runner_online(std::function<bool(std::string_view token)> online);
  // Tells each open chat socket whose runner went online or offline since it was last told.
  void runner_status_changed();
  // One text frame to every open chat socket of the conversation.
  void send_to_conversation(std::string_view conversation_id, std::string text);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::test_service
