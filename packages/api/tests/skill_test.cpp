/*
 * Checks how skill and skill-version records are read from JSON, how two request records are
 * written, and how the helper functions over these records answer. The read tests pair a JSON text
 * with its outcome, "ok" or the reader's error message, so a change of wording in the reader fails
 * them too. The texts come from small templates with a gap for the members under test, which keeps
 * a case down to what it varies. The update test builds its version records by hand instead, since
 * its answers rest on just an id, a status and a time.
 */
#include "api/records/skill.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/records/skill_version.hpp"
#include "api_read_cases.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace api = tarno::api;
namespace json = tarno::json;

namespace {

using api_cases::read_outcome;

// `%CURRENT%` marks the place of the optional `current_version_id` member. Whatever replaces it
// must bring its own trailing comma, because an empty replacement has to leave valid JSON as well.
const std::string kSkill =
    R"({"id":"s1","slug":"lint","name":"Lint","description":"d","scope":"private","owner_id":"u",)"
    R"("status":"active",%CURRENT%"created_at":"t0","updated_at":"t1"})";

// The 9 is the length of the marker. With "" the text runs on from `"active",` straight to
// `"created_at"`, so the member is absent, which is a different case from a null.
std::string skill_text(std::string_view current) {
  std::string text = kSkill;
  return text.replace(text.find("%CURRENT%"), 9, current);
}

// The fixed part ends in a comma, so `members` must hold at least one member and must not end in a
// comma. `package_bytes` and `created_at` are left to the caller, so that a case can spoil them or
// leave them out.
std::string version_text(std::string_view members) {
  return std::string(
             R"({"version":{"id":"v1","status":"draft"},"manifest":null,"platforms":["macos"],)") +
         std::string(members) + "}";
}

// The id and status are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes. Members not set here keep their defaults.
api::SkillVersionView version(std::string_view id, std::string_view status,
                              std::string created_at) {
  api::SkillVersionView v;
  v.version = json::parse(R"({"id":")" + std::string(id) + R"(","status":")" + std::string(status) +
                          R"("})")
                  .value();
  v.created_at = std::move(created_at);
  return v;
}

}  // namespace

TEST(SkillRecords, Reads) {
  // A record also reads from an array of its members in a fixed order. There the optional member
  // needs its place: with the null kept the array has 10 values and reads, while 9 values fail on
  // the length.
  const std::pair<std::string, std::string> cases[] = {
      {skill_text(""), "ok"},
      {skill_text(R"("current_version_id":null,)"), "ok"},
      {skill_text(R"("current_version_id":"v1",)"), "ok"},
      {R"({"id":"s1","slug":"l","name":"n","scope":"private","owner_id":"u","status":"a","created_at":"t",)"
       R"("updated_at":"t"})",
       "missing field `description`"},
      {R"(["s1","l","n","d","private","u","a",null,"t","t"])", "ok"},
      {R"(["s1","l","n","d","private","u","a",null,"t"])",
       "invalid length 9, expected struct SkillView with 10 elements"},
      {"5", "invalid type: integer `5`, expected struct SkillView"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::SkillView>(text), expected) << text;
  // "ok" says nothing about the value that was read, so this looks at it: an explicit null becomes
  // an empty optional.
  EXPECT_EQ(json::from_text<api::SkillView>(skill_text(R"("current_version_id":null,)"))
                ->current_version_id,
            std::nullopt);
}

TEST(SkillRecords, VersionReads) {
  // 18446744073709551615 is the largest u64 and is accepted. -1 is an integer out of range and
  // gives "invalid value", while 1.5 is of another type and gives "invalid type". `version` may be
  // null but not missing: null is a value like any other for it, whereas an absent key is an
  // error.
  const std::pair<std::string, std::string> cases[] = {
      {version_text(R"("package_bytes":18446744073709551615,"created_at":"t")"), "ok"},
      {version_text(R"("package_bytes":-1,"created_at":"t")"),
       "invalid value: integer `-1`, expected u64"},
      {version_text(R"("package_bytes":1.5,"created_at":"t")"),
       "invalid type: floating point `1.5`, expected u64"},
      {version_text(R"("package_bytes":1,"created_at":"t","published_at":null,"revoked_at":"r")"),
       "ok"},
      {version_text(R"("package_bytes":1)"), "missing field `created_at`"},
      {R"({"version":null,"manifest":null,"platforms":[],"package_bytes":0,"created_at":"t"})",
       "ok"},
      {R"({"version":null,"manifest":null,"platforms":null,"package_bytes":0,"created_at":"t"})",
       "invalid type: null, expected a sequence"},
      {R"({"version":null,"manifest":null,"platforms":[1],"package_bytes":0,"created_at":"t"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"manifest":null,"platforms":[],"package_bytes":0,"created_at":"t"})",
       "missing field `version`"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_outcome<api::SkillVersionView>(text), expected) << text;
  // One more than the largest u64. The test asks only that reading fails and leaves the message
  // open.
  EXPECT_NE(read_outcome<api::SkillVersionView>(
                version_text(R"("package_bytes":18446744073709551616,"created_at":"t")")),
            "ok");

  // The two optional times may be missing altogether and then read as empty optionals.
  const auto absent =
      json::from_text<api::SkillVersionView>(version_text(R"("package_bytes":1,"created_at":"t")"));
  EXPECT_EQ(absent->published_at, std::nullopt);
  EXPECT_EQ(absent->revoked_at, std::nullopt);
}

TEST(SkillRecords, UploadedVersionReadsWholeOrFails) {
  const std::string good = version_text(R"("package_bytes":1,"created_at":"t")");
  EXPECT_EQ(read_outcome<api::UploadedSkillVersionView>(R"({"version":)" + good +
                                                        R"(,"artifact_reused":true})"),
            "ok");
  EXPECT_EQ(read_outcome<api::UploadedSkillVersionView>(R"({"version":)" + good +
                                                        R"(,"artifact_reused":"true"})"),
            "invalid type: string \"true\", expected a boolean");
  // The inner record lacks `manifest`, which fails the outer read as well. The message names the
  // inner member without saying where it was nested.
  EXPECT_EQ(
      read_outcome<api::UploadedSkillVersionView>(
          R"({"version":{"version":1,"platforms":[],"package_bytes":1,"created_at":"t"},"artifact_reused":false})"),
      "missing field `manifest`");
}

TEST(SkillRecords, WritesExactBytes) {
  // The order of the keys is that of the struct's members, so reordering the struct changes the
  // request text. An empty description is written as "" and not dropped.
  EXPECT_EQ(json::to_text(api::NewSkillView{"organization", "lint", "Lint \"x\"", ""}).value(),
            R"({"scope":"organization","slug":"lint","name":"Lint \"x\"","description":""})");
  EXPECT_EQ(json::to_text(api::SkillVersionTransitionView{"approved"}).value(),
            R"({"status":"approved"})");
}

TEST(SkillVersion, ReadsVersionAndManifestKeys) {
  auto v = json::from_text<api::SkillVersionView>(
      R"({"version":{"id":"v1","status":7,"semantic_version":"1.2.0"},)"
      R"("manifest":{"data_flow":"local","network":{"hosts":["a"],"allow":true}},)"
      R"("platforms":[],"package_bytes":0,"created_at":"t"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(api::skill_version_text(*v, "id"), "v1");
  EXPECT_EQ(api::skill_version_text(*v, "status"), std::nullopt);  // not a string: absent
  // A missing key gives the same answer as a value of the wrong type, so callers cannot tell the
  // two apart.
  EXPECT_EQ(api::skill_version_text(*v, "content_hash"), std::nullopt);
  // Manifest values come back as JSON text, so a string keeps its quotes, unlike the bare `v1`
  // above.
  EXPECT_EQ(api::skill_manifest_text(*v, "data_flow"), R"("local")");
  // Object keys come out sorted: the input has `hosts` before `allow`, the text has `allow` first.
  EXPECT_EQ(api::skill_manifest_text(*v, "network"), R"({"allow":true,"hosts":["a"]})");
  EXPECT_EQ(api::skill_manifest_text(*v, "other"), "null");

  // A default record holds null in place of both objects, and looking up a key in it must answer
  // as for a missing key.
  api::SkillVersionView null_version;
  EXPECT_EQ(api::skill_version_text(null_version, "id"), std::nullopt);
  EXPECT_EQ(api::skill_manifest_text(null_version, "data_flow"), "null");
}

// There is an update when an approved version has a greater `created_at` than the current one.
// Times compare as text, so "2024-01x" is greater than "2024-01", and equal times are no update.
// When the current id is unset or matches no version, one approved version is enough, whatever its
// time.
TEST(SkillVersion, HasUpdate) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::vector<api::SkillVersionView> versions;
    bool expected;
  };
  const Case cases[] = {
      {"newer approved",
       "v1",
       {version("v1", "approved", "2024-01"), version("v2", "approved", "2024-02")},
       true},
      {"newer pending",
       "v1",
       {version("v1", "approved", "2024-01"), version("v2", "pending_approval", "2024-02")},
       false},
      {"same created_at",
       "v1",
       {version("v1", "approved", "2024-01"), version("v2", "approved", "2024-01")},
       false},
      {"older approved",
       "v2",
       {version("v1", "approved", "2024-01"), version("v2", "draft", "2024-02")},
       false},
      {"longer text is greater",
       "v1",
       {version("v1", "approved", "2024-01"), version("v2", "approved", "2024-01x")},
       true},
      {"bytes compare unsigned",
       "v1",
       {version("v1", "approved", "2024-01"), version("v2", "approved", "2024-01\xC3\xA9")},
       true},
      {"no current version id", std::nullopt, {version("v1", "approved", "a")}, true},
      {"current id matches nothing",
       "gone",
       {version("v1", "draft", "a"), version("v2", "approved", "a")},
       true},
      {"current id matches nothing, none approved", "gone", {version("v1", "draft", "z")}, false},
      {"no versions", "v1", {}, false},
  };
  for (const auto& c : cases) {
    api::SkillView skill;
    skill.current_version_id = c.current;
    EXPECT_EQ(api::skill_has_update(skill, c.versions), c.expected) << c.name;
  }
  // A version whose `version` is null has no status and is never "approved".
  api::SkillView skill;
  // The skill has no current id, the case where a single approved version would already count, so
  // the false can only come from the missing status.
  EXPECT_FALSE(api::skill_has_update(skill, std::vector<api::SkillVersionView>(1)));
}

TEST(SkillVersion, NextStatuses) {
  using List = std::vector<std::string_view>;
  // The order within a list matters, as whole vectors are compared. "revoked" is final and has no
  // next status. Names are matched by exact case, so "Approved" is unknown and gets an empty list
  // too.
  const std::pair<const char*, List> cases[] = {
      {"draft", {"evaluating", "revoked"}},
      {"evaluating", {"draft", "pending_approval", "approved", "rejected", "revoked"}},
      {"pending_approval", {"approved", "rejected", "revoked"}},
      {"approved", {"superseded", "revoked"}},
      {"rejected", {"evaluating", "revoked"}},
      {"superseded", {"revoked"}},
      {"revoked", {}},
      {"Approved", {}},
  };
  for (const auto& [status, expected] : cases) {
    const auto next = api::next_skill_version_statuses(status);
    // Copying the returned range into a vector gives both sides one type to compare.
    EXPECT_EQ(List(next.begin(), next.end()), expected) << status;
  }
}
