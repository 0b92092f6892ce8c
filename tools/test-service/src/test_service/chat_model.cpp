#include "test_service/chat_model.hpp"

#include <nlohmann/json.hpp>

#include "test_service/outside_json.hpp"

namespace tarno::test_service {

namespace {

using OrderedJson = nlohmann::ordered_json;

std::string stream_event(OrderedJson body) {
  return body.dump();
}

std::string token(std::string_view text) {
  return stream_event({{"type", "token"}, {"text", text}});
}

// The user's text, from a user_message frame; any other frame is its own content.
std::string content_of(std::string_view frame) {
  const auto parsed = parse_outside(frame);
  if (parsed.is_object() && parsed.contains("type") && parsed["type"] == "user_message" &&
      parsed.contains("content") && parsed["content"].is_string())
    return parsed["content"].get<std::string>();
  return std::string(frame);
}

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word &&
         (text.size() == word.size() || text[word.size()] == ' ');
}

std::string_view rest_after(std::string_view text, std::string_view word) {
  text.remove_prefix(std::min(text.size(), word.size()));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

void echo(ChatReply& reply, std::string_view text) {
  for (const auto& t : tokens_of(text)) reply.frames.push_back(token(t));
}

void done(ChatReply& reply, std::string_view content, const std::string& request_id) {
  reply.frames.push_back(
      stream_event({{"type", "done"},
                    {"input_tokens", static_cast<std::int64_t>(tokens_of(content).size())},
                    {"output_tokens", static_cast<std::int64_t>(reply.frames.size())},
                    {"request_id", request_id},
                    {"decision", "allow"}}));
}

}  // namespace

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] == ' ') ++j;  // leading blanks join the first word
    while (j < text.size() && text[j] != ' ') ++j;
    while (j < text.size() && text[j] == ' ') ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  if (out.empty()) out.emplace_back();
  return out;
}

ChatReply chat_reply(std::string_view frame, const std::string& request_id) {
  const std::string content = content_of(frame);
  const std::string_view text = content;
  ChatReply reply;
  if (starts_with_word(text, "/tool")) {
    const auto query = rest_after(text, "/tool");
    reply.frames.push_back(
        stream_event({{"type", "tool_call_started"},
                      {"tool", "search"},
                      {"args_preview", "{\"query\":" + OrderedJson(query).dump() + "}"}}));
    reply.frames.push_back(stream_event({{"type", "tool_result"},
                                         {"tool", "search"},
                                         {"ok", true},
                                         {"output_preview", "3 documents found"}}));
    echo(reply, query);
  } else if (starts_with_word(text, "/approve")) {
    reply.frames.push_back(stream_event({{"type", "approval_required"},
                                         {"approval_id", "approval-" + request_id},
                                         {"tool", "shell"},
                                         {"summary", "Run a command in the sandbox"}}));
    echo(reply, rest_after(text, "/approve"));
  } else if (starts_with_word(text, "/agents")) {
    for (std::uint32_t sub : {1u, 2u})
      reply.frames.push_back(
          stream_event({{"type", "sub_agent"},
                        {"sub", sub},
                        {"status", "running"},
                        {"task", sub == 1 ? "Read the sources" : "Check the tests"}}));
    reply.frames.push_back(
        stream_event({{"type", "token"}, {"text", "Sources read."}, {"sub", 1}}));
    reply.frames.push_back(
        stream_event({{"type", "sub_agent"}, {"sub", 1}, {"status", "done"}, {"task", ""}}));
    reply.frames.push_back(
        stream_event({{"type", "sub_agent"}, {"sub", 2}, {"status", "failed"}, {"task", ""}}));
    echo(reply, rest_after(text, "/agents"));
  } else if (starts_with_word(text, "/error")) {
    echo(reply, "This reply fails ");
    reply.frames.push_back(stream_event({{"type", "error"},
                                         {"code", "model_unavailable"},
                                         {"message", "The model is not available right now."}}));
    return reply;
  } else if (starts_with_word(text, "/blocked")) {
    reply.frames.push_back(stream_event({{"type", "error"},
                                         {"code", "residency_blocked"},
                                         {"message", "blocked by the residency policy"}}));
    return reply;
  } else if (starts_with_word(text, "/drop")) {
    echo(reply, "The connection ends ");
    reply.drop = true;
    return reply;
  } else if (starts_with_word(text, "/title")) {
    reply.frames.push_back(
        stream_event({{"type", "title_updated"}, {"title", rest_after(text, "/title")}}));
    echo(reply, rest_after(text, "/title"));
  } else {
    echo(reply, text);
  }
  done(reply, text, request_id);
  return reply;
}

}  // namespace tarno::test_service
