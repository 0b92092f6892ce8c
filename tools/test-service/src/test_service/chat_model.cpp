/*
 * Builds the reply to one chat message and hands it out a frame at a time. chat_reply picks a
 * script by the first word of the content and fills the parts of a ChatReply; next() then empties
 * them in a fixed order: head_, the echo, tail_ and last the "done" event. A script is thus a
 * choice of which parts to fill. The echo is cut into tokens only as they are asked for, with
 * echo_at_ marking the place reached.
 */
#include "test_service/chat_model.hpp"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "test_service/outside_json.hpp"

namespace tarno::test_service {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Ordered JSON writes the members in the order they are listed, so "type" comes first in the text.
std::string stream_event(OrderedJson body) {
  return body.dump();
}

std::string token(std::string_view text) {
  return stream_event({{"type", "token"}, {"text", text}});
}

// The user's text, from a user_message frame; any other frame is its own content.
std::string content_of(std::string_view frame) {
  const auto parsed = parse_outside(frame);
  // Each contains() guards the [] after it: on a const value, [] with a missing key is undefined.
  if (parsed.is_object() && parsed.contains("type") && parsed["type"] == "user_message" &&
      parsed.contains("content") && parsed["content"].is_string())
    return parsed["content"].get<std::string>();
  return std::string(frame);
}

// The word must be followed by a blank or by the end, so "/tool x" and "/tool" match but
// "/toolbox" does not and is echoed as plain text.
bool starts_with_word(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word &&
         (text.size() == word.size() || text[word.size()] == ' ');
}

std::string_view rest_after(std::string_view text, std::string_view word) {
  // Removing more than the text holds is undefined, hence the bound.
  text.remove_prefix(std::min(text.size(), word.size()));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Where the token that starts at `at` ends: leading blanks join the first word, and a word
// takes its trailing blanks ("hello  big world" -> "hello  ", "big ", "world").
std::size_t token_end(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  while (at < text.size() && text[at] != ' ') ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// An empty text is one empty token.
std::int64_t token_count(std::string_view text) {
  std::int64_t count = 0;
  // token_end moves at least one character forward while any are left, so the loop ends. "hello
  // big world" counts 3.
  for (std::size_t at = 0; at < text.size(); at = token_end(text, at)) ++count;
  return std::max<std::int64_t>(count, 1);
}

}  // namespace

// done_ and echoing_ keep their false defaults, so these frames go out with nothing added, not
// even a "done".
ChatReply::ChatReply(std::vector<std::string> frames)
    : head_(std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end())) {}

std::optional<std::string> ChatReply::next() {
  std::optional<std::string> frame;
  if (!head_.empty()) {
    frame = std::move(head_.front());
    head_.pop_front();
  } else if (echoing_) {
    // For an empty echo token_end returns 0: one empty token goes out, then echoing_ turns false.
    const auto end = token_end(echo_, echo_at_);
    frame = token(std::string_view(echo_).substr(echo_at_, end - echo_at_));
    echo_at_ = end;
    echoing_ = echo_at_ < echo_.size();
  } else if (!tail_.empty()) {
    frame = std::move(tail_.front());
    tail_.pop_front();
  } else if (std::exchange(done_, false)) {
    // made_ is raised only below, so "output_tokens" counts the frames before this one and not
    // "done" itself. "/tool cats" reports 3: two head frames and one token. The exchange clears
    // done_, so this frame is made once.
    frame = stream_event({{"type", "done"},
                          {"input_tokens", input_tokens_},
                          {"output_tokens", made_},
                          {"request_id", request_id_},
                          {"decision", "allow"}});
  }
  if (frame) ++made_;
  return frame;
}

ChatReply chat_reply(std::string_view frame, const std::string& request_id) {
  std::string content = content_of(frame);
  // A view into content, which must therefore stay unmoved for as long as text is read.
  const std::string_view text = content;
  ChatReply reply;
  reply.input_tokens_ = token_count(text);
  reply.request_id_ = request_id;
  // Copies the words, because the views passed in point into content, which ends with this call.
  const auto echo = [&reply](std::string_view words) {
    reply.echo_ = std::string(words);
    reply.echoing_ = true;
  };
  if (starts_with_word(text, "/tool")) {
    const auto query = rest_after(text, "/tool");
    // "args_preview" is a string that itself holds JSON, so the query is dumped on its own first
    // to get its quotes and escapes.
    reply.head_.push_back(
        stream_event({{"type", "tool_call_started"},
                      {"tool", "search"},
                      {"args_preview", "{\"query\":" + OrderedJson(query).dump() + "}"}}));
    reply.head_.push_back(stream_event({{"type", "tool_result"},
                                        {"tool", "search"},
                                        {"ok", true},
                                        {"output_preview", "3 documents found"}}));
    echo(query);
  } else if (starts_with_word(text, "/approve")) {
    reply.head_.push_back(stream_event({{"type", "approval_required"},
                                        {"approval_id", "approval-" + request_id},
                                        {"tool", "shell"},
                                        {"summary", "Run a command in the sandbox"}}));
    echo(rest_after(text, "/approve"));
  } else if (starts_with_word(text, "/agents")) {
    for (std::uint32_t sub : {1u, 2u})
      reply.head_.push_back(
          stream_event({{"type", "sub_agent"},
                        {"sub", sub},
                        {"status", "running"},
                        {"task", sub == 1 ? "Read the sources" : "Check the tests"}}));
    // Sub-agent 1's own text: its "sub" keeps follow() from adding it to the stored reply.
    reply.head_.push_back(stream_event({{"type", "token"}, {"text", "Sources read."}, {"sub", 1}}));
    reply.head_.push_back(
        stream_event({{"type", "sub_agent"}, {"sub", 1}, {"status", "done"}, {"task", ""}}));
    reply.head_.push_back(
        stream_event({{"type", "sub_agent"}, {"sub", 2}, {"status", "failed"}, {"task", ""}}));
    echo(rest_after(text, "/agents"));
  } else if (starts_with_word(text, "/error")) {
    // Three tokens go out, "This ", "reply " and "fails ", and then the error from tail_.
    // Returning early leaves done_ false, so no "done" follows the error.
    echo("This reply fails ");
    reply.tail_.push_back(stream_event({{"type", "error"},
                                        {"code", "model_unavailable"},
                                        {"message", "The model is not available right now."}}));
    return reply;
  } else if (starts_with_word(text, "/blocked")) {
    reply.head_.push_back(stream_event({{"type", "error"},
                                        {"code", "residency_blocked"},
                                        {"message", "blocked by the residency policy"}}));
    return reply;
  } else if (starts_with_word(text, "/drop")) {
    echo("The connection ends ");
    reply.drop = true;
    return reply;
  } else if (starts_with_word(text, "/title")) {
    reply.head_.push_back(
        stream_event({{"type", "title_updated"}, {"title", rest_after(text, "/title")}}));
    // With nothing after "/title", both the title and the echo are empty, and follow() ignores an
    // empty title.
    echo(rest_after(text, "/title"));
  } else {
    // The last use of content: text would dangle after the move, and nothing below reads it.
    reply.echo_ = std::move(content);  // a long message is held once
    reply.echoing_ = true;
  }
  reply.done_ = true;
  return reply;
}

}  // namespace tarno::test_service
