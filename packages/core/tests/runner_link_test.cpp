/*
 * Pins the JSON of the runner link as exact text. Messages going up are only written: a table
 * pairs RunnerUpMsg values with the text json::to_text must give. Messages going down are only
 * read: json::from_text either yields a RunnerDownMsg equal to the expected one or fails with one
 * exact error message. The last test reads a policy from an already parsed json::Value instead of
 * from text.
 */
#include "core/station_link/runner_link.hpp"

#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

constexpr const char* kRunnerId = "0b5f2a6e-6c1d-4f5e-9a53-2f1c1d1e0a01";

TEST(RunnerLink, UpMessagesWriteTypeFirstAndEveryMember) {
  const auto id = Uuid::from_str(kRunnerId).value();
  // Members come out in a fixed order with `type` first, and an empty optional is written as null,
  // not left out. The free-form output is different: its keys are sorted, so {"b":1,"a":[2.0]}
  // comes back as {"a":[2.0],"b":1}, with 2.0 keeping its decimal part.
  const std::pair<RunnerUpMsg, std::string> cases[] = {
      {RunnerHello{1, std::nullopt, "rt", "0.1.0", "linux"},
       R"({"type":"hello","protocol":1,"install_token":null,"runner_token":"rt","version":"0.1.0","platform":"linux"})"},
      {RunnerHeartbeat{"0.1.0"}, R"({"type":"heartbeat","version":"0.1.0"})"},
      {RunnerToolResult{id, true, json::parse(R"({"b":1,"a":[2.0]})").value()},
       std::string(R"({"type":"tool_result","id":")") + kRunnerId +
           R"(","ok":true,"output":{"a":[2.0],"b":1}})"},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(json::to_text(message).value(), text);
}

TEST(RunnerLink, DownMessages) {
  const auto id = Uuid::from_str(kRunnerId).value();
  // A null `args` counts as present and reads as an empty json::Value. Leaving the key out is an
  // error, as the last refused case shows.
  const std::string call =
      std::string(R"({"id":")") + kRunnerId + R"(","tool":"shell.exec","args":null})";
  // A message may be an object, with its keys in either order and unknown ones such as `id`
  // skipped, or a two-element array of type and data. A policy needs only `shell_mode`: an absent
  // allowlist becomes empty and an absent write mode becomes "ask_once". Mode strings are not
  // checked against a list, so "weird" is kept.
  const std::pair<std::string, RunnerDownMsg> ok[] = {
      {R"({"data":{"reason":"nope"},"id":7,"type":"denied"})", RunnerDenied{"nope"}},
      {R"(["denied",{"reason":"nope"}])", RunnerDenied{"nope"}},
      {R"({"type":"policy","data":{"shell_mode":"ask"}})", RunnerPolicy{"ask", {}, "ask_once"}},
      {R"({"type":"policy","data":["allowlist"]})", RunnerPolicy{"allowlist", {}, "ask_once"}},
      {R"({"type":"policy","data":["allowlist",["ls"],"weird"]})",
       RunnerPolicy{"allowlist", {"ls"}, "weird"}},
      {R"({"type":"tool_call","data":)" + call + "}",
       RunnerToolCall{id, "shell.exec", json::Value(), std::nullopt}},
      {std::string(R"({"type":"hello_ok","data":{"runner_id":")") + kRunnerId + R"("}})",
       RunnerHelloOk{id}},
  };
  for (const auto& [text, expected] : ok) {
    auto read = json::from_text<RunnerDownMsg>(text);
    ASSERT_TRUE(read) << text << ": " << read.error().text();
    EXPECT_EQ(*read, expected) << text;
  }
  // Defaults stand in for absent members only, so an explicit null `fs_write_mode` is refused. As
  // an array, a policy takes one to three elements: none gives a length error and a fourth gives
  // trailing characters. RunnerRegistered has no array form, unlike RunnerPolicy.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"type":"ping","data":{}})",
       "unknown variant `ping`, expected one of `registered`, `hello_ok`, `denied`, `policy`, "
       "`tool_call`"},
      {R"({"type":"denied"})", "missing field `data`"},
      {R"({"data":{"reason":"x"}})", "missing field `type`"},
      {R"({"type":"denied","type":"denied","data":{"reason":"x"}})", "duplicate field `type`"},
      {R"(["denied"])", "invalid length 1, expected adjacently tagged enum RunnerDownMsg"},
      {R"(["denied",{"reason":"x"},1])", "trailing characters"},
      {R"("denied")",
       "invalid type: string \"denied\", expected adjacently tagged enum RunnerDownMsg"},
      {std::string(R"({"type":"registered","data":[")") + kRunnerId + R"(","t"]})",
       "invalid type: sequence, expected struct RunnerRegistered"},
      {R"({"type":"policy","data":{"shell_mode":"ask","fs_write_mode":null}})",
       "invalid type: null, expected a string"},
      {R"({"type":"policy","data":{"shell_allowlist":[],"fs_write_mode":"auto"}})",
       "missing field `shell_mode`"},
      {R"({"type":"policy","data":[]})",
       "invalid length 0, expected struct RunnerPolicy with 3 elements"},
      {R"({"type":"policy","data":["a",[],"b",4]})", "trailing characters"},
      {std::string(R"({"type":"tool_call","data":{"id":")") + kRunnerId +
           R"(","tool":"fs.write"}})",
       "missing field `args`"},
  };
  for (const auto& [text, message] : refused) {
    auto read = json::from_text<RunnerDownMsg>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

TEST(RunnerLink, PolicyFromAParsedValue) {
  // The keys stand in another order than the struct's members, so the match has to be made by
  // name.
  auto value = json::parse(
      R"({"fs_write_mode":"auto","shell_mode":"allowlist","shell_allowlist":["cargo test"]})");
  EXPECT_EQ(json::from_value<RunnerPolicy>(*value).value(),
            (RunnerPolicy{"allowlist", {"cargo test"}, "auto"}));
}

}  // namespace
}  // namespace tarno::core
