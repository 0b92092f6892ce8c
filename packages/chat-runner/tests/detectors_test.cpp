// The cheap screen in front of the detectors must never change what they find.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "chat_runner/local_data/detectors.hpp"

namespace tarno::chat_runner {
namespace {

using local_data::detected_categories;
using local_data::detected_categories_unscreened;

TEST(Detectors, ScreenAgreesWithThePatterns) {
  const std::string fixed[] = {
      "",
      "plain words only",
      "password: hunter22",
      "PASSWD = abcd",
      "\xc5\xbf" "ecret: abcdef",  // long s folds to s without case
      "ann@example.com",
      "10.0.0.1",
      "1.2.3",
      "4111-1111-1111-1111",
      "\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1.1.1.1",
      "sk-abcdefghijklmnopqrst",
      "gho_abcdefghijklmnopqrstuvwxyz",
      "AKIA0123456789ABCDEF",
      "eyJabcdefghijklmnopq.abcdefgh.abcdefgh",
      "\xff\xfe not UTF-8 password: hunter22",
  };
  for (const auto& text : fixed) {
    SCOPED_TRACE(text);
    EXPECT_EQ(detected_categories(text), detected_categories_unscreened(text));
  }
  // Random texts over an alphabet rich in what the patterns look for.
  const std::string alphabet = "0123456789 .:=-_@aAeEkKJysSpPgGhHoOIkKtT\t,;x";
  const std::string unicode[] = {"\xd9\xa3", "\xc3\xa9", "\xe2\x84\xaa", "\xc5\xbf"};
  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 60);
  std::uniform_int_distribution<int> rare(0, 30);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (auto n = length(random); n > 0; --n) {
      if (rare(random) == 0)
        text += unicode[letter(random) % std::size(unicode)];
      else
        text += alphabet[letter(random)];
    }
    ASSERT_EQ(detected_categories(text), detected_categories_unscreened(text)) << text;
  }
  // Longer texts: the digit shapes are screened in windows of 64 bytes, so cards and addresses
  // must be found wherever they fall against a window's edge.
  const std::string shapes[] = {"4111 1111 1111 1111", "4111-1111-1111-1", "1234567890123",
                                "123456789012",        "10.0.0.1",         "1.2.3.4",
                                "1234.1.2.3",          "1.2.3",            "255.255.255.255",
                                "password: abcd",      "api_key =xyzw",    "token\t:=abcd",
                                "keys: abcd",          "sword = abcd"};
  const std::string filler = "ab ,.:-";
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    for (auto n = length(random) * 5; n > 0; --n) {
      if (rare(random) < 2)
        text += shapes[letter(random) % std::size(shapes)];
      else
        text += filler[letter(random) % filler.size()];
    }
    ASSERT_EQ(detected_categories(text), detected_categories_unscreened(text)) << text;
  }
  // Past 64 windows the screen stops telling windows apart: one shape somewhere in a long text.
  std::uniform_int_distribution<std::size_t> long_length(3900, 6000);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (auto n = long_length(random); n > 0; --n) text += filler[letter(random) % filler.size()];
    const auto at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    text.insert(at, shapes[letter(random) % std::size(shapes)]);
    ASSERT_EQ(detected_categories(text), detected_categories_unscreened(text)) << text;
  }
}

TEST(Detectors, TokensAreFoundLeftToRightWithoutOverlap) {
  const std::string token = "[[TARNO:email:" + std::string(32, 'a') + "]]";
  const std::string text = "x" + token + token + "[[TARNO:Email:" + std::string(32, 'a') + "]]";
  std::vector<std::pair<std::size_t, std::size_t>> found;
  local_data::for_each_token(text, [&](std::size_t at, std::size_t n) { found.emplace_back(at, n); });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], std::make_pair(std::size_t{1}, token.size()));
  EXPECT_EQ(found[1], std::make_pair(1 + token.size(), token.size()));
}

}  // namespace
}  // namespace tarno::chat_runner
