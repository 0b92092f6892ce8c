/*
 * Checks both directions of the JSON exchange with the page: batch_to_json turns a list of edits
 * into one array, and parse_page_message turns incoming text into a typed message or an error.
 * Whole batches are parsed again before they are compared, so key order and spacing do not matter
 * here. The last test joins parsing to deliver(), so that an event that arrives as text ends up in
 * a component's handler.
 */
#include "reactive/page_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using Json = nlohmann::json;

TEST(PageJson, BatchesSerialiseWithPoliciesNamespacesAndEmbeddedJson) {
  // The script argument is JSON text and is embedded as a value, not as a quoted string. The tree
  // takes a compact form: an element is an array of its tag, a flat list of attribute names and
  // values, and then its children, while a text node is a bare string. So the "br" becomes
  // ["br",[]], and only the first id, 7, is sent.
  const std::vector<Edit> batch{
      edit::CreateElement{5, "svg", Namespace::svg},
      edit::Listen{5, EventType::keydown, prevent::keys({"Enter"})},
      edit::SetProperty{6, "checked", true},
      edit::EvalScript{1, "return arg[0];", R"(["seal.json","{}"])"},
      edit::EndScript{1},
      edit::CreateTree{7, {false, "td", {{"align", "left"}, {"title", "t"}}, {{true, "a", {}, {}}, {false, "br", {}, {}}}}},
  };
  const auto text = batch_to_json(batch);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(Json::parse(*text), Json::parse(R"([
    {"op":"create_element","id":5,"tag":"svg","ns":"svg"},
    {"op":"listen","id":5,"event":"keydown","prevent":{"kind":"keys","keys":["Enter"]}},
    {"op":"set_property","id":6,"name":"checked","value":true},
    {"op":"eval_script","id":1,"script":"return arg[0];","arg":["seal.json","{}"]},
    {"op":"end_script","id":1},
    {"op":"create_tree","first":7,"tree":["td",["align","left","title","t"],"a",["br",[]]]}
  ])"));
}

TEST(PageJson, ScriptArgumentsThatAreNotJsonFail) {
  // Since the argument is embedded as JSON, text that does not parse has no valid place in the
  // batch, and the whole batch fails.
  const std::vector<Edit> batch{edit::EvalScript{1, "x", "{oops"}};
  EXPECT_FALSE(batch_to_json(batch).has_value());
}

TEST(PageJson, TextThatIsNotUtf8IsReplacedNotThrown) {
  // The byte 0xFF never occurs in UTF-8. It comes out as the replacement character U+FFFD, the
  // bytes EF BF BD, and the text around it is kept.
  const std::vector<Edit> batch{edit::CreateText{7, "report-\xff.txt"}};
  const auto text = batch_to_json(batch);
  ASSERT_TRUE(text);
  EXPECT_EQ(Json::parse(*text)[0]["text"], "report-\xEF\xBF\xBD.txt");
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
};

class PageMessages : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PageMessages, AcceptOnlyWellFormedMessages) {
  EXPECT_EQ(parse_page_message(GetParam().text).has_value(), GetParam().ok) << GetParam().text;
}

// An event name the library has no constant for may still pass if it is well formed; "on click"
// fails because of its space. A node id must not be negative.
INSTANTIATE_TEST_SUITE_P(
    PageJson, PageMessages,
    ::testing::Values(
        ParseCase{"click", R"({"type":"event","node":4,"event":"click","button":0,"meta":true})",
                  true},
        ParseCase{"any_event_by_name", R"({"type":"event","node":4,"event":"compositionend"})",
                  true},
        ParseCase{"malformed_event_name", R"({"type":"event","node":4,"event":"on click"})", false},
        ParseCase{"negative_node", R"({"type":"event","node":-1,"event":"click"})", false},
        ParseCase{"script_value", R"({"type":"script_message","script":2,"value":{"a":[1]}})",
                  true},
        ParseCase{"script_error", R"({"type":"script_done","script":2,"error":"boom"})", true},
        ParseCase{"no_type", R"({"node":4})", false}, ParseCase{"not_json", "{", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageJson, ParsedEventsReachTheirHandlers) {
  std::vector<Event> got;
  TestApp app(h("input").on_keydown([&](const Event& e) { got.push_back(e); }));
  // The id is given at mount, so the message has to be put together around the real one for
  // deliver() to find the input.
  const NodeId input = app.by_role("textbox")->id;
  const auto message = parse_page_message(R"({"type":"event","node":)" + std::to_string(input) +
                                          R"(,"event":"keydown","key":"k","ctrl":true})");
  ASSERT_TRUE(message);
  EXPECT_TRUE(deliver(app.root(), *message));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], keydown_event("k", Modifiers{.ctrl = true}));

  const auto done = parse_page_message(R"({"type":"script_done","script":9,"value":{"b":2}})");
  ASSERT_TRUE(done);
  // The script's value stays JSON text here and is not turned into a structure.
  EXPECT_EQ(std::get<ScriptDoneMessage>(*done).result, ScriptResult(R"({"b":2})"));
}

}  // namespace
}  // namespace tarno::reactive
