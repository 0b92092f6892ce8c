/*
 * Pins how typed UUID identifiers behave as text, bytes, JSON and hash input. Texts go in through
 * from_str or json::from_text and come back out through to_string, fmt, the JSON writers and the
 * content hash, where one canonical spelling, lower case with hyphens, is expected. The tests use
 * different id types but expect the same rules of each. Refusals are compared by their full
 * message, so rewording a parser error breaks these tests.
 */
#include "core/domain/identifiers.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/content_hash.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

// Canonical spelling of the UUID behind the accepted non-nil table entries, which differ from it
// only in case, hyphens, braces or prefix.
constexpr std::string_view kLower = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(TypedId, AcceptedAndRefusedTexts) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  // Accepted lengths are 32 (bare digits), 36 (hyphenated), 38 (braced) and 45 (the nine-character
  // prefix plus 36). Hex digits may be in either case, but the urn:uuid: prefix must be lower
  // case, and braces and prefix cannot be combined. The last entry has 36 characters but 37 bytes,
  // because its final character takes two.
  const std::vector<Case> cases = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"67E5504410B1426F9247BB680E5FE0C8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"", false},
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", false},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", false},  // hyphen out of place
      {"67e55044-10b1-426f-9247+bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", false},  // 35
      {"67e5504410b1426f9247bb680e5fe0c", false},      // 31
      {"67e5504410b1426f9247bb680e5fe0c8a", false},    // 33
      {"-67e5504410b1426f9247bb680e5fe0c8", false},    // 33 with a hyphen
      {"{67e5504410b1426f9247bb680e5fe0c8}", false},   // braces need the hyphenated form
      {"(67e55044-10b1-426f-9247-bb680e5fe0c8)", false},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"{urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8}", false},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"urn:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}", false},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c\xC3\xA9", false},  // multi-byte character
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(std::string(text));
    const auto parsed = StationId::from_str(text);
    ASSERT_EQ(parsed.has_value(), accepted) << (parsed ? "" : parsed.error().message);
    // The nil UUID is accepted too, but it prints as zeros and so cannot be compared with kLower.
    if (accepted && !parsed->is_nil()) {
      EXPECT_EQ(parsed->to_string(), kLower);
    }
  }
}

TEST(TypedId, ParserMessagesSayWhatIsWrong) {
  // Positions in these messages count from 1 over the whole input, prefix included: the bad last
  // character of a 45-character urn form is reported at 45, not 36. A hyphen that comes too early
  // is reported as a bad hex digit, not as a bad separator.
  EXPECT_EQ(GateId::from_str("abc").error().message,
            "invalid length: expected 32, 36, 38 or 45 characters, found 3");
  EXPECT_EQ(GateId::from_str("67e55044-10b1-426f-9247-bb680e5fe0cx").error().message,
            "invalid character: expected a hex digit, found `x` at 36");
  EXPECT_EQ(GateId::from_str("67e55044x10b1-426f-9247-bb680e5fe0c8").error().message,
            "invalid group separator: expected `-` at 9, found `x`");
  EXPECT_EQ(GateId::from_str("67e5504-410b1-426f-9247-bb680e5fe0c8").error().message,
            "invalid character: expected a hex digit, found `-` at 8");
  EXPECT_EQ(GateId::from_str("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cZ").error().message,
            "invalid character: expected a hex digit, found `Z` at 45");
}

TEST(TypedId, UpperCaseIsWrittenLowerCaseEverywhere) {
  const auto id = ActionId::from_str("67E55044-10B1-426F-9247-BB680E5FE0C8").value();
  EXPECT_EQ(id.to_string(), kLower);
  EXPECT_EQ(fmt::format("{}", id), kLower);
  EXPECT_EQ(json::to_text(id).value(), "\"" + std::string(kLower) + "\"");
  EXPECT_EQ(json::to_pretty_text(id).value(), "\"" + std::string(kLower) + "\"");
  // The hash covers the JSON text with its quotes, 38 bytes here, not the 16 raw bytes, so
  // upper-case input gives the same hash.
  EXPECT_EQ(ContentHash::of_canonical(id).value(),
            ContentHash::digest("\"" + std::string(kLower) + "\""));
}

TEST(TypedId, BytesInTextOrder) {
  // Each pair of digits is one byte, in reading order, with no byte swapping in the first groups.
  const auto id = SealId::from_str("000102030405060708090a0b0c0d0e0f").value();
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(id.bytes()[i], i);
  EXPECT_EQ(id.to_string(), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  // Ordering is decided by the first byte: 01 beats 00 although the remaining bytes of the earlier
  // id are all ff.
  const auto later = SealId::from_str("01000000000000000000000000000000").value();
  const auto earlier = SealId::from_str("00ffffffffffffffffffffffffffffff").value();
  EXPECT_LT(earlier, later);
}

TEST(TypedId, NilReadsAndWritesButValidatorsRefuseIt) {
  // Parsing and JSON let the nil id through; refusing it is left to require_not_nil, which puts
  // the given field name into its error.
  const auto nil = GateId::from_str("00000000-0000-0000-0000-000000000000").value();
  EXPECT_TRUE(nil.is_nil());
  EXPECT_EQ(nil, GateId::nil());
  const auto text = json::to_text(nil).value();
  EXPECT_EQ(text, "\"00000000-0000-0000-0000-000000000000\"");
  EXPECT_EQ(json::from_text<GateId>(text).value(), nil);
  EXPECT_EQ(require_not_nil("gate_id", nil).error(), DomainError::nil_id("gate_id"));
  EXPECT_EQ(require_not_nil("gate_id", nil).error().message(), "gate_id must not be a nil UUID");
  EXPECT_TRUE(require_not_nil("gate_id", GateId::new_v4()));
}

TEST(TypedId, NewIsRandomVersion4) {
  std::set<SkillId> seen;
  for (int i = 0; i < 64; ++i) {
    const auto id = SkillId::new_v4();
    const auto text = id.to_string();
    // Index 14 is the first digit of the third group (8+1+4+1) and holds the version. Index 19
    // starts the fourth group and holds the variant, whose top bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    seen.insert(id);
  }
  // A repeated id would collapse in the set and make it smaller than 64.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(TypedId, JsonReaderErrors) {
  // A string that fails to parse gets the from_str message behind a "UUID parsing failed: "
  // prefix, while a value of another JSON type gets a type error without it.
  const auto bad = json::from_text<StepId>("\"not-a-uuid\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 10");
  const auto number = json::from_text<StepId>("5");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message, "invalid type: integer `5`, expected a formatted UUID string");
  // The other accepted forms are accepted in JSON as well.
  EXPECT_EQ(
      json::from_text<StepId>("\"{67e55044-10b1-426f-9247-bb680e5fe0c8}\"").value().to_string(),
      kLower);
}

}  // namespace
}  // namespace tarno::core
