/*
 * Turns the frames of a chat exchange into stored messages. read_user_message checks the client's
 * frame and user_message wraps its text; follow gathers the reply frame by frame into a
 * StreamedReply, from which reply_message makes the assistant's message for add_after to place.
 * The functions keep no state between calls: it is all in the StreamedReply and the Conversation
 * passed in. name_untitled finds the user's message by its id, so that message must already be in
 * the conversation.
 */
#include "test_service/chat_history.hpp"

#include <algorithm>

#include "json/value_tree.hpp"
#include "test_service/conversation_title.hpp"
#include "test_service/generated.hpp"
#include "test_service/outside_json.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {

namespace {

using Json = nlohmann::json;

// A member of another type reads as missing, so {"text": 5} gives none and callers need no type
// check of their own.
std::optional<std::string> string_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string error_frame(std::string_view code, std::string_view message) {
  return Json{{"type", "error"}, {"code", code}, {"message", message}}.dump();
}

std::string too_large_frame() {
  return error_frame("message_too_large",
                     "a message frame holds at most " + std::to_string(kMostFrameBytes) + " bytes");
}

std::expected<std::string, std::string> read_user_message(std::string_view frame) {
  const auto refused = [](std::string_view message) {
    return std::unexpected(error_frame("invalid_message", message));
  };
  const auto parsed = parse_outside(frame);
  // The object check must come first, since value() throws on anything else. A missing "type"
  // becomes null, which never equals the string, so it is refused too.
  if (!parsed.is_object() || parsed.value("type", Json()) != "user_message")
    return refused("the chat takes a \"user_message\" object");
  const auto content = string_member(parsed, "content");
  if (!content) return refused("a message has its text in \"content\"");
  if (content->empty()) return refused("a message needs some text");
  return *content;
}

std::optional<std::string> follow(StreamedReply& reply, std::string_view frame) {
  // The first "done" or "error" settles the reply; frames after it change nothing.
  if (reply.ended) return std::nullopt;
  // With exceptions off, a frame that does not parse comes back discarded, which the object check
  // then turns away.
  const auto event = Json::parse(frame, nullptr, false);
  if (!event.is_object()) return std::nullopt;
  const auto type = string_member(event, "type").value_or("");
  if (type == "token") {
    const auto sub = event.find("sub");
    // A token with a "sub" belongs to a sub-agent and stays out of the main text; a null "sub"
    // counts as none.
    if (sub == event.end() || sub->is_null())
      reply.text += string_member(event, "text").value_or("");
  } else if (type == "done") {
    reply.ended = true;
    reply.request_id = string_member(event, "request_id");
    reply.decision = string_member(event, "decision");
    reply.use_case = string_member(event, "use_case");
  } else if (type == "error") {
    reply.ended = true;
    reply.error = Json{{"code", string_member(event, "code").value_or("")},
                       {"message", string_member(event, "message").value_or("")}};
  } else if (type == "title_updated") {
    auto title = string_member(event, "title");
    if (title && !title->empty()) return title;
  }
  return std::nullopt;
}

api::ChatMessageView user_message(std::string text) {
  return api::ChatMessageView{random_uuid(), "user", json::Value(Json(std::move(text))),
                              now_text()};
}

std::optional<api::ChatMessageView> reply_message(const StreamedReply& reply) {
  Json content{{"text", reply.text}};
  // Only a "done" gets here. An "error" also sets ended, so the error has to be tested as well, or
  // a failed reply would be stored as complete.
  if (reply.ended && !reply.error) {
    content["request_id"] = reply.request_id.value_or("");
    if (reply.decision) content["decision"] = *reply.decision;
    if (reply.use_case) content["use_case"] = *reply.use_case;
  } else {
    if (reply.text.empty()) return std::nullopt;
    content["cut_off"] = true;
    if (reply.error) content["error"] = *reply.error;
  }
  return api::ChatMessageView{random_uuid(), "assistant", json::Value(std::move(content)),
                              now_text()};
}

std::optional<std::string> name_untitled(Conversation& conversation, std::string_view after) {
  if (!conversation.view.title.empty()) return std::nullopt;
  const auto asked = std::ranges::find(conversation.messages, after, &api::ChatMessageView::id);
  if (asked == conversation.messages.end() || !asked->content.tree().is_string())
    return std::nullopt;
  auto title = title_from(asked->content.tree().get_ref<const std::string&>());
  if (title.empty()) return std::nullopt;
  conversation.view.title = title;
  return title;
}

void add_after(Conversation& conversation, std::string_view after, api::ChatMessageView message) {
  auto& messages = conversation.messages;
  auto at = std::ranges::find(messages, after, &api::ChatMessageView::id);
  // The end is tested before adding one, because stepping past end() is undefined.
  messages.insert(at == messages.end() ? at : at + 1, std::move(message));
}

}  // namespace tarno::test_service
