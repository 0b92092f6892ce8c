/*
 * Checks base64 encoding and decoding against fixed pairs, then checks that malformed text is
 * refused.
 */
#include "json/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno::json {
namespace {

// Lengths 0 to 4 cover each padding case. The last two pairs add a NUL and high bytes, and reach
// the + and / symbols.
TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {std::string("\0\xff\x10", 3), "AP8Q"},
                                                       {"\xfb\xff", "+/8="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes) << text;
  }
}

TEST(Base64, RefusesWhatIsNotStandardPaddedBase64) {
  for (const char* bad :
       {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm_v", "Zm9=v", "=Zm9"}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
  // The explicit length keeps the NUL inside the input; as a C string it would end after "Zm".
  EXPECT_FALSE(decode_base64(std::string("Zm\0v", 4)));
}

}  // namespace
}  // namespace tarno::json
