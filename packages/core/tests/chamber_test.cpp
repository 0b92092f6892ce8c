/*
 * Reads Chamber objects from JSON and then validates them, checking which stage refuses what. The
 * reader reports errors of shape, such as missing, duplicate or mistyped members, while validate
 * reports bad values in a chamber that read well. Inputs start from one valid object whose members
 * are swapped, dropped or added to, so a row differs from a good chamber just where it says so. A
 * second test looks at the values that were read, and at the array form, where members go by
 * position.
 */
#include "core/station/chamber.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

// Keeps its JSON quotes so that it can be spliced in as a member value. A nil UUID reads without
// error; validate refuses it as chamber, station or owner id, but accepts it among the allowed
// skill versions.
constexpr std::string_view kNil = R"("00000000-0000-0000-0000-000000000000")";
constexpr std::string_view kUser = R"({"kind":"user","id":"00000000-0000-4000-8000-000000000009"})";

using Members = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A valid Chamber object with some members replaced (nullopt leaves one out) and raw text
// appended before the closing brace.
std::string chamber_text(const Members& changes = {}, const std::string& extra = "") {
  // The values are raw JSON text, so a replacement can be null, a number or an object as well as a
  // string. Capabilities stand out of index order here while the array form in ReadValues lists
  // them sorted, and both must give the same set.
  Members members = {
      {"schema_version", "1"},
      {"id", R"("00000000-0000-4000-8000-000000000001")"},
      {"station_id", R"("00000000-0000-4000-8000-000000000002")"},
      {"owner_user_id", R"("00000000-0000-4000-8000-000000000003")"},
      {"name", R"("Invoices")"},
      {"display_hint", R"("Scanned bills")"},
      {"state", R"("active")"},
      {"capabilities", R"(["filesystem.write","filesystem.read"])"},
      {"data_egress", R"("protected")"},
      {"sharing", R"({"mode":"owner_only"})"},
      {"allowed_skill_versions", R"(["00000000-0000-4000-8000-000000000004"])"},
      {"policy_revision", "3"},
  };
  // A key that matches no member changes nothing, so new or repeated members have to go through
  // extra instead.
  for (const auto& [key, value] : changes)
    for (auto& member : members)
      if (member.first == key) member.second = value;
  std::string out = "{";
  // The text holds just the opening brace until a member is written, so its size tells whether a
  // comma is due. This still works when the first member is left out.
  for (const auto& [key, value] : members)
    if (value) out += (out.size() > 1 ? ",\"" : "\"") + key + "\":" + *value;
  // extra has to bring its own leading comma, as in ,"name":"Again", which is how the duplicate
  // field row is made.
  return out + extra + "}";
}

// Adds quotes but escapes nothing, so it suits only text without quotes, backslashes or control
// characters.
std::string json_string(const std::string& text) {
  return '"' + text + '"';
}

// A row with a read error never reaches validate, so its invalid text is not compared and stays
// empty.
struct Case {
  std::string text;
  std::string read_error;  // empty: reads
  std::string invalid;     // empty: passes validate
};

// The schema version shows how the stages divide the work: 65536 does not fit a u16 and fails in
// the reader, while 7 fits, reads well and is refused by validate.
TEST(Chamber, ReadAndValidate) {
  // One character of three bytes. The loop makes 43 of them, 129 bytes, which is one over the name
  // limit of 128 and proves that bytes are counted, not characters.
  const std::string euro = "\xE2\x82\xAC";
  std::string euros;
  for (int i = 0; i < 43; ++i) euros += euro;
  // Rows with two bad values fix the order of the checks: chamber id, station id, owner, name,
  // then policy revision, with the display hint also before the revision. For names, blankness is
  // tested before length, so 200 spaces report as empty. Length counts the untrimmed text: a
  // space, 127 letters and a space make 129 bytes and are too long.
  const std::vector<Case> cases = {
      {chamber_text(), "", ""},
      {chamber_text({{"display_hint", std::nullopt}}), "", ""},
      {chamber_text({{"display_hint", "null"}}), "", ""},
      {chamber_text({{"display_hint", R"("")"}}), "", "display_hint must not be empty"},
      {chamber_text({{"display_hint", R"("   ")"}}), "", "display_hint must not be empty"},
      {chamber_text({{"display_hint", json_string(std::string(256, 'h'))}}), "", ""},
      {chamber_text({{"display_hint", json_string(std::string(257, 'h'))}}), "",
       "display_hint exceeds the maximum length of 256 bytes"},
      {chamber_text({{"allowed_skill_versions", std::nullopt}}),
       "missing field `allowed_skill_versions`", ""},
      {chamber_text({{"allowed_skill_versions", "[]"}}), "", ""},
      {chamber_text({{"allowed_skill_versions", std::string("[") + std::string(kNil) + "]"}}), "",
       ""},
      {chamber_text({{"allowed_skill_versions", R"(["nope"])"}}),
       "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 4", ""},
      {chamber_text({}, R"(,"name":"Again")"), "duplicate field `name`", ""},
      {chamber_text({}, R"(,"colour":{"r":[1,2]})"), "", ""},
      {chamber_text({{"schema_version", "0"}}), "",
       "unsupported Chamber schema version 0; expected 1"},
      {chamber_text({{"schema_version", "7"}}), "",
       "unsupported Chamber schema version 7; expected 1"},
      {chamber_text({{"schema_version", "65536"}}), "invalid value: integer `65536`, expected u16",
       ""},
      {chamber_text({{"schema_version", "-1"}}), "invalid value: integer `-1`, expected u16", ""},
      {chamber_text({{"id", std::string(kNil)}, {"station_id", std::string(kNil)}}), "",
       "chamber_id must not be a nil UUID"},
      {chamber_text({{"station_id", std::string(kNil)}, {"owner_user_id", std::string(kNil)}}), "",
       "station_id must not be a nil UUID"},
      {chamber_text({{"owner_user_id", std::string(kNil)}, {"name", R"("")"}}), "",
       "owner_user_id must not be a nil UUID"},
      {chamber_text({{"name", json_string(std::string(128, 'n'))}}), "", ""},
      {chamber_text({{"name", json_string(std::string(129, 'n'))}}), "",
       "chamber_name exceeds the maximum length of 128 bytes"},
      {chamber_text({{"name", json_string(" " + std::string(127, 'n') + " ")}}), "",
       "chamber_name exceeds the maximum length of 128 bytes"},
      {chamber_text({{"name", json_string(euros)}}), "",
       "chamber_name exceeds the maximum length of 128 bytes"},
      {chamber_text({{"name", json_string(std::string(200, ' '))}}), "",
       "chamber_name must not be empty"},
      {chamber_text({{"name", R"("")"}, {"policy_revision", "0"}}), "",
       "chamber_name must not be empty"},
      {chamber_text({{"display_hint", R"(" ")"}, {"policy_revision", "0"}}), "",
       "display_hint must not be empty"},
      {chamber_text({{"policy_revision", "0"}}), "", "policy_revision must not be a nil UUID"},
      {chamber_text({{"policy_revision", "1.0"}}),
       "invalid type: floating point `1.0`, expected u64", ""},
      {chamber_text({{"capabilities", "[]"}}), "", ""},
      {chamber_text({{"capabilities", R"(["filesystem.Read"])"}}),
       "unknown variant `filesystem.Read`, expected one of `filesystem.read`, `filesystem.write`, "
       "`process.exec_sandboxed`, `process.exec_host`, `browser.automate`, `computer.observe`, "
       "`computer.control`, `network.egress`, `secrets.use`, `model.local`",
       ""},
      {chamber_text({{"state", R"("paused")"}}), "", ""},
      {chamber_text({{"state", R"("Active")"}}),
       "unknown variant `Active`, expected one of `draft`, `active`, `paused`, `revoked`", ""},
      {chamber_text({{"data_egress", R"("open")"}}),
       "unknown variant `open`, expected one of `local_first`, `protected`, `standard`", ""},
      {chamber_text({{"sharing", R"({"mode":"selected"})"}}), "missing field `principals`", ""},
      {chamber_text({{"sharing", R"({"mode":"selected","principals":[],"principals":[]})"}}),
       "duplicate field `principals`", ""},
      {chamber_text({{"sharing", R"({"mode":"selected","principals":[]})"}}), "", ""},
      {chamber_text({{"sharing", R"({"principals":[1],"mode":"owner_only"})"}}), "", ""},
      {chamber_text({{"sharing", R"({"x":1})"}}), "missing field `mode`", ""},
      {chamber_text({{"sharing", R"({"mode":"owner_only","mode":"owner_only"})"}}),
       "duplicate field `mode`", ""},
      {chamber_text({{"sharing", R"({"mode":"everyone"})"}}),
       "unknown variant `everyone`, expected one of `owner_only`, `selected`, `organization`", ""},
      {chamber_text({{"sharing", R"("owner_only")"}}),
       "invalid type: string \"owner_only\", expected internally tagged enum SharingPolicy", ""},
      {chamber_text({{"sharing", R"(["selected"])"}}),
       "invalid length 0, expected struct variant SharingPolicy::Selected with 1 element", ""},
      {chamber_text({{"sharing", R"(["organization",[]])"}}), "trailing characters", ""},
      {chamber_text({{"sharing", std::string(R"(["selected",[)") + std::string(kUser) + "]]"}}), "",
       ""},
      {chamber_text({{"sharing", R"({"mode":"selected","principals":{}})"}}),
       "invalid type: map, expected a sequence", ""},
      {"[1]", "invalid length 1, expected struct Chamber with 12 elements", ""},
      {R"("chamber")", "invalid type: string \"chamber\", expected struct Chamber", ""},
  };
  // The sharing rows pin how a tagged value reads. Principals are required for selected but
  // ignored for owner_only, where even [1] is accepted. In array form the mode comes first and
  // selected takes one more element, while organization takes none, so a second element there
  // counts as trailing characters.
  for (const auto& c : cases) {
    const auto read = json::from_text<Chamber>(c.text);
    // Success is mapped to an empty string, so one comparison checks both whether the read failed
    // and with which exact message.
    EXPECT_EQ(read ? "" : read.error().message, c.read_error) << c.text;
    // After a refused read there is no chamber to validate or compare.
    if (!read) continue;
    const auto valid = read->validate();
    EXPECT_EQ(valid ? "" : valid.error().message(), c.invalid) << c.text;
    // The reader over an already parsed value agrees.
    EXPECT_EQ(json::from_value<Chamber>(json::parse(c.text).value()).value(), *read) << c.text;
  }
}

TEST(Chamber, ReadValues) {
  const auto chamber = json::from_text<Chamber>(
      chamber_text({{"display_hint", "null"},
                    {"capabilities", R"(["filesystem.read","filesystem.read"])"},
                    {"sharing", std::string(R"({"principals":[)") + std::string(kUser) + "," +
                                    std::string(kUser) + R"(],"mode":"selected"})"}}));
  ASSERT_TRUE(chamber) << chamber.error().text();
  EXPECT_EQ(chamber->display_hint, std::nullopt);
  // The capability was sent twice and is held once.
  EXPECT_EQ(chamber->capabilities, CapabilitySet{Capability::FilesystemRead});
  const auto principal =
      ActorRef{ActorKind::User, Uuid::from_str("00000000-0000-4000-8000-000000000009").value()};
  // The same user was sent twice and counts as one principal. The list also stood before the mode
  // in the text, so the reader cannot rely on meeting the mode first.
  EXPECT_EQ(chamber->sharing, (SharingPolicy{SharingPolicy::Selected{{principal}}}));

  // Principals dropped beside another mode; equality sees the whole sharing policy.
  const auto owner_only = json::from_text<Chamber>(
      chamber_text({{"sharing", std::string(R"({"mode":"owner_only","principals":[)") +
                                    std::string(kUser) + "]}"}}));
  // The base text has no principals at all, so equality here shows that the dropped list leaves no
  // trace in the value.
  EXPECT_EQ(owner_only.value(), json::from_text<Chamber>(chamber_text()).value());
  EXPECT_NE(
      owner_only.value(),
      json::from_text<Chamber>(chamber_text({{"sharing", R"({"mode":"organization"})"}})).value());

  // The array form, hint as a null element.
  const auto array = json::from_text<Chamber>(
      R"([1,"00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002",)"
      R"("00000000-0000-4000-8000-000000000003","Invoices",null,"active",)"
      R"(["filesystem.read","filesystem.write"],"protected",["owner_only"],)"
      R"(["00000000-0000-4000-8000-000000000004"],3])");
  auto expected = json::from_text<Chamber>(chamber_text()).value();
  // The base text carries a display hint while the array has null in that place, so this is the
  // one difference to remove. The array needs the null, because leaving the element out would
  // shift all later members by one position.
  expected.display_hint.reset();
  EXPECT_EQ(array.value(), expected);
}

}  // namespace
}  // namespace tarno::core
