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

#include <string>
#include <string_view>
#include <vector>

namespace tarno::test_service {

struct ChatReply {
  std::vector<std::string> frames;  // text frames, in order
  bool drop = false;                // end the connection after the frames
};

// "hello  big world" -> "hello  ", "big ", "world"
std::vector<std::string> tokens_of(std::string_view text);

ChatReply chat_reply(std::string_view frame, const std::string& request_id);

}  // namespace tarno::test_service
