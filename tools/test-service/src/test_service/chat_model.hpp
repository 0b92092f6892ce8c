#pragma once

// The local service's chat model: how the chat socket answers one message of the client.
//
// The message is a "user_message" frame (any other text is taken whole as the content). The
// reply echoes the content token by token ("token" events, one word with its trailing blanks
// each) and ends with "done". A content that starts with one of these words asks for a scripted
// reply instead, so that the app's handling of each event can be tried by hand:
//   /tool      a tool call, its result, then the echo
//   /approve   an approval request, then the echo
//   /agents    two sub-agents working with text of their own, then the echo
//   /error     a few tokens, then an "error" event instead of "done"
//   /blocked   an "error" with the code "residency_blocked"
//   /drop      a few tokens, then the connection ends without a close frame
//   /title     a "title_updated" event before the echo

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::test_service {

// One reply, made a frame at a time as it is sent: a long echo holds its text and how far it
// has got, never all its frames at once.
class ChatReply {
 public:
  ChatReply() = default;
  // These frames as they are (a reply a test scripted).
  explicit ChatReply(std::vector<std::string> frames);

  // The next frame; none once the reply has no more.
  std::optional<std::string> next();
  // How many frames next() has made.
  std::int64_t made() const { return made_; }
  bool drop = false;  // end the connection after the last frame

 private:
  friend ChatReply chat_reply(std::string_view frame, const std::string& request_id);

  std::deque<std::string> head_;  // before the echo
  std::string echo_;              // "token" events, one word with its trailing blanks each
  std::size_t echo_at_ = 0;       // where the next token starts
  bool echoing_ = false;          // echo_ has a token left (an empty text has one, empty)
  std::deque<std::string> tail_;  // after the echo
  // Once the rest is made, "done" with these counts and id.
  bool done_ = false;
  std::int64_t input_tokens_ = 0;
  std::string request_id_;
  std::int64_t made_ = 0;  // frames made so far
};

ChatReply chat_reply(std::string_view frame, const std::string& request_id);

}  // namespace tarno::test_service
