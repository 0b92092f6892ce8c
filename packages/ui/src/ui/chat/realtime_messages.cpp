/*
 * Converts the chat socket's messages between JSON text and C++ variants. Each message struct has
 * a field table that pairs JSON keys with members, and two tag lists name the variants'
 * alternatives. A received frame is parsed through a wrapper struct whose reader uses the tag to
 * choose the alternative, whose table then fills the members. Writing takes the same path
 * backwards.
 */
#include "ui/chat/realtime_messages.hpp"

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"
#include "json/write.hpp"

namespace tarno::ui::chat::realtime {

// The quoted names are the JSON keys: renaming a C++ member leaves the messages as they are, while
// changing a string changes what goes over the socket. An absent sub is left out when written, not
// sent as null.
constexpr auto kToken = json::record<Token>("Token", json::field("text", &Token::text),
                                            json::field("sub", &Token::sub, json::omit_if_none));
TARNO_JSON_RECORD(Token, kToken)

constexpr auto kToolCallStarted =
    json::record<ToolCallStarted>("ToolCallStarted", json::field("tool", &ToolCallStarted::tool),
                                  json::field("args_preview", &ToolCallStarted::args_preview),
                                  json::field("sub", &ToolCallStarted::sub, json::omit_if_none));
TARNO_JSON_RECORD(ToolCallStarted, kToolCallStarted)

constexpr auto kApprovalRequired = json::record<ApprovalRequired>(
    "ApprovalRequired", json::field("approval_id", &ApprovalRequired::approval_id),
    json::field("tool", &ApprovalRequired::tool),
    json::field("summary", &ApprovalRequired::summary));
TARNO_JSON_RECORD(ApprovalRequired, kApprovalRequired)

constexpr auto kToolResult = json::record<ToolResult>(
    "ToolResult", json::field("tool", &ToolResult::tool), json::field("ok", &ToolResult::ok),
    json::field("output_preview", &ToolResult::output_preview),
    json::field("sub", &ToolResult::sub, json::omit_if_none));
TARNO_JSON_RECORD(ToolResult, kToolResult)

constexpr auto kRunnerStatus =
    json::record<RunnerStatus>("RunnerStatus", json::field("online", &RunnerStatus::online));
TARNO_JSON_RECORD(RunnerStatus, kRunnerStatus)

constexpr auto kSubAgent = json::record<SubAgent>("SubAgent", json::field("sub", &SubAgent::sub),
                                                  json::field("status", &SubAgent::status),
                                                  json::field("task", &SubAgent::task));
TARNO_JSON_RECORD(SubAgent, kSubAgent)

constexpr auto kDone =
    json::record<Done>("Done", json::field("input_tokens", &Done::input_tokens),
                       json::field("output_tokens", &Done::output_tokens),
                       json::field("request_id", &Done::request_id),
                       json::field("decision", &Done::decision, json::omit_if_none),
                       json::field("use_case", &Done::use_case, json::omit_if_none));
TARNO_JSON_RECORD(Done, kDone)

constexpr auto kTitleUpdated =
    json::record<TitleUpdated>("TitleUpdated", json::field("title", &TitleUpdated::title));
TARNO_JSON_RECORD(TitleUpdated, kTitleUpdated)

constexpr auto kError = json::record<Error>("Error", json::field("code", &Error::code),
                                            json::field("message", &Error::message));
TARNO_JSON_RECORD(Error, kError)

constexpr auto kUserMessage =
    json::record<UserMessage>("UserMessage", json::field("content", &UserMessage::content),
                              json::field("model", &UserMessage::model),
                              json::field("mode", &UserMessage::mode, json::omit_if_none));
// model lacks omit_if_none, unlike mode, so without a value its key stays and holds null.
TARNO_JSON_RECORD(UserMessage, kUserMessage)

namespace {

// The names carry no types, so they pair with ChatEvent's alternatives by position. Keep both
// lists in the same order and add to both together: swapping "done" and "title_updated" here would
// read each with the other's fields.
const json::TaggedSpec<ChatEvent> kChatEvent{
    "ChatEvent",
    {"token", "tool_call_started", "approval_required", "tool_result", "runner_status", "sub_agent",
     "done", "title_updated", "error"}};

const json::TaggedSpec<ChatClientMsg> kChatClientMsg{"ChatClientMsg", {"user_message"}};

// ChatEvent is only an alias of a std::variant; this struct gives the JSON overloads below a
// distinct type to attach to, and adds no nesting to the JSON.
struct EventFrame {
  ChatEvent event;
};
bool read_json(json::Reader& reader, EventFrame& frame) {
  return json::read_internally_tagged(reader, frame.event, kChatEvent);
}
void write_json(json::Writer& writer, const EventFrame& frame) {
  json::write_internally_tagged(writer, frame.event, kChatEvent);
}

// Has a writer but no reader, as client messages are only sent from here.
struct ClientFrame {
  ChatClientMsg message;
};
void write_json(json::Writer& writer, const ClientFrame& frame) {
  json::write_internally_tagged(writer, frame.message, kChatClientMsg);
}

}  // namespace

// On failure the reader's error is flattened to its text, and no partly filled event gets out.
std::expected<ChatEvent, std::string> read_chat_event(std::string_view frame) {
  auto read = json::from_text<EventFrame>(frame);
  if (!read) return std::unexpected(read.error().text());
  return std::move(read->event);
}

// For content "hi", no model and mode "quick" the result is
// {"type":"user_message","content":"hi","model":null,"mode":"quick"}.
std::string write_chat_client_msg(const ChatClientMsg& message) {
  // Strings, optional strings and a variant of them: writing cannot fail.
  return json::to_text(ClientFrame{message}).value_or(std::string());
}

// A failed write would come back as an empty string, not as an error.
std::string write_chat_event(const ChatEvent& event) {
  return json::to_text(EventFrame{event}).value_or(std::string());
}

}  // namespace tarno::ui::chat::realtime
