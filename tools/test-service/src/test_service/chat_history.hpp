#pragma once

// What the chat socket keeps of an exchange in its conversation's history, as the hosted service
// keeps it: the user's message when it arrives, and the reply as it was streamed. A reply that
// completed keeps its text, request id, decision and use case (the members the app's history
// loader reads); one that an "error" or a lost connection ended first keeps the text streamed
// so far, marked "cut_off" (with the "error" that ended it), or nothing when no text came. The
// first reply that completes in an untitled conversation names it after the message it answers.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/records/conversation.hpp"

namespace tarno::test_service {

struct Conversation;

// The longest frame a chat socket takes, in bytes: the message it holds is kept, and the whole
// state file is written on every change. A longer one is refused before it is read whole.
inline constexpr std::size_t kMostFrameBytes = 1 << 20;

// The "error" frame that refuses a frame over kMostFrameBytes.
std::string too_large_frame();

// The user's text from a "user_message" frame; otherwise the "error" frame that refuses it.
std::expected<std::string, std::string> read_user_message(std::string_view frame);

// An "error" event as the chat socket sends one.
std::string error_frame(std::string_view code, std::string_view message);

// A reply as it has been streamed so far.
struct StreamedReply {
  std::string text;  // the main reply's tokens; a sub-agent's are its own
  std::optional<std::string> request_id;
  std::optional<std::string> decision;
  std::optional<std::string> use_case;
  std::optional<nlohmann::json> error;  // {"code", "message"} of the "error" that ended it
  bool ended = false;                   // by "done" or "error"
};

// Follows one frame of a reply; the title of a "title_updated" frame, if it is one.
std::optional<std::string> follow(StreamedReply& reply, std::string_view frame);

api::ChatMessageView user_message(std::string text);
// The reply as a stored assistant message; none when it never completed and streamed no text.
std::optional<api::ChatMessageView> reply_message(const StreamedReply& reply);
// Names an untitled conversation after the message `after` (conversation_title.hpp), as a hosted
// service does once the first exchange completes; the title given, none when the conversation
// has one already or the message holds no text to name it by.
std::optional<std::string> name_untitled(Conversation& conversation, std::string_view after);
// Puts `message` right after the message `after` (a reply after its question, whatever came
// since), or last when that message is gone.
void add_after(Conversation& conversation, std::string_view after, api::ChatMessageView message);

}  // namespace tarno::test_service
