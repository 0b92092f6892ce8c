/*
 * Checks reading of conversations, messages, documents and chat settings, then the helpers that
 * pull text out of a message's free-form content. Table rows pin the outcome of each JSON text;
 * the tests after them check defaults, equality and the rules for choosing which part of the
 * content counts as text.
 */
#include "api/records/conversation.hpp"

#include <gtest/gtest.h>

#include "api/records/message_content.hpp"
#include "api_read_cases.hpp"

namespace conversation_test {

using namespace tarno::api;
namespace json = tarno::json;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;

constexpr auto kConversation = read_outcome<ConversationView>;
constexpr auto kConversations = read_list_outcome<ConversationView>;
constexpr auto kMessage = read_outcome<ChatMessageView>;
constexpr auto kDoc = read_outcome<ChatDocView>;
constexpr auto kSettings = read_outcome<ChatSettingsView>;

// These fragments omit the braces and the members the rows vary, such as `updated_at`, `bytes` and
// `shell_allowlist`, so a row can add, spoil or repeat them.
#define CONVERSATION R"("id":"c","title":"t","model":"m","status":"ready")"
#define DOC R"("id":"d","name":"n","status":"s","created_at":"c")"
#define SETTINGS \
  R"("enabled":true,"shell_mode":"ask","fs_write_mode":"ask","ingest_screening":false)"

// A list fails as a whole on a bad element: the second conversation has only `id`, so `title` is
// reported. The five-element array reports 6 because slot 5 (`writable`) has a default and slot 6
// does not. `bytes` is signed, so -1 reads, while 9223372036854775808 is one past the largest i64.
// A null `default_model` is accepted, but a null `model_allowlist` is not, although that key may
// be absent.
API_READ_CASES(
    ConversationRead,
    ReadCase{kConversation, "{" CONVERSATION R"(,"visibility":"private","updated_at":"u"})", "ok"},
    ReadCase{kConversation, "{" CONVERSATION R"(,"visibility":"private"})",
             "missing field `updated_at`"},
    ReadCase{kConversation, "{" CONVERSATION R"(,"visibility":null,"updated_at":"u"})",
             "invalid type: null, expected a string"},
    ReadCase{kConversation,
             "{" CONVERSATION R"(,"visibility":"p","updated_at":"u","extra":{"a":[1,2]}})", "ok"},
    ReadCase{kConversation, R"(["c","t","m","ready","private",true,"u"])", "ok"},
    ReadCase{kConversation, R"(["c","t","m","ready","private"])",
             "invalid length 6, expected struct ConversationView with 7 elements"},
    ReadCase{kConversations, "[]", "ok"},
    ReadCase{kConversations, "[{" CONVERSATION R"(,"visibility":"p","updated_at":"u"},{"id":"x"}])",
             "missing field `title`"},
    ReadCase{kMessage, R"({"id":"m","role":"user","content":null,"created_at":"c"})", "ok"},
    ReadCase{kMessage, R"({"id":"m","role":"user","created_at":"c"})", "missing field `content`"},
    ReadCase{kDoc, "{" DOC R"(,"bytes":-1})", "ok"},
    ReadCase{kDoc, "{" DOC R"(,"bytes":9.5})", "invalid type: floating point `9.5`, expected i64"},
    ReadCase{kDoc, "{" DOC R"(,"bytes":1e3})",
             "invalid type: floating point `1000.0`, expected i64"},
    ReadCase{kDoc, "{" DOC R"(,"bytes":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
    ReadCase{kDoc, "{" DOC R"(,"bytes":1,"bytes":1})", "duplicate field `bytes`"},
    ReadCase{kSettings, "{" SETTINGS R"(,"shell_allowlist":[]})", "ok"},
    ReadCase{kSettings, "{" SETTINGS R"(,"shell_allowlist":[],"default_model":null})", "ok"},
    ReadCase{kSettings, "{" SETTINGS R"(,"shell_allowlist":null})",
             "invalid type: null, expected a sequence"},
    ReadCase{kSettings, "{" SETTINGS R"(,"shell_allowlist":["a",1]})",
             "invalid type: integer `1`, expected a string"},
    ReadCase{kSettings, "{" SETTINGS R"(,"shell_allowlist":[],"model_allowlist":null})",
             "invalid type: null, expected a sequence"});

TEST(Conversation, DefaultsAndEquality) {
  const auto c =
      read<ConversationView>("{" CONVERSATION R"(,"visibility":"private","updated_at":"u"})");
  EXPECT_FALSE(c.writable);
  auto other = c;
  EXPECT_EQ(other, c);
  other.writable = true;
  EXPECT_NE(other, c);

  const auto s = read<ChatSettingsView>("{" SETTINGS R"(,"shell_allowlist":["ls"]})");
  EXPECT_TRUE(s.model_allowlist.empty());
  EXPECT_FALSE(s.default_model.has_value());
  // An explicit null `default_model` must give a record equal to the one read without the key.
  EXPECT_EQ(
      read<ChatSettingsView>("{" SETTINGS R"(,"shell_allowlist":["ls"],"default_model":null})"), s);
  EXPECT_EQ(read<ChatDocView>("{" DOC R"(,"bytes":-1})").bytes, -1);
}

// A string is its own text. An array joins the string `text` members of its objects, so the bare
// "a" and the numeric `text` are passed over and "bc" remains. An object gives `text` if that is a
// string, otherwise `output`, written as compact JSON when it is not a string: a `text` of 5 falls
// through to `{"x":1}`. Null, numbers and objects with neither member give an empty string.
TEST(MessageContent, TextOfATurn) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("hello")", "hello"},
      {R"(["a",{"text":"b"},{"text":1},{"text":"c"}])", "bc"},
      {R"({"text":"t","output":"o"})", "t"},
      {R"({"text":5,"output":{"x":1}})", R"({"x":1})"},
      {R"({"output":"done","decision":"d"})", "done"},
      {R"({"output":[1,2.5]})", "[1,2.5]"},
      {R"({"other":"x"})", ""},
      {"null", ""},
      {"42", ""},
  };
  for (const auto& [content, text] : cases)
    EXPECT_EQ(content_text(json::parse(content).value()), text) << content;
}

// Only a string member of an object counts. The number 7 is not converted, and an array holding
// the word "decision" has no such member; both give nullopt, just like an absent key.
TEST(MessageContent, StringMembersOfAnObject) {
  const auto content = json::parse(R"({"output":"done","decision":"d","request_id":7})").value();
  EXPECT_EQ(content_string_member(content, "decision"), "d");
  EXPECT_EQ(content_string_member(content, "request_id"), std::nullopt);
  EXPECT_EQ(content_string_member(content, "use_case"), std::nullopt);
  EXPECT_EQ(content_string_member(json::parse(R"(["decision"])").value(), "decision"),
            std::nullopt);
}

}  // namespace conversation_test

#undef CONVERSATION
#undef DOC
#undef SETTINGS
