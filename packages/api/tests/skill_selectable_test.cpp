/*
 * Covers the skills offered for selection and the rules that decide which can be used together.
 * Each skill carries verdicts per environment, and the rules combine the verdicts of the selected
 * skills to tell which environments fit and which further skills remain available. Other rules
 * gather capabilities and outgoing data from the selection. Small text helpers for hashes and
 * trimming are checked at the end.
 */
#include "api/records/skill_selectable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/records/skill_compatibility.hpp"
#include "api/records/skill_text.hpp"
#include "api_read_cases.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace api = tarno::api;
namespace json = tarno::json;

namespace {

using api_cases::read_outcome;

// The closing brace is missing on purpose of use: a case appends further members, each with a
// leading comma, and then the brace. The five lists are left out.
constexpr std::string_view kBare =
    R"({"skill_id":"s","slug":"l","name":"Lint","scope":"private","version_id":"v","semantic_version":"1.0.0",)"
    R"("content_hash":"h","data_flow_mode":"local_only","risk":"low")";

api::SkillEnvironmentCompatibilityView verdict(std::string key, bool compatible) {
  api::SkillEnvironmentCompatibilityView v;
  v.environment_id = std::move(key);
  v.compatible = compatible;
  return v;
}

// The version id is derived from the skill id, so skill "a" gets version "a-v".
api::SelectableSkillView skill(std::string id,
                               std::vector<api::SkillEnvironmentCompatibilityView> environments) {
  api::SelectableSkillView s;
  s.skill_id = id;
  s.version_id = id + "-v";
  s.environments = std::move(environments);
  return s;
}

}  // namespace

TEST(SelectableSkillRecords, Reads) {
  const std::string bare(kBare);
  // Thirteen elements are enough in the array form, since the last of the fourteen may be left
  // out. With twelve, `risk` is missing too and the read fails, yet the message names the full
  // number of 14.
  const std::pair<std::string, std::string> cases[] = {
      {bare + "}", "ok"},
      {bare + R"(,"platforms":null})", "invalid type: null, expected a sequence"},
      {R"({"skill_id":"s","slug":"l","name":"n","scope":"p","version_id":"v","semantic_version":"1",)"
       R"("content_hash":"h","data_flow_mode":"m"})",
       "missing field `risk`"},
      {bare +
           R"(,"environments":[{"environment_id":"e","station_id":"s","station_name":"S","chamber_id":"c",)"
           R"("chamber_name":"C","compatible":"no"}]})",
       "invalid type: string \"no\", expected a boolean"},
      {R"(["s","l","n","p","v","1","h",[],"m",[],[],[],"low"])", "ok"},
      {R"(["s","l","n","p","v","1","h",[],"m",[],[],[]])",
       "invalid length 12, expected struct SelectableSkillView with 14 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::SelectableSkillView>(text), expected) << text;

  const auto lists = json::from_text<api::SelectableSkillView>(bare + "}").value();
  EXPECT_TRUE(lists.capabilities.empty() && lists.data_categories.empty() &&
              lists.data_destinations.empty() && lists.platforms.empty() &&
              lists.environments.empty());
  // A negative verdict may come without reasons, which then read as an empty list.
  const auto no_reasons = json::from_text<api::SkillEnvironmentCompatibilityView>(
      R"({"environment_id":"e","station_id":"s","station_name":"S","chamber_id":"c","chamber_name":"C","compatible":false})");
  ASSERT_TRUE(no_reasons);
  EXPECT_TRUE(no_reasons->reasons.empty());
  EXPECT_EQ(read_outcome<api::SkillEnvironmentCompatibilityView>(R"(["e","s","S","c","C"])"),
            "invalid length 5, expected struct SkillEnvironmentCompatibilityView with 7 elements");
}

// Both ids must match, so another version of a selected skill does not count as selected.
TEST(SkillCompatibility, SelectionIsSkillAndVersion) {
  auto a = skill("a", {});
  auto other_version = a;
  other_version.version_id = "a-v2";
  const std::vector<api::SelectableSkillView> selected{a};
  EXPECT_TRUE(api::is_selected(a, selected));
  EXPECT_FALSE(api::is_selected(other_version, selected));
}

TEST(SkillCompatibility, EnvironmentFitAndAvailability) {
  // In short, a runs in k1 and k2, b only in k2, c only in k1, and the last one nowhere.
  const auto a = skill("a", {verdict("k1", true), verdict("k2", true)});
  const auto b = skill("b", {verdict("k1", false), verdict("k2", true)});
  const auto c = skill("c", {verdict("k1", true), verdict("k2", false)});
  const auto nowhere = skill("n", {verdict("k1", false)});
  const std::vector<api::SelectableSkillView> none;
  const std::vector<api::SelectableSkillView> just_a{a};
  const std::vector<api::SelectableSkillView> a_and_b{a, b};

  // With nothing selected there is nothing to contradict, so even an unknown environment fits.
  EXPECT_TRUE(api::environment_fits("cloud", none));
  EXPECT_TRUE(api::environment_fits("anything", none));
  // Once a skill is selected, an environment it has no verdict for counts as unfit, the same as a
  // negative verdict.
  EXPECT_FALSE(api::environment_fits("cloud", just_a));
  EXPECT_TRUE(api::environment_fits("k2", a_and_b));
  EXPECT_FALSE(api::environment_fits("k1", a_and_b));
  EXPECT_FALSE(api::environment_fits("k3", just_a));

  // A skill that is compatible nowhere is unavailable even before anything is selected.
  EXPECT_TRUE(api::skill_choice_unavailable(nowhere, none));
  EXPECT_FALSE(api::skill_choice_unavailable(b, none));
  EXPECT_FALSE(api::skill_choice_unavailable(c, just_a));   // common key k1
  EXPECT_TRUE(api::skill_choice_unavailable(c, a_and_b));   // a, b share only k2; c is not there
  EXPECT_FALSE(api::skill_choice_unavailable(b, a_and_b));  // selected entries stay available
}

TEST(SkillCompatibility, VerdictAndReasons) {
  auto entry = skill("a", {verdict("k1", false)});
  entry.environments[0].reasons = {"data_flow", "mystery"};
  const auto* found = api::verdict_for(entry, "k1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(api::compatibility_reason(found->reasons[0]), api::CompatibilityReason::DataFlow);
  EXPECT_EQ(api::compatibility_reason(found->reasons[1]), api::CompatibilityReason::Other);
  // The lookup gives null for an environment without a verdict, so the result must be tested
  // before use.
  EXPECT_EQ(api::verdict_for(entry, "cloud"), nullptr);

  // Codes are matched with case, so "Platform" ends up as Other, like an unknown code.
  const std::pair<const char*, api::CompatibilityReason> codes[] = {
      {"platform", api::CompatibilityReason::Platform},
      {"capability", api::CompatibilityReason::Capability},
      {"network", api::CompatibilityReason::Network},
      {"secret", api::CompatibilityReason::Secret},
      {"binding", api::CompatibilityReason::Binding},
      {"Platform", api::CompatibilityReason::Other},
  };
  for (const auto& [code, reason] : codes)
    EXPECT_EQ(api::compatibility_reason(code), reason) << code;
}

TEST(SkillCompatibility, RequiredCapabilities) {
  auto a = skill("a", {});
  a.capabilities = {"network.egress", "filesystem.read"};
  auto b = skill("b", {});
  b.capabilities = {"filesystem.read", "Filesystem.read"};
  const std::vector<api::SelectableSkillView> selected{a, b};
  using List = std::vector<std::string>;
  // The result is the union in byte order without duplicates. The two spellings of the file
  // capability differ in case and both stay.
  EXPECT_EQ(api::skill_capabilities(selected),
            (List{"Filesystem.read", "filesystem.read", "network.egress"}));
  // A model name starting with "station-local/" adds `model.local` at its sorted place, not at the
  // end.
  EXPECT_EQ(api::task_capabilities(selected, "station-local/abc"),
            (List{"Filesystem.read", "filesystem.read", "model.local", "network.egress"}));
  EXPECT_EQ(api::task_capabilities(selected, "gpt"), api::skill_capabilities(selected));
  // The prefix alone is enough, with no skills selected and nothing after the slash.
  EXPECT_EQ(api::task_capabilities({}, "station-local/"), List{"model.local"});
}

TEST(SkillCompatibility, DeclaredEgress) {
  auto a = skill("a", {});
  a.name = "Alpha";
  a.semantic_version = "1.0";
  a.data_destinations = {"z.example", "a.example"};
  auto b = skill("b", {});
  b.name = "Beta";
  b.semantic_version = "2.0";
  b.data_categories = {"skill_output", "code"};
  b.data_destinations = {"a.example"};
  auto silent = skill("c", {});
  silent.data_categories = {"logs"};  // no destinations: declares nothing

  const std::vector<api::SelectableSkillView> selected{a, b, silent};
  // Each category of a skill is paired with each of its destinations, and a skill without
  // categories counts as `skill_output`. That makes two pairs for Alpha and two for Beta. Both
  // declare `skill_output` to a.example, and the later skill, Beta, keeps that entry, so three
  // remain, sorted by category and then destination.
  const std::vector<api::DeclaredEgress> expected{
      {"code", "a.example", "Declared by Beta v2.0"},
      {"skill_output", "a.example", "Declared by Beta v2.0"},
      {"skill_output", "z.example", "Declared by Alpha v1.0"},
  };
  EXPECT_EQ(api::declared_egress(selected), expected);
}

TEST(SkillCompatibility, PinWritesKeysInByteOrder) {
  auto entry = skill("s", {});
  entry.semantic_version = "1.0.0";
  entry.content_hash = "h";
  // The version id "s-v" comes from the helper. Sorted keys put `content_hash` first although
  // `skill_id` is the main key of the entry.
  EXPECT_EQ(json::to_text(api::skill_pin(entry)).value(),
            R"({"content_hash":"h","semantic_version":"1.0.0","skill_id":"s","version_id":"s-v"})");
}

TEST(SkillText, ShortHashAndTrim) {
  EXPECT_EQ(api::short_hash("0123456789abcdef"), "0123456789ab");
  EXPECT_EQ(api::short_hash("abc"), "abc");
  EXPECT_EQ(api::short_hash("0123456789ab"), "0123456789ab");
  // The limit is 12 bytes. Here the two-byte character fills bytes 12 and 13, so a cut would split
  // it, and the whole text is returned instead.
  EXPECT_EQ(api::short_hash("0123456789a\xC3\xA9xyz"),
            "0123456789a\xC3\xA9xyz");  // cut inside a character
  // E2 80 83 is an em space and is trimmed like ASCII white space, while the space between the
  // letters stays.
  EXPECT_EQ(api::trim_unicode_white_space("\xE2\x80\x83 x y\r\n"), "x y");
  EXPECT_EQ(api::trim_unicode_white_space("\xC2"), "\xC2");  // a lone lead byte is not white space
}
