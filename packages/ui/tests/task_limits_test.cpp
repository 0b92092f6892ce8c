// The five Task limits read from their typed texts, and costs written back.

#include "ui/chat/composer/task_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno::ui::chat {
namespace task_limits_test {

// The strings fill the draft by position: minutes, actions, tokens, cost, statement. Swapping two
// of them still compiles and would test the wrong field. The default statement is a valid one, so
// a row that leaves it out can fail only through the limits it gives.
TaskContractControlDraft draft(std::string minutes, std::string actions, std::string tokens,
                               std::string cost, std::string statement = "Report sent") {
  return {std::move(minutes), std::move(actions), std::move(tokens), std::move(cost),
          std::move(statement)};
}

TEST(TaskLimits, TheComposerDefaultsNeedOnlyAStatement) {
  const auto empty = draft("15", "20", "40000", "", "").validate();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), TaskLimitError::InvalidAcceptance);

  // Blanks and the line break around the statement are trimmed. A blank cost means no ceiling, not
  // a ceiling of zero. Minutes become milliseconds: 15 * 60,000 = 900,000.
  const auto ok = draft("15", "20", "40000", "", "  The report reconciles.\n").validate();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->max_duration_ms, 900'000u);
  EXPECT_EQ(ok->max_actions, 20u);
  EXPECT_EQ(ok->max_tokens, 40'000u);
  EXPECT_FALSE(ok->max_cost_microunits);
  EXPECT_EQ(ok->acceptance_criterion, "The report reconciles.");
}

TEST(TaskLimits, EachFieldIsReadByItsOwnRule) {
  struct Case {
    TaskContractControlDraft draft;
    std::optional<TaskLimitError> error;
  };
  using E = TaskLimitError;
  // Rows sit on both sides of each bound: 10080 minutes (seven days) passes and 10081 fails. The
  // whole-number minutes field takes surrounding blanks, leading zeros and one plus sign, while
  // the cost field refuses the plus sign. Blank tokens or cost mean no ceiling, but an explicit
  // "0" in either is an error.
  const Case cases[] = {
      {draft("0", "20", "", ""), E::InvalidDuration},
      {draft("10081", "20", "", ""), E::InvalidDuration},
      {draft("10080", "20", "", ""), std::nullopt},
      {draft(" 10080\t", "20", "", ""), std::nullopt},
      {draft("+10080", "20", "", ""), std::nullopt},
      {draft("007", "20", "", ""), std::nullopt},
      {draft("10080.0", "20", "", ""), E::InvalidDuration},
      {draft("1e3", "20", "", ""), E::InvalidDuration},
      {draft("-5", "20", "", ""), E::InvalidDuration},
      {draft("+", "20", "", ""), E::InvalidDuration},
      {draft("1 0", "20", "", ""), E::InvalidDuration},
      {draft("99999999999999999999999", "20", "", ""), E::InvalidDuration},
      // Checked in order: a bad duration hides a bad action ceiling.
      {draft("0", "0", "x", "x", ""), E::InvalidDuration},
      {draft("15", "1000", "", ""), std::nullopt},
      {draft("15", "1001", "", ""), E::InvalidActions},
      {draft("15", "20", "   ", ""), std::nullopt},
      {draft("15", "20", "0", ""), E::InvalidTokens},
      {draft("15", "20", "10000000", ""), std::nullopt},
      {draft("15", "20", "10000001", ""), E::InvalidTokens},
      {draft("15", "20", "", "0"), E::InvalidCost},
      {draft("15", "20", "", "0.0000001"), E::InvalidCost},
      {draft("15", "20", "", ".5"), E::InvalidCost},
      {draft("15", "20", "", "+1"), E::InvalidCost},
      {draft("15", "20", "", "1,5"), E::InvalidCost},
      {draft("15", "20", "", "1.2.3"), E::InvalidCost},
      {draft("15", "20", "", "1.."), E::InvalidCost},
      {draft("15", "20", "", "1000000.000001"), E::InvalidCost},
      {draft("15", "20", "", "99999999999999999999"), E::InvalidCost},
      {draft("15", "20", "", "5."), std::nullopt},
      {draft("15", "20", "", "", " \n "), E::InvalidAcceptance},
  };
  for (const auto& c : cases) {
    const auto result = c.draft.validate();
    // The trace is in place before the assertions, so a failure names the typed texts of its row.
    // The statement is not part of it.
    SCOPED_TRACE(c.draft.max_duration_minutes + "|" + c.draft.max_actions + "|" +
                 c.draft.max_tokens + "|" + c.draft.max_cost_units);
    if (c.error) {
      // A failed ASSERT leaves the whole test, which keeps the next line from reading an error
      // that a valid result doesn't hold.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result);
    }
  }
}

// One unit is 1,000,000 micro-units, so the sixth decimal place is the smallest step. "2.05" gives
// 2 * 1,000,000 + 50,000 = 2,050,000; reading the fraction as a plain 5 would lose its place
// value.
TEST(TaskLimits, CostsAreReadInMicroUnits) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"0.000001", 1},           {"1000000", 1'000'000'000'000}, {"5.", 5'000'000},
      {"0.5", 500'000},          {"1.5", 1'500'000},             {"2.05", 2'050'000},
      {" 3 ", 3'000'000},
  };
  for (const auto& [text, micro] : cases) {
    const auto result = draft("15", "20", "", text).validate();
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(result->max_cost_microunits, micro) << text;
  }
}

TEST(TaskLimits, TheStatementIsCountedInCharactersNotBytes) {
  const auto statement = [](std::size_t n, const std::string& ch) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += ch;
    return s;
  };
  // The four samples take 1, 2, 3 and 4 bytes in UTF-8. 500 of the last are 2,000 bytes and 1,000
  // UTF-16 units, so counting either of those would refuse a statement that must pass.
  for (const std::string ch : {"a", "é", "語", "😀"}) {
    EXPECT_TRUE(draft("15", "20", "", "", statement(500, ch)).validate()) << ch;
    EXPECT_FALSE(draft("15", "20", "", "", statement(501, ch)).validate()) << ch;
  }
  // A no-break space is white space too.
  EXPECT_FALSE(draft("15", "20", "", "", "\u00a0\u3000").validate());
}

// The fraction keeps its leading zeros and loses its trailing ones: 2,050,000 is 2 units and
// 050000 millionths, written "2.05". A whole amount gets no decimal point.
TEST(TaskLimits, CostUnitsAreWrittenWithoutTrailingZerosOrGrouping) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},         {1'000'000, "1"},     {3'000'000, "3"},           {1'500'000, "1.5"},
      {1, "0.000001"},  {100, "0.0001"},      {2'050'000, "2.05"},
      {1'000'000'000'000, "1000000"},
  };
  for (const auto& [micro, text] : cases) EXPECT_EQ(format_cost_units(micro), text) << micro;
}

}  // namespace task_limits_test
}  // namespace tarno::ui::chat
