#pragma once

// The chat socket's messages: what the service sends (`ChatEvent`, one JSON object per text
// frame, tagged by "type") and what the client sends (`ChatClientMsg`).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/fwd.hpp"

namespace tarno::ui::chat::realtime {

struct Token {
  std::string text;
  std::optional<std::uint32_t> sub;  // the sub-agent; none for the main reply
  bool operator==(const Token&) const = default;
};
struct ToolCallStarted {
  std::string tool;
  std::string args_preview;
  std::optional<std::uint32_t> sub;
  bool operator==(const ToolCallStarted&) const = default;
};
struct ApprovalRequired {
  std::string approval_id;
  std::string tool;
  std::string summary;
  bool operator==(const ApprovalRequired&) const = default;
};
struct ToolResult {
  std::string tool;
  bool ok = false;
  std::string output_preview;
  std::optional<std::uint32_t> sub;
  bool operator==(const ToolResult&) const = default;
};
struct RunnerStatus {
  bool online = false;
  bool operator==(const RunnerStatus&) const = default;
};
struct SubAgent {
  std::uint32_t sub = 0;
  std::string status;
  std::string task;
  bool operator==(const SubAgent&) const = default;
};
struct Done {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::string request_id;
  std::optional<std::string> decision;
  std::optional<std::string> use_case;
  bool operator==(const Done&) const = default;
};
struct TitleUpdated {
  std::string title;
  bool operator==(const TitleUpdated&) const = default;
};
struct Error {
  std::string code;
  std::string message;
  bool operator==(const Error&) const = default;
};

TARNO_JSON_DECLARE(Token);
TARNO_JSON_DECLARE(ToolCallStarted);
TARNO_JSON_DECLARE(ApprovalRequired);
TARNO_JSON_DECLARE(ToolResult);
TARNO_JSON_DECLARE(RunnerStatus);
TARNO_JSON_DECLARE(SubAgent);
TARNO_JSON_DECLARE(Done);
TARNO_JSON_DECLARE(TitleUpdated);
TARNO_JSON_DECLARE(Error);

using ChatEvent = std::variant<Token, ToolCallStarted, ApprovalRequired, ToolResult, RunnerStatus,
                               SubAgent, Done, TitleUpdated, Error>;

struct UserMessage {
  std::string content;
  std::optional<std::string> model;  // written as null when none
  std::optional<std::string> mode;   // "quick" or "agent"; left out when none
  bool operator==(const UserMessage&) const = default;
};
TARNO_JSON_DECLARE(UserMessage);

using ChatClientMsg = std::variant<UserMessage>;

// One received text frame; a frame that is not exactly one event fails whole (the message says
// why, for tests; the link drops such frames silently).
std::expected<ChatEvent, std::string> read_chat_event(std::string_view frame);

// Compact JSON, "type" first, then the members in declaration order.
std::string write_chat_client_msg(const ChatClientMsg& message);
// Events as the service writes them; the chat-events fuzz checks that reading undoes it.
std::string write_chat_event(const ChatEvent& event);

}  // namespace tarno::ui::chat::realtime
