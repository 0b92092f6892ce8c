#include "ui/markdown/held_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno::ui::markdown {
namespace {

// The last line is held while it is a few marks that may yet start another block than the one
// drawn; any other character, or a longer run of marks, draws it.
TEST(HeldLine, OnlyAFewMarksThatMayStillTellAnotherBlockAreHeld) {
  struct Row {
    const char* last_line;
    bool held;
  };
  const Row rows[] = {
      {"-", true},          {"--", true},          {"---", false},       {"- ", true},
      {"1", true},          {"12", true},          {"1.", true},         {"1. ", true},
      {"2024 was", false},  {"1.5", false},        {"   -", true},       {"> -", true},
      {"> ", false},        {"*", true},           {"**", false},        {"**Step", false},
      {"_", true},          {"+", true},           {"=", true},          {"==", true},
      {"#", true},          {"##", true},          {"# Title", false},   {"`", true},
      {"``", true},         {"```", false},        {"```py", false},     {"|", true},
      {"|-", true},         {"| a", false},        {"| 1 |", false},     {"\tThen", false},
      {"- [x]", false},     {"1. **", false},      {"", false},          {"   ", false},
      {"<b>", false},       {"text", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.last_line);
    const std::string text = std::string("A paragraph\n") + row.last_line;
    EXPECT_EQ(held_line_start(text), row.held ? 12u : text.size());
  }
}

// Holding is only a nicety, so a line that could never be one of those blocks is drawn at once:
// four columns of indent (a tab), a vertical tab or a form feed, or a line of over 128 bytes,
// whether it is the reply's first line or not.
TEST(HeldLine, TabsAndLongLinesAreNeverHeld) {
  for (const char* line : {"\t-", "\t1.", "\t|", "\t#", "- \t", "|\v", "-\f"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(line)));
    const std::string text = std::string("A paragraph\n") + line;
    EXPECT_EQ(held_line_start(text), text.size());
  }
  for (const std::string before : {"", "A paragraph\n"}) {
    const std::string longest = before + std::string(126, ' ') + "--";
    EXPECT_EQ(held_line_start(longest), before.size());
    const std::string longer = before + std::string(127, ' ') + "--";
    EXPECT_EQ(held_line_start(longer), longer.size());
  }
}

TEST(HeldLine, ACharacterCutInTwoIsNotPartOfTheTextYet) {
  EXPECT_EQ(whole_characters("caf\xC3"), "caf");
  EXPECT_EQ(whole_characters("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(whole_characters("\xF0\x9F\x99"), "");
  EXPECT_EQ(whole_characters("a\xF0\x9F\x99\x82"), "a\xF0\x9F\x99\x82");
}

}  // namespace
}  // namespace tarno::ui::markdown
