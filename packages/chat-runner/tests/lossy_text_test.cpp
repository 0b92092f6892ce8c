#include "chat_runner/tools/lossy_text.hpp"

#include <gtest/gtest.h>

namespace tarno::chat_runner::tools {
namespace {

constexpr std::string_view kR = "\xEF\xBF\xBD";

TEST(LossyUtf8, EachMaximalInvalidSequenceBecomesOneReplacement) {
  const std::string r(kR);
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // a cut sequence is one replacement
      {"\xE2\x82x", r + "x"},
      {"\xC0\xAF", r + r},                  // overlong: each byte alone
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lossy_utf8(in), out);
  // Around the 64-byte ASCII blocks.
  for (const std::size_t at : {0, 63, 64, 65, 127, 128, 200}) {
    std::string text(200, 'a');
    text.insert(at, "\x80");
    std::string expected(200, 'a');
    expected.insert(at, kR);
    EXPECT_EQ(lossy_utf8(text), expected) << at;
  }
}

}  // namespace
}  // namespace tarno::chat_runner::tools
