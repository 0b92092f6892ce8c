// The cheap screen in front of the detectors must never change what they find.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "chat_runner/local_data/detectors.hpp"

namespace tarno::chat_runner {
namespace {

using local_data::detected_categories;
using local_data::detected_categories_portable;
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
    EXPECT_EQ(detected_categories_portable(text), detected_categories_unscreened(text));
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
    ASSERT_EQ(detected_categories_portable(text), detected_categories_unscreened(text)) << text;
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
    ASSERT_EQ(detected_categories_portable(text), detected_categories_unscreened(text)) << text;
  }
  // Past 64 windows the screen stops telling windows apart: one shape somewhere in a long text.
  std::uniform_int_distribution<std::size_t> long_length(3900, 6000);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (auto n = long_length(random); n > 0; --n) text += filler[letter(random) % filler.size()];
    const auto at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    text.insert(at, shapes[letter(random) % std::size(shapes)]);
    ASSERT_EQ(detected_categories(text), detected_categories_unscreened(text)) << text;
    ASSERT_EQ(detected_categories_portable(text), detected_categories_unscreened(text)) << text;
  }
}

// Bits of detected_categories.
constexpr unsigned kEmail = 1, kNetwork = 2, kCard = 4, kSecret = 8;

// Every way of finding the labels gives the expected ones: the patterns alone, the screen's
// AVX2 pass and its portable pass (which this machine would otherwise never run).
void expect_labels(const std::string& text, unsigned expected) {
  EXPECT_EQ(detected_categories_unscreened(text), expected);
  EXPECT_EQ(detected_categories(text), expected);
  EXPECT_EQ(detected_categories_portable(text), expected);
}

TEST(Detectors, LabelsOfTrickyTexts) {
  using namespace std::string_literals;
  const std::string a15(15, 'a'), a31(31, 'a'), a63(63, 'a');
  const struct {
    std::string text;
    unsigned labels;
  } cases[] = {
      {"", 0},
      {" ", 0},
      // Multi-byte UTF-8 split across the 16-, 32- and 64-byte blocks.
      {a15 + "\xc3\xa9 ann@example.com", kEmail},
      {a31 + "\xe2\x82\xac 10.0.0.1", kNetwork},
      {a63 + "\xf0\x9f\x98\x80 password: abcd", kSecret},
      {std::string(30, 'a') + " \xd9\xa1\xd9\xa1.1.1.1", kNetwork},  // Arabic-Indic digits
      {a31 + "\xd9\xa1\xd9\xa1.1.1.1", 0},  // ... which are word characters: no \b after "a"
      // A sequence cut short at a block's edge: not UTF-8, so nothing is named.
      {a31 + "\xe2\x82 10.0.0.1", 0},
      {a63 + "\xf0\x9f\x98 ann@example.com", 0},
      // NUL bytes are neither blanks nor digits, but do end a word.
      {"password\0: abcd"s, 0},
      {"password:\0abcd"s, kSecret},  // part of the value
      {"\0ann@example.com\0"s, kEmail},
      {"4111\0"
       "1111 1111 1111"s,
       0},
      {"\0"
       "10.0.0.1\0"s,
       kNetwork},
      {std::string(100, '\0') + "token=abcd", kSecret},
      // Runs of digits: a card has 13 to 19 digits with a word boundary on both sides.
      {std::string(12, '7'), 0},
      {std::string(13, '7'), kCard},
      {std::string(19, '7'), kCard},
      {std::string(20, '7'), 0},
      {std::string(10000, '7'), 0},
      {"1234.1.2.3", 0},
      {"1.2.3", 0},
      // Long runs with a shape at the far end, past the 64 chunks the screen tells apart.
      {std::string(5000, 'a') + " x@y.io", kEmail},
      {std::string(5000, ' ') + "token=abcd", kSecret},
      {std::string(5000, ' ') + "4111-1111-1111-1111", kCard},
      {std::string(3000, ':') + std::string(3000, '='), 0},
      {std::string(3000, '.') + std::string(3000, '-'), 0},
      {[] {
         std::string dots;
         for (int i = 0; i < 2000; ++i) dots += "1.";
         return dots;
       }(),
       kNetwork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 80)) + " of " +
                 std::to_string(c.text.size()) + " bytes");
    expect_labels(c.text, c.labels);
  }
}

TEST(Detectors, LabelsDoNotDependOnWhereAShapeFallsInTheBlocks) {
  const struct {
    std::string shape;
    unsigned labels;
  } shapes[] = {
      {"4111 1111 1111 1111", kCard},
      {"10.0.0.1", kNetwork},
      {"password: abcd", kSecret},
      {"ann@example.com", kEmail},
      {"AKIA0123456789ABCDEF", kSecret},
      {"123456789012", 0},
      {"1.2.3", 0},
      {"keys: abcd", 0},
  };
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at <= 130; ++at) offsets.push_back(at);
  for (std::size_t at : {4030u, 4064u, 4095u, 4096u, 5000u}) offsets.push_back(at);
  for (const auto& s : shapes) {
    for (const auto at : offsets) {
      // Blanks before and after, so the shape both starts and ends at every offset of a block.
      const auto text = std::string(at, ' ') + s.shape + std::string(at % 70, ' ');
      SCOPED_TRACE(s.shape + " at " + std::to_string(at));
      expect_labels(text, s.labels);
    }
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
