/*
 * Checks the semantic version grammar and the pinned skill record that uses it. Validation,
 * ordering and JSON are tested apart because they promise different things: reading accepts a nil
 * id or a bad version, which validate then refuses, and comparison works on invalid records too.
 * The order matters beyond sorting, since a set of skills must give the same canonical bytes
 * however its elements arrived.
 */
#include "core/skill/pinned_skill.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/domain/canonical_json.hpp"
#include "core/skill/semantic_version.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

// Three dot-separated numbers without leading zeros, then an optional pre-release after "-" and
// optional build text after "+". Both suffixes are made of non-empty parts of ASCII letters,
// digits and hyphens, so "1.2.3-alpha..1" fails on its empty middle part.
TEST(SemanticVersion, AcceptsAndRefuses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1.2.3", true},
      {"0.0.0", true},
      {"10.20.30", true},
      {"0.1.0", true},
      {"1.2.3-rc.1+build.5", true},
      {"123456789012345678901234567890.0.0", true},  // never converted to a number
      {"1.2.3-alpha-beta", true},                    // only the first "-" starts the pre-release
      {"1.2.3+build-7", true},                       // a "-" after the "+" is build text
      {"1.2.3-01", true},                            // leading zeros allowed in pre-release
      {"1.0.0-rc.007", true},
      {"1.0.0+001", true},
      {"1.2.3-A-Z.0", true},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.03", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"1..3", false},
      {"1.2.", false},
      {"v1.2.3", false},
      {"", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-alpha.", false},
      {"1.2.3-alpha..1", false},
      {"1.2.3-+b", false},
      {"1.2.3+a+b", false},
      {"1.2.3-rc_1", false},
      {"1.2.3-r\xC3\xA9", false},
      {"1.2.3-rc.1+", false},
      {"-1.2.3", false},
      {"1.2.x", false},
      {"\xEF\xBC\x91.2.3", false},  // a full-width digit is not an ASCII digit
  };
  for (const auto& [text, valid] : cases) {
    const auto result = validate_semantic_version(text);
    EXPECT_EQ(result.has_value(), valid) << '"' << text << '"';
    // An error exists only when validation failed. If bad text was accepted, the check above has
    // already reported it, and the loop goes on to the next case.
    if (!valid && !result) {
      EXPECT_EQ(result.error(), DomainError::invalid_semantic_version(text)) << text;
    }
  }
  // The message repeats the refused text unchanged.
  EXPECT_EQ(validate_semantic_version("1.02.3").error().message(),
            "invalid semantic version 1.02.3");
}

// The fixed part has 35 characters, and the last one completes the 36 of a UUID. It must be a hex
// digit, or value() has no id to return.
template <class Id>
Id skill_test_id(char last) {
  return Id::from_str(std::string("00000000-0000-4000-8000-00000000000") + last).value();
}

// Nothing is validated here, so the order test can use texts such as "1.2" and "z". The content is
// hashed, and a different letter is enough to give a different hash.
PinnedSkill pinned(char skill, char version, std::string text, std::string_view content = "a") {
  return {skill_test_id<SkillId>(skill), skill_test_id<SkillVersionId>(version), std::move(text),
          ContentHash::digest(content)};
}

// An empty message means valid. Each case repairs the first fault of the one before: skill id,
// then version id, then version text. The last case still has a zero hash and passes, so validate
// does not look at the hash.
TEST(PinnedSkill, ValidateOrder) {
  const std::vector<std::pair<PinnedSkill, std::string>> cases = {
      {pinned('1', '2', "1.4.0"), ""},
      {{SkillId(), SkillVersionId(), "x", ContentHash()}, "skill_id must not be a nil UUID"},
      {{skill_test_id<SkillId>('1'), SkillVersionId(), "x", ContentHash()},
       "skill_version_id must not be a nil UUID"},
      {{skill_test_id<SkillId>('1'), skill_test_id<SkillVersionId>('2'), "1.4", ContentHash()},
       "invalid semantic version 1.4"},
      {{skill_test_id<SkillId>('1'), skill_test_id<SkillVersionId>('2'), "1.4.0", ContentHash()},
       ""},  // zero hash
  };
  for (const auto& [skill, message] : cases) {
    const auto result = skill.validate();
    EXPECT_EQ(result ? "" : result.error().message(), message) << skill.semantic_version;
  }
}

TEST(PinnedSkill, SetOrderAndCanonicalForm) {
  // Each field in turn decides, by bytes: ids, then the text (a proper prefix first), then hash.
  const std::vector<PinnedSkill> ascending = {
      pinned('1', '9', "9.9.9"),      pinned('2', '1', "1.2"),
      pinned('2', '1', "1.2.0", "b"), pinned('2', '1', "1.2.0", "a"),
      pinned('2', '1', "z"),          pinned('2', '1', "\xC3\xA9"),  // bytes compare unsigned
      pinned('2', '2', "0.0.1"),
  };
  // digest("b") < digest("a") by their bytes.
  ASSERT_LT(ContentHash::digest(std::string_view("b")), ContentHash::digest(std::string_view("a")));
  // Comparing neighbours is enough to check the whole chain. Skill 1 comes first despite its
  // higher version id and text, and "z", 0x7A, precedes 0xC3, which a signed comparison would
  // reverse. The last entry has a low text but a higher version id, and the id decides first.
  for (std::size_t i = 1; i < ascending.size(); ++i) EXPECT_LT(ascending[i - 1], ascending[i]) << i;

  const auto a = json::to_text(pinned('1', '2', "1.0.0")).value();
  const auto b = json::to_text(pinned('3', '4', "2.0.0")).value();
  // The first list is out of order and holds one skill twice, so three elements become two. The
  // repeat is dropped without an error.
  const auto one = json::from_text<std::set<PinnedSkill>>("[" + b + "," + a + "," + b + "]");
  const auto two = json::from_text<std::set<PinnedSkill>>("[" + a + "," + b + "]");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), 2u);
  // Equal sets give equal bytes, so a hash or signature over them does not depend on the order of
  // the input.
  EXPECT_EQ(canonical_json_bytes(*one).value(), canonical_json_bytes(*two).value());
  EXPECT_EQ(canonical_json_bytes(*one).value(),
            "[" + canonical_json_bytes(pinned('1', '2', "1.0.0")).value() + "," +
                canonical_json_bytes(pinned('3', '4', "2.0.0")).value() + "]");

  // The same ids with different texts are both kept.
  EXPECT_EQ((std::set<PinnedSkill>{pinned('1', '2', "1.0.0"), pinned('1', '2', "1.0.1")}).size(),
            2u);
}

TEST(PinnedSkill, JsonForms) {
  const auto skill = pinned('1', '2', "1.0.0");
  const auto hash = skill.content_hash.to_hex();
  // Plain text keeps a fixed member order with the ids first, and the version id is written as
  // "version_id".
  EXPECT_EQ(json::to_text(skill).value(),
            R"({"skill_id":"00000000-0000-4000-8000-000000000001",)"
            R"("version_id":"00000000-0000-4000-8000-000000000002","semantic_version":"1.0.0",)"
            R"("content_hash":")" +
                hash + R"("})");
  // The canonical form sorts members by name instead, so content_hash moves to the front.
  EXPECT_EQ(canonical_json_bytes(skill).value(),
            R"({"content_hash":")" + hash +
                R"(","semantic_version":"1.0.0","skill_id":"00000000-0000-4000-8000-000000000001",)"
                R"("version_id":"00000000-0000-4000-8000-000000000002"})");
  // An array is read by position, in the order of the plain text above: skill id, version id,
  // version, hash.
  const auto array = json::from_text<PinnedSkill>(
      R"(["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002","1.0.0",")" +
      hash + R"("])");
  EXPECT_EQ(array.value(), skill);

  // Reading checks shape only.
  EXPECT_TRUE(json::from_text<PinnedSkill>(
      R"({"skill_id":"00000000-0000-0000-0000-000000000000","version_id":"00000000-0000-0000-0000-000000000000",)"
      R"("semantic_version":"nope","content_hash":")" +
      hash + R"(","extra":1})"));

  // The second text also lacks three members, but the repeated one is reported, so a duplicate
  // stops reading before missing members are looked for. An array must have exactly four elements.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {R"({"version_id":"00000000-0000-4000-8000-000000000002","semantic_version":"1.0.0","content_hash":")" +
           hash + R"("})",
       "missing field `skill_id`"},
      {R"({"semantic_version":"1.0.0","semantic_version":"1.0.0"})",
       "duplicate field `semantic_version`"},
      {R"(["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002","1.0.0"])",
       "invalid length 3, expected struct PinnedSkill with 4 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct PinnedSkill"},
  };
  for (const auto& [text, message] : failures) {
    const auto read = json::from_text<PinnedSkill>(text);
    // Stops the test if the text was read, since there would be no error to inspect on the next
    // line.
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

}  // namespace
}  // namespace tarno::core
