/*
 * Tests the provider that turns computer.click, computer.press and computer.fill into requests to
 * an accessibility helper, with FakeAccessibilityHelper in its place recording what arrives. A
 * call passes through argument and policy checks, a probe of the helper, a reservation of the
 * action, the action request and a check of the receipt, and the tests stop it at each of these
 * stages. A fault set with misbehave stays in force until the next misbehave call replaces it.
 * Because a reserved action is refused the second time, each independent call needs a new
 * control_context.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "accessibility_helper_fixture.hpp"
#include "chat_runner/providers/computer/computer_control_provider.hpp"
#include "chat_runner/providers/computer/computer_observe_provider.hpp"
#include "provider_test_support.hpp"
#include "x11_fixture.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::FakeAccessibilityHelper;

// Each call makes new passage and action ids, so two contexts are two separate actions even though
// their hash is the same. Reusing one context is how the replay test repeats an action.
ToolExecutionContext control_context() {
  return ToolExecutionContext{.passage_id = core::PassageId::new_v4(),
                              .action_id = core::ActionId::new_v4(),
                              .action_hash = core::ContentHash::digest("action")};
}

// Taking ProviderError by value lets the helpers below pass one of its alternatives directly. The
// text has the same form that testing::outcome gives for a failed call, so the two can be compared
// as strings.
std::string control_debug(ProviderError error) {
  return error.debug();
}
std::string invalid(std::string text) {
  return control_debug(ProviderError::InvalidArguments{std::move(text)});
}
std::string control_unavailable(std::string text) {
  return control_debug(ProviderError::Unavailable{std::move(text)});
}
std::string execution(std::string text) {
  return control_debug(ProviderError::Execution{std::move(text)});
}

// A piece of a JSON object without its braces, so that args can add further fields to the target.
constexpr const char* kTarget = R"("bundle_id":"org.tarno.TestWindow","window_title":"Notes")";

// Builds a full argument object around the approved target. args("") gives just the two target
// fields; args with "y":2 appends a comma and that field, so the caller passes no leading comma.
std::string args(const std::string& rest) {
  return "{" + std::string(kTarget) + (rest.empty() ? "" : "," + rest) + "}";
}

TEST(ComputerControl, ArgumentsAreCheckedFirstAndExactly) {
  FakeAccessibilityHelper helper;
  const ComputerControlProvider provider(helper.policy());
  // The limits are tested from just outside: x 16384 and a value of 8193 characters fail here,
  // while 16383 and 8192 pass in the next test. A missing, negative or fractional x gives one and
  // the same message. Key and button names are case-sensitive, so "enter" and "Left" are refused.
  // The five modifiers are each valid, so that row fails on their number alone. The last row has
  // valid arguments and fails on the application.
  const struct {
    const char* tool;
    std::string arguments;
    std::string error;
  } cases[] = {
      {"computer.scroll", args(""), control_debug(ProviderError::UnknownTool{"computer.scroll"})},
      {"computer.click", "[]", invalid("computer.click arguments must be an object")},
      {"computer.click", args(R"("x":1,"y":2,"display":1)"),
       invalid("computer.click contains unsupported field display")},
      {"computer.click", args(R"("y":2)"), invalid("computer.click requires integer 'x'")},
      {"computer.click", args(R"("x":-1,"y":2)"), invalid("computer.click requires integer 'x'")},
      {"computer.click", args(R"("x":2.5,"y":2)"), invalid("computer.click requires integer 'x'")},
      {"computer.click", args(R"("x":16384,"y":2)"),
       invalid("computer.click coordinates exceed the local window limit")},
      {"computer.click", args(R"("x":1,"y":2,"button":"middle")"),
       invalid("computer.click button must be left or right")},
      {"computer.click", args(R"("x":1,"y":2,"button":"Left")"),
       invalid("computer.click button must be left or right")},
      {"computer.press", args(""), invalid("computer.press requires 'key'")},
      {"computer.press", args(R"("key":"a")"), invalid("computer.press key is not allowed")},
      {"computer.press", args(R"("key":"enter")"), invalid("computer.press key is not allowed")},
      {"computer.press", args(R"("key":"F5")"), invalid("computer.press key is not allowed")},
      {"computer.press", args(R"("key":"Tab","modifiers":"shift")"),
       invalid("computer.press modifiers must be an array")},
      {"computer.press",
       args(R"("key":"Tab","modifiers":["shift","shift","shift","shift","shift"])"),
       invalid("computer.press has too many modifiers")},
      {"computer.press", args(R"("key":"Tab","modifiers":[1])"),
       invalid("computer.press modifier must be text")},
      {"computer.press", args(R"("key":"Tab","modifiers":["alt"])"),
       invalid("computer.press modifier is not allowed")},
      {"computer.fill", args(""), invalid("computer.fill requires 'value'")},
      {"computer.fill", args(R"("value":")" + std::string(8193, 'v') + "\""),
       invalid("computer.fill value exceeds its local limit")},
      {"computer.fill", args(R"("value":"a\u0000b")"),
       invalid("computer.fill value exceeds its local limit")},
      {"computer.fill", R"({"bundle_id":"org.other.App","window_title":"Notes","value":""})",
       control_unavailable("target application is not approved by this Chamber")},
  };
  // The arguments are cut to 120 characters in the failure message, which keeps the row with more
  // than 8192 characters readable.
  for (const auto& c : cases)
    EXPECT_EQ(testing::outcome(testing::execute(provider, c.tool, c.arguments, control_context())),
              c.error)
        << c.tool << " " << c.arguments.substr(0, 120);

  // The arguments are valid here, so the missing action hash is the one thing left to refuse.
  auto without_hash = control_context();
  without_hash.action_hash.reset();
  EXPECT_EQ(testing::outcome(
                testing::execute(provider, "computer.fill", args(R"("value":"x")"), without_hash)),
            control_unavailable("computer input requires an exact signed Station action hash"));
  // The hash is still missing, but the wrong type of value is reported, so arguments are checked
  // before the hash.
  EXPECT_EQ(testing::outcome(
                testing::execute(provider, "computer.fill", args(R"("value":1)"), without_hash)),
            invalid("computer.fill requires 'value'"));
  // Without a broker the error tells the user what to install. Arguments and context are valid, so
  // the call gets as far as this check.
  auto no_broker = helper.policy();
  no_broker.accessibility_broker.reset();
  EXPECT_EQ(testing::outcome(testing::execute(ComputerControlProvider(no_broker), "computer.fill",
                                              args(R"("value":"x")"), control_context())),
            control_unavailable(
                "Install the signed Tarno Accessibility Boundary for macOS; Accessibility "
                "permission alone cannot safely target input"));
  // A cancelled token wins even over arguments that are not an object, so cancellation is looked
  // at before the arguments are.
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(testing::outcome(
                testing::execute(provider, "computer.fill", "[]", control_context(), cancelled)),
            "Cancelled");
  // Covers every call above: a refusal at any of these checks must happen before anything is sent
  // to the helper, not even a probe.
  EXPECT_TRUE(helper.requests().empty());
}

TEST(ComputerControl, ClickPressAndFillThroughTheHelper) {
  FakeAccessibilityHelper helper;
  const ComputerControlProvider provider(helper.policy());
  // Each successful result must carry this digest as its target_binding, whatever the action was.
  const auto binding = core::ContentHash::digest("retained element").to_hex();
  // A button that is not text, such as 7, falls back to "left", although an unknown name like
  // "middle" is an error. The rows also hold the largest accepted x, the smallest y, the longest
  // accepted value and an empty value, which is a valid fill.
  const struct {
    const char* tool;
    std::string arguments;
    const char* done;
    nlohmann::json action;
  } cases[] = {
      {"computer.click",
       args(R"("x":16383,"y":0,"button":7)"),
       "clicked",
       {{"kind", "click"}, {"x", 16383}, {"y", 0}, {"button", "left"}}},
      {"computer.click",
       args(R"("x":3,"y":4,"button":"right","window_index":2)"),
       "clicked",
       {{"kind", "click"}, {"x", 3}, {"y", 4}, {"button", "right"}}},
      {"computer.press",
       args(R"("key":"Enter","modifiers":["command","shift"])"),
       "pressed",
       {{"kind", "press"}, {"key", "Enter"}, {"modifiers", {"command", "shift"}}}},
      {"computer.fill",
       args(R"("value":")" + std::string(8192, 'v') + "\""),
       "filled",
       {{"kind", "fill"}, {"value", std::string(8192, 'v')}}},
      {"computer.fill", args(R"("value":"")"), "filled", {{"kind", "fill"}, {"value", ""}}},
  };
  for (const auto& c : cases) {
    // A new action for each row; with a shared context the second row would be refused as a
    // replay.
    const auto context = control_context();
    const auto result = testing::execute(provider, c.tool, c.arguments, context);
    ASSERT_TRUE(result) << testing::outcome(result);
    EXPECT_TRUE(result->artifacts.empty());
    // Comparing the whole tree rules out additional fields. The first key depends on the action:
    // clicked, pressed or filled.
    EXPECT_EQ(result->output.tree(), (nlohmann::json{{c.done, true},
                                                     {"action_id", context.action_id->to_string()},
                                                     {"target_binding", binding}}));
    // The probe before the action, then the action with its exact request.
    const auto requests = helper.requests();
    // The recorded requests pile up over the rows, so only the last two belong to this call. The
    // minimum of two protects the index below from wrapping around.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests[requests.size() - 2].starts_with("--tarno-accessibility-probe-v1 {"));
    const auto& line = requests.back();
    ASSERT_TRUE(line.starts_with("--tarno-accessibility-action-v1 "));
    // A recorded line is the option, one space and then the JSON, so parsing starts after the
    // first space.
    const auto request = nlohmann::json::parse(line.substr(line.find(' ') + 1));
    // nlohmann::json iterates object keys in sorted order, so the expected list is alphabetical.
    // Comparing the full list fails on an extra key as well as on a missing one.
    std::vector<std::string> keys;
    for (const auto& item : request.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "action_hash", "action_id", "helper_hash",
                                              "nonce", "passage_id", "provenance_hash",
                                              "schema_version", "target"}));
    // The action must arrive with its defaults filled in and nothing added, for example button
    // "left" in the first row.
    EXPECT_EQ(request["action"], c.action);
    EXPECT_EQ(request["schema_version"], 1);
    EXPECT_EQ(request["action_id"], context.action_id->to_string());
    EXPECT_EQ(request["nonce"].get<std::string>().size(), 43u);
    EXPECT_EQ(request["target"]["window_title"], "Notes");
    // The target has exactly three fields in each row, also in the one that passes a window_index.
    EXPECT_EQ(request["target"].size(), 3u);
  }
}

TEST(ComputerControl, EachActionReachesTheHelperOnce) {
  FakeAccessibilityHelper helper;
  const ComputerControlProvider provider(helper.policy());
  // The same context is used for both calls, which makes the second a replay although the first
  // succeeded.
  const auto context = control_context();
  ASSERT_TRUE(testing::execute(provider, "computer.press", args(R"("key":"Tab")"), context));
  const auto replayed =
      control_unavailable("computer action was already reserved and will not be replayed");
  EXPECT_EQ(testing::outcome(
                testing::execute(provider, "computer.press", args(R"("key":"Tab")"), context)),
            replayed);
  // A failure after the reservation keeps it.
  helper.misbehave({"target_mismatch"});
  // This fault shows up in the helper's receipt, after the action request has gone out. The input
  // may already have been applied, so a retry could apply it twice; the retry is refused even
  // though the helper behaves again.
  const auto failed = control_context();
  EXPECT_FALSE(testing::execute(provider, "computer.press", args(R"("key":"Tab")"), failed));
  helper.misbehave({});
  EXPECT_EQ(testing::outcome(
                testing::execute(provider, "computer.press", args(R"("key":"Tab")"), failed)),
            replayed);
  // A failure before it does not.
  helper.misbehave({"stale_proof"});
  // A stale proof is found at the probe, before the action is reserved, so the same context can be
  // used again once the helper recovers.
  const auto early = control_context();
  EXPECT_FALSE(testing::execute(provider, "computer.press", args(R"("key":"Tab")"), early));
  helper.misbehave({});
  EXPECT_TRUE(testing::execute(provider, "computer.press", args(R"("key":"Tab")"), early));
}

TEST(ComputerControl, RefusesWhatTheHelperDoesNotProve) {
  FakeAccessibilityHelper helper;
  const ComputerControlProvider provider(helper.policy());
  // Four refusals, in the order a call can meet them: the signature, the guarantees proven by the
  // probe, the receipt that has to match window and action, and the helper's own failure.
  const auto untrusted = control_unavailable("accessibility helper signature is not trusted");
  const auto unproven = control_unavailable(
      "accessibility helper did not prove the immutable-window transaction contract");
  const auto unbound =
      execution("accessibility helper receipt does not bind the exact retained window and action");
  const auto refused = execution("accessibility helper refused the exact action");
  // A wrong signature is refused both at the start and on the receipt. A helper that fails and one
  // that says nothing give the same error. The last two rows are accepted: an extra field or an
  // array form does no harm, while a missing field makes the answer invalid.
  const struct {
    std::vector<std::string> misbehave;
    std::string error;
  } cases[] = {
      {{"wrong_signature"}, untrusted},
      {{"receipt_wrong_signature"}, untrusted},
      {{"stale_proof"}, unproven},
      {{"unsafe_probe"}, unproven},
      {{"target_mismatch"}, unbound},
      {{"not_applied"}, unbound},
      {{"missing_field"}, execution("accessibility helper returned invalid data")},
      {{"fail"}, refused},
      {{"silent"}, refused},
      {{"extra_field"}, "ok"},
      {{"array_form"}, "ok"},
  };
  for (const auto& c : cases) {
    // Replaces the fault of the row before. Each execute below has a new context, so no row fails
    // merely because an earlier one reserved its action.
    helper.misbehave(c.misbehave);
    EXPECT_EQ(testing::outcome(testing::execute(provider, "computer.fill", args(R"("value":"x")"),
                                                control_context())),
              c.error)
        << c.misbehave.front();
  }
}

TEST(ComputerControl, ProbeNeedsTheHelperAndADisplay) {
  FakeAccessibilityHelper helper;
  // This part needs no display: without a broker the probe reports the missing helper, so it runs
  // before the display is set up and on machines without Xvfb.
  auto no_broker = helper.policy();
  no_broker.accessibility_broker.reset();
  const auto missing = testing::probe(ComputerControlProvider(no_broker));
  EXPECT_FALSE(missing.permits_execution());
  EXPECT_EQ(missing.provider_id, "macos-window-control");
  EXPECT_EQ(missing.message,
            "provider unavailable: Install the signed Tarno Accessibility "
            "Boundary; permission alone is not an immutable-window guarantee");

  testing::VirtualDisplay display;
  // Skipping returns from the test here, but the checks above have already run and still count.
  if (!display.usable()) GTEST_SKIP() << "Xvfb is not available";
  const ComputerControlProvider provider(helper.policy());
  const auto ready = testing::probe(provider);
  EXPECT_TRUE(ready.permits_execution());
  EXPECT_EQ(ready.message, "Accessibility input control is ready");
  // An assertion rather than an expectation, because the next line indexes the list.
  ASSERT_EQ(ready.permissions.size(), 1u);
  EXPECT_EQ(ready.permissions[0].state, PermissionProbeState::Granted);
  // The provider is the one that was ready a moment ago. That it now reports itself unavailable
  // shows that a probe asks the helper again instead of keeping an earlier answer.
  helper.misbehave({"wrong_signature"});
  const auto untrusted = testing::probe(provider);
  EXPECT_FALSE(untrusted.permits_execution());
  EXPECT_EQ(untrusted.message,
            "provider unavailable: accessibility helper signature is not trusted");
}

}  // namespace
}  // namespace tarno::chat_runner::providers
