/*
 * Checks both directions of the chat's JSON frames: text turned into a typed ChatEvent by
 * read_chat_event, and a UserMessage turned into text by write_chat_client_msg. Reading runs over
 * two tables, one of frames that must equal a given event and one of frames that must give no
 * value at all. Generated frames then probe the nesting limit from both sides. Written frames are
 * compared as whole strings, so member order and escaping are fixed too.
 */
#include "ui/chat/realtime_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarno::ui::chat::realtime {
namespace realtime_messages_test {

struct Readable {
  const char* frame;
  ChatEvent expected;
};

TEST(ChatEventRead, ReadsEveryKindWhateverTheMemberOrderAndIgnoresForeignMembers) {
  const std::vector<Readable> cases = {
      {R"({"type":"token","text":"Hi"})", Token{"Hi", std::nullopt}},
      {R"({"type":"token","text":"Hi","sub":null})", Token{"Hi", std::nullopt}},
      {R"({"type":"token","text":"Hi","sub":3})", Token{"Hi", 3}},
      {R"({"text":"Hi","sub":3,"type":"token"})", Token{"Hi", 3}},
      {R"({"type":"token","t\u0065xt":"esc"})", Token{"esc", std::nullopt}},
      {R"({"type":"token","text":""})", Token{"", std::nullopt}},
      {R"({"type":"token","text":"x","sub":4294967295})", Token{"x", 4294967295u}},
      {R"({"type":"tool_call_started","tool":"search","args_preview":"q=1"})",
       ToolCallStarted{"search", "q=1", std::nullopt}},
      {R"({"type":"approval_required","approval_id":"a1","tool":"shell","summary":"rm"})",
       ApprovalRequired{"a1", "shell", "rm"}},
      {R"({"type":"tool_result","tool":"search","ok":false,"output_preview":"","sub":2})",
       ToolResult{"search", false, "", 2}},
      {R"({"type":"runner_status","online":true})", RunnerStatus{true}},
      {R"({"type":"sub_agent","sub":1,"status":"running","task":"index"})",
       SubAgent{1, "running", "index"}},
      {R"({"type":"done","input_tokens":-5,"output_tokens":7,"request_id":"r1"})",
       Done{-5, 7, "r1", std::nullopt, std::nullopt}},
      {R"({"type":"done","input_tokens":1,"output_tokens":2,"request_id":"r","decision":"reroute","use_case":null})",
       Done{1, 2, "r", "reroute", std::nullopt}},
      {R"({"type":"title_updated","title":"Plan","extra":{"a":[1,{"b":null}]},"extra":2})",
       TitleUpdated{"Plan"}},
      {R"({"type":"title_updated","title":"","text":5,"sub":-1})", TitleUpdated{""}},
      {R"({"type":"error","code":"x","message":"y"})", Error{"x", "y"}},
      {"{\"type\":\"runner_status\",\"online\":false}\n \t\r", RunnerStatus{false}},
  };
  for (const auto& c : cases) {
    auto event = read_chat_event(c.frame);
    // ASSERT leaves the test on a refused frame, before the dereference below. The streamed
    // error() is evaluated only on that failure, when there is an error to read.
    ASSERT_TRUE(event.has_value()) << c.frame << ": " << event.error();
    EXPECT_EQ(*event, c.expected) << c.frame;
  }
}

TEST(ChatEventRead, RefusesTheWholeFrameForEveryMalformedShape) {
  // 4294967296 is one past what 32 bits hold, and 9223372036854775808 is one past the signed
  // 64-bit maximum. 1.0 and 1e3 are whole numbers by value but are refused for their spelling.
  // Text after the closing brace is refused, while trailing whitespace passes in the table above.
  const std::vector<const char*> cases = {
      "",
      "not json",
      R"("token")",
      "42",
      "null",
      "true",
      R"({"text":"no tag"})",
      R"({"type":"Token","text":"a"})",
      R"({"type":"nothing","text":"a"})",
      R"({"type":7,"text":"a"})",
      R"({"type":"token","type":"token","text":"a"})",
      R"({"type":"token","text":"a","text":"b"})",
      R"({"type":"token"})",
      R"({"type":"token","text":null})",
      R"({"type":"token","text":1})",
      R"({"type":"token","text":"a","sub":-1})",
      R"({"type":"token","text":"a","sub":4294967296})",
      R"({"type":"token","text":"a","sub":1.0})",
      R"({"type":"token","text":"a","sub":1e3})",
      R"({"type":"sub_agent","status":"s","task":"t"})",
      R"({"type":"done","input_tokens":1,"output_tokens":2})",
      R"({"type":"done","input_tokens":9223372036854775808,"output_tokens":2,"request_id":"r"})",
      R"({"type":"tool_result","tool":"t","ok":"true","output_preview":""})",
      R"({"type":"runner_status","online":"true"})",
      R"({"type":"runner_status","online":true} x)",
      R"({"type":"runner_status","online":true}{})",
  };
  for (const char* frame : cases) EXPECT_FALSE(read_chat_event(frame).has_value()) << frame;

  // Nesting counts the frame's own object as the first level, skipped members included.
  const auto nested = [](int levels) {
    std::string inner = "1";
    // Starts at 1 because the frame's object is already one level: nested(3) gives x the value
    // [[1]], two arrays inside one object.
    for (int i = 1; i < levels; ++i) inner = "[" + inner + "]";
    return R"({"type":"title_updated","title":"t","x":)" + inner + "}";
  };
  EXPECT_TRUE(read_chat_event(nested(127)).has_value());
  EXPECT_FALSE(read_chat_event(nested(128)).has_value());
}

TEST(ChatClientMsgWrite, WritesTheTagFirstModelAsNullAndLeavesOutAnAbsentMode) {
  EXPECT_EQ(write_chat_client_msg(UserMessage{"hi", std::nullopt, "agent"}),
            R"({"type":"user_message","content":"hi","model":null,"mode":"agent"})");
  EXPECT_EQ(write_chat_client_msg(UserMessage{"a\"b\\\n\x01é", "m-1", std::nullopt}),
            "{\"type\":\"user_message\",\"content\":\"a\\\"b\\\\\\n\\u0001é\",\"model\":\"m-1\"}");
}

}  // namespace realtime_messages_test
}  // namespace tarno::ui::chat::realtime
