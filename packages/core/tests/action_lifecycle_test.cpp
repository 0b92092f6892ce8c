/*
 * Checks the JSON form of the messages exchanged about one action. The first test writes station
 * messages and compares the exact text, so a change in field order, a name or escaping shows up.
 * The second reads a cancel request from a table of inputs, once directly from text and once
 * through a parsed value, and expects the same request or a failure. Both build on one reference
 * of four ids and its expected text, which is put together by hand rather than by the writer under
 * test.
 */
#include "core/station_link/action_lifecycle.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

// The four ids differ in their first and last digits, so a reader or writer that swaps two of them
// gives a visible mismatch.
constexpr std::string_view kAction = "a0000000-0000-4000-8000-000000000001";
constexpr std::string_view kPassage = "b0000000-0000-4000-8000-000000000002";
constexpr std::string_view kLifecycleStation = "d0000000-0000-4000-8000-000000000004";
constexpr std::string_view kLifecycleChamber = "e0000000-0000-4000-8000-000000000005";

// Initialised by position: action, passage, station, chamber. Reordering the members of
// ActionReference would need the same change here.
ActionReference reference() {
  return {ActionId::from_str(kAction).value(), PassageId::from_str(kPassage).value(),
          StationId::from_str(kLifecycleStation).value(),
          ChamberId::from_str(kLifecycleChamber).value()};
}

// Fixes the order in which the four ids are written. JSON readers accept another order, but the
// text comparisons below do not.
const std::string kReferenceText = R"({"action_id":")" + std::string(kAction) +
                                   R"(","passage_id":")" + std::string(kPassage) +
                                   R"(","station_id":")" + std::string(kLifecycleStation) +
                                   R"(","chamber_id":")" + std::string(kLifecycleChamber) + R"("})";

TEST(ActionLifecycle, StationMessagesWriteEveryField) {
  EXPECT_EQ(json::to_text(reference()).value(), kReferenceText);
  // The largest 64-bit sequence must appear digit for digit; a detour through a double would round
  // 18446744073709551615. The quotes in the summary check escaping.
  EXPECT_EQ(json::to_text(ActionProgress{reference(), ActionPhase::Rollback,
                                         std::numeric_limits<std::uint64_t>::max(),
                                         "Restoring \"notes\""})
                .value(),
            R"({"action":)" + kReferenceText +
                R"(,"phase":"rollback","sequence":18446744073709551615,)"
                R"("summary":"Restoring \"notes\""})");
  // An empty message is still written as "", not left out.
  EXPECT_EQ(json::to_text(ActionDenied{reference(), "policy", ""}).value(),
            R"({"action":)" + kReferenceText + R"(,"reason_code":"policy","safe_message":""})");
  EXPECT_EQ(json::to_text(ActionCancelled{reference(), false}).value(),
            R"({"action":)" + kReferenceText + R"(,"execution_started":false})");

  const std::pair<ActionPhase, std::string_view> phases[] = {{ActionPhase::Inspect, "inspect"},
                                                             {ActionPhase::Route, "route"},
                                                             {ActionPhase::Act, "act"},
                                                             {ActionPhase::Verify, "verify"},
                                                             {ActionPhase::Rollback, "rollback"}};
  for (const auto& [phase, name] : phases)
    EXPECT_EQ(json::to_text(phase).value(), "\"" + std::string(name) + "\"");
}

TEST(ActionLifecycle, ReadingCancelAction) {
  const auto nil = "00000000-0000-0000-0000-000000000000";
  // The same four ids in the opposite order, to show that members are matched by name.
  const std::string reversed = R"({"chamber_id":")" + std::string(kLifecycleChamber) +
                               R"(","station_id":")" + std::string(kLifecycleStation) +
                               R"(","passage_id":")" + std::string(kPassage) +
                               R"(","action_id":")" + std::string(kAction) + R"("})";
  // An empty `read` means the input must be refused with exactly `error`. Accepted rows include an
  // array, whose elements are taken by position, an unknown member that is skipped, and nil ids,
  // which read back equal to a default CancelAction. An array that is too long reports trailing
  // characters, one that is too short reports its length.
  const struct {
    std::string text;
    std::optional<CancelAction> read;
    std::string error;
  } cases[] = {
      {R"({"action":)" + kReferenceText + R"(,"reason_code":"user"})",
       CancelAction{reference(), "user"}, ""},
      {R"({"reason_code":"user","later":{"x":[1,null]},"action":)" + reversed + "}",
       CancelAction{reference(), "user"}, ""},
      {"[" + kReferenceText + R"(,"user"])", CancelAction{reference(), "user"}, ""},
      {R"({"action":[")" + std::string(kAction) + R"(",")" + std::string(kPassage) + R"(",")" +
           std::string(kLifecycleStation) + R"(",")" + std::string(kLifecycleChamber) +
           R"("],"reason_code":""})",
       CancelAction{reference(), ""}, ""},
      {R"({"action":{"action_id":")" + std::string(nil) + R"(","passage_id":")" + nil +
           R"(","station_id":")" + nil + R"(","chamber_id":")" + nil + R"("},"reason_code":""})",
       CancelAction{}, ""},
      {"[" + kReferenceText + R"(,"user",1])", std::nullopt, "trailing characters"},
      {"[" + kReferenceText + "]", std::nullopt,
       "invalid length 1, expected struct CancelAction with 2 elements"},
      {R"({"action":)" + kReferenceText + "}", std::nullopt, "missing field `reason_code`"},
      {R"({"action":)" + kReferenceText + R"(,"reason_code":null})", std::nullopt,
       "invalid type: null, expected a string"},
      {R"({"action":{"action_id":")" + std::string(kAction) + R"(","action_id":")" +
           std::string(kAction) + R"("},"reason_code":"user"})",
       std::nullopt, "duplicate field `action_id`"},
      {R"({"action":{"action_id":")" + std::string(kAction) + R"("},"reason_code":"user"})",
       std::nullopt, "missing field `passage_id`"},
      {R"("cancel")", std::nullopt,
       "invalid type: string \"cancel\", expected struct CancelAction"},
  };
  for (const auto& [text, read, error] : cases) {
    SCOPED_TRACE(text);
    const auto from_text = json::from_text<CancelAction>(text);
    // Refused inputs pass through here too, so each row has to be well-formed JSON; broken syntax
    // would fail in parse before the reader is tested.
    const auto from_value = json::from_value<CancelAction>(json::parse(text).value());
    if (read) {
      // A failed ASSERT leaves the whole test, so later rows are not run.
      ASSERT_TRUE(from_text) << from_text.error().text();
      EXPECT_EQ(*from_text, *read);
      EXPECT_EQ(from_value.value(), *read);
    } else {
      ASSERT_FALSE(from_text);
      // The message is compared for the text route; the value route is only required to fail.
      EXPECT_EQ(from_text.error().message, error);
      // A parsed value keeps one member per key, so only the text can repeat one.
      if (!error.starts_with("duplicate")) {
        EXPECT_FALSE(from_value);
      }
    }
  }
  EXPECT_EQ(json::from_text<ActionReference>(reversed).value(), reference());
}

}  // namespace
}  // namespace tarno::core
