/*
 * Feeds message text to chat_reply and checks the frames that come out, without a socket. The
 * helpers drain a reply by calling next() until it gives nothing, then compare whole frames or
 * only their types. The drop flag is checked beside the frames, since a reply can end without a
 * "done" or "error". The last test starts a real service and checks the WebSocket base address it
 * hands to clients.
 */
#include "test_service/chat_model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client.hpp"
#include "test_service/service.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;

// Every frame of the reply, made one at a time as the socket makes them.
std::vector<std::string> frames_of(ChatReply reply) {
  // The reply is taken by value, so draining it uses up this copy and the caller's reply can still
  // be read afterwards.
  std::vector<std::string> frames;
  while (auto frame = reply.next()) frames.push_back(std::move(*frame));
  return frames;
}

std::vector<std::string> types_of(const ChatReply& reply) {
  std::vector<std::string> types;
  for (const auto& frame : frames_of(reply)) types.push_back(Json::parse(frame).at("type"));
  return types;
}

TEST(ChatModel, EchoesAUserMessageTokenByTokenThenCompletes) {
  const auto reply = chat_reply(
      R"({"type":"user_message","content":"hello big  world","model":null,"mode":"quick"})",
      "req-1");
  EXPECT_FALSE(reply.drop);
  const auto frames = frames_of(reply);
  // Three words make three tokens and one "done". Each token keeps the spaces after its word, so
  // "big  " carries both and the joined tokens give back the message exactly.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], R"({"type":"token","text":"hello "})");
  EXPECT_EQ(frames[1], R"({"type":"token","text":"big  "})");
  EXPECT_EQ(frames[2], R"({"type":"token","text":"world"})");
  const auto done = Json::parse(frames[3]);
  EXPECT_EQ(done.at("type"), "done");
  EXPECT_EQ(done.at("request_id"), "req-1");
  EXPECT_EQ(done.at("input_tokens"), 3);
  EXPECT_EQ(done.at("output_tokens"), 3);
  // Any other text is its own content; an empty one is one empty token.
  EXPECT_EQ(frames_of(chat_reply("plain words", "r"))[0], R"({"type":"token","text":"plain "})");
  EXPECT_EQ(frames_of(chat_reply(R"({"type":"user_message","content":""})", "r"))[0],
            R"({"type":"token","text":""})");
}

TEST(ChatModel, CommandsAskForEachKindOfEvent) {
  struct Case {
    const char* content;
    std::vector<std::string> types;
    bool drop;
  };
  // "/drop" is the one case with neither "done" nor "error": its three tokens are followed by
  // nothing, and the flag is set instead.
  const std::vector<Case> cases = {
      {"/tool docs", {"tool_call_started", "tool_result", "token", "done"}, false},
      {"/approve now", {"approval_required", "token", "done"}, false},
      {"/agents go",
       {"sub_agent", "sub_agent", "token", "sub_agent", "sub_agent", "token", "done"},
       false},
      {"/error", {"token", "token", "token", "error"}, false},
      {"/blocked", {"error"}, false},
      {"/drop", {"token", "token", "token"}, true},
      {"/title Plan", {"title_updated", "token", "done"}, false},
      {"/toolbox", {"token", "done"}, false},  // not a command: echoed
  };
  for (const auto& c : cases) {
    // Building the frame through the JSON library escapes the content as needed.
    const auto frame = Json{{"type", "user_message"}, {"content", c.content}}.dump();
    const auto reply = chat_reply(frame, "r");
    EXPECT_EQ(types_of(reply), c.types) << c.content;
    EXPECT_EQ(reply.drop, c.drop) << c.content;
  }
}

TEST(ChatModel, TheRealtimeAddressIsTheLoopbackBaseWithoutATrailingSlash) {
  auto service = Service::start();
  ASSERT_TRUE(service) << service.error();
  testing::Client client((*service)->origin());
  auto base = client(api::realtime_ws_url);
  ASSERT_TRUE(base) << base.error().display_text();
  EXPECT_EQ(*base, "ws://127.0.0.1:" + std::to_string((*service)->port()));
}

}  // namespace
}  // namespace tarno::test_service
