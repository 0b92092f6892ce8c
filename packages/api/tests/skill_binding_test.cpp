/*
 * Covers skill bindings from both sides: reading stored ones from JSON, and the form rules that
 * build a new one or choose the starting version of an existing one. The form passes a target as a
 * single text of kind and id joined by a bar, which is split again before the binding is written.
 * Rules that cannot produce a result return an empty optional, so there is nothing to send.
 */
#include "api/records/skill_binding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/records/skill_binding_form.hpp"
#include "api_read_cases.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace api = tarno::api;
namespace json = tarno::json;

namespace {

using api_cases::read_outcome;

// The selector is inserted without quotes, so it must be complete JSON text such as `null` or an
// object. The tail must begin with its own comma.
std::string binding_text(std::string_view selector, std::string_view tail) {
  return std::string(R"({"id":"b1","tenant_id":"t","skill_id":"s1","selector":)") +
         std::string(selector) + R"(,"target":{"kind":"station","id":"st"},"enabled":true)" +
         std::string(tail) + "}";
}

constexpr std::string_view kTail =
    R"(,"policy_overrides":{},"created_by":"u","created_at":"c","updated_at":"u")";

// The id and status are pasted into JSON text without escaping, so they must not contain quotes or
// backslashes.
api::SkillVersionView skill_version(std::string_view id, std::string_view status) {
  api::SkillVersionView v;
  v.version = json::parse(R"({"id":")" + std::string(id) + R"(","status":")" + std::string(status) +
                          R"("})")
                  .value();
  return v;
}

}  // namespace

TEST(SkillBindingRecords, Reads) {
  // Null is accepted for the selector and for `policy_overrides`, but leaving `policy_overrides`
  // out is an error. The text with only `enabled` reports the wrong type and not the missing
  // fields, because a member is checked as it is read.
  const std::pair<std::string, std::string> cases[] = {
      {binding_text(R"({"kind":"exact","value":"v1"})", kTail), "ok"},
      {binding_text(
           "null",
           R"(,"policy_overrides":null,"created_by":"u","created_at":"c","updated_at":"u")"),
       "ok"},
      {binding_text("{}", R"(,"created_by":"u","created_at":"c","updated_at":"u")"),
       "missing field `policy_overrides`"},
      {binding_text("{}", R"(,"policy_overrides":{},"created_at":"c","updated_at":"u")"),
       "missing field `created_by`"},
      {binding_text("{}", std::string(kTail) + R"(,"extra":[{"a":1}])"), "ok"},
      {R"({"enabled":"false"})", "invalid type: string \"false\", expected a boolean"},
      {R"(["b1","t","s1",null,null,true,null,"u","c"])",
       "invalid length 9, expected struct SkillBindingView with 10 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::SkillBindingView>(text), expected) << text;
}

TEST(SkillBindingRecords, NewBindingExactBytes) {
  const auto input = api::new_skill_binding("s1", "A", "station|B");
  ASSERT_TRUE(input);
  // The members of the target come out sorted, `id` before `kind`, while the outer members keep a
  // fixed order that is not alphabetical.
  EXPECT_EQ(
      json::to_text(*input).value(),
      R"({"skill_id":"s1","selector":{"kind":"exact","value":"A"},"target":{"id":"B","kind":"station"},)"
      R"("policy_overrides":{}})");
}

// Only the first bar separates, so an id may contain bars itself: "chamber|c|1" gives kind
// "chamber" and id "c|1". A kind with a bar would not survive the round trip. An empty id still
// splits, but a text without a bar does not.
TEST(SkillBindingForm, SplitsTargetChoiceAtFirstBar) {
  EXPECT_EQ(api::target_choice_text("chamber", "c|1"), "chamber|c|1");
  EXPECT_EQ(api::split_target_choice("chamber|c|1"), (api::TargetChoice{"chamber", "c|1"}));
  EXPECT_EQ(api::split_target_choice("station|"), (api::TargetChoice{"station", ""}));
  EXPECT_EQ(api::split_target_choice("station"), std::nullopt);
}

TEST(SkillBindingForm, SendsNothingWithoutVersionOrTarget) {
  EXPECT_EQ(api::new_skill_binding("s1", "", "station|B"), std::nullopt);
  EXPECT_EQ(api::new_skill_binding("s1", "A", ""), std::nullopt);
  // A target text without a bar counts as no target.
  EXPECT_EQ(api::new_skill_binding("s1", "A", "stationB"), std::nullopt);
  const auto split = api::new_skill_binding("s1", "A", "chamber|x|y");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->target.dump(), R"({"id":"x|y","kind":"chamber"})");
}

TEST(SkillBindingForm, RowStartsAtSelectedVersionOrFirst) {
  const std::vector<api::SkillVersionView> versions{skill_version("v1", "draft"),
                                                    skill_version("v2", "approved"),
                                                    skill_version("v3", "approved")};
  const auto offered = api::approved_versions(versions);
  ASSERT_EQ(offered.size(), 2u);

  // The expected number is an index into the offered list, not into all versions: v3 is third
  // overall but has index 1 here, since the draft v1 was filtered out. A selector that names no
  // offered version falls back to index 0.
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {R"({"kind":"exact","value":"v3"})", 1},
      {R"({"kind":"exact","value":"v1"})", 0},  // not offered
      {R"({"kind":"exact"})", 0},
      {R"({"kind":"exact","value":3})", 0},
      {"null", 0},
  };
  for (const auto& [selector, expected] : cases) {
    auto binding = json::from_text<api::SkillBindingView>(binding_text(selector, kTail));
    ASSERT_TRUE(binding) << selector;
    EXPECT_EQ(api::retarget_start(*binding, offered), expected) << selector;
  }
  auto binding = json::from_text<api::SkillBindingView>(binding_text("{}", kTail));
  EXPECT_EQ(api::selector_value(*binding), "");
  // With nothing offered there is no index 0 to fall back to, so the result is empty.
  EXPECT_EQ(api::retarget_start(*binding, {}), std::nullopt);
}

TEST(SkillBindingForm, KeepsOnlyTheSkillsBindings) {
  std::vector<api::SkillBindingView> bindings(3);
  bindings[0].skill_id = "s1";
  bindings[1].skill_id = "s2";
  bindings[2].skill_id = "s1";
  bindings[2].id = "b3";
  const auto kept = api::bindings_of_skill(bindings, "s1");
  ASSERT_EQ(kept.size(), 2u);
  // The kept bindings stay in their original order, so the third input becomes the second result.
  EXPECT_EQ(kept[1].id, "b3");
}
