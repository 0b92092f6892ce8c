// The setup form's functions, as tables: times, schedules, capability names, application ids,
// the governed local model, Chamber names and folders, and the member and day toggles.

#include "desktop/station_page/setup_form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "station_dom.hpp"

namespace tarno::desktop::station_page {
namespace setup_form_test {

using D = AvailabilityWeekday;
using Scheduled = LocalAvailability::Scheduled;

// Pins down the functions behind the setup form, which take plain values and return plain results
// without cells or a page. Typed text goes in and comes out as minutes, availability windows,
// capability names, id lists or a model configuration. Input that cannot be used comes back as an
// empty optional, false or a message, depending on the function. The later tests cover the rules
// for lists of Chambers, members and days, where order and identity matter.
const std::string kDigest(64, 'a');

TEST(SetupForm, ParsesLocalTimes) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> minute;
  };
  // The result is hours * 60 + minutes, so 23:59 is 1439, the highest value, and 24:00 is refused.
  // One digit is enough on either side, which makes 9:5 the minute 545. A single leading plus is
  // accepted, but a second plus, a minus, spaces, a missing part or a third part are not.
  const Case cases[] = {
      {"09:30", 570}, {"9:5", 545},    {"+9:05", 545},   {"0:0", 0},    {"23:59", 1439},
      {"24:00", {}},  {"12:60", {}},   {"12:30:00", {}}, {" 9:00", {}}, {"0930", {}},
      {":30", {}},    {"9:", {}},      {"", {}},         {"+:30", {}},  {"-1:00", {}},
      {"9:+", {}},    {"99999:0", {}}, {"++9:00", {}},   {"9 :00", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_local_minute(c.text), c.minute) << c.text;
  EXPECT_EQ(format_local_minute(540), "09:00");
  // 90 is 1 * 60 + 30, and both parts are padded to two digits.
  EXPECT_EQ(format_local_minute(90), "01:30");
  EXPECT_EQ(format_local_minute(1020), "17:00");
}

TEST(SetupForm, AvailabilityFromTheForm) {
  struct Case {
    std::string_view what;
    Lang lang;
    bool scheduled;
    std::string_view zone;
    std::vector<D> days;
    std::string_view start;
    std::string_view end;
    // Either the availability to store or the message for the owner, in the row's language.
    std::expected<LocalAvailability, std::string> result;
  };
  // The zone is checked before days and times: the row with a blank zone, no day and the times "x"
  // and "y" gets this message.
  const std::string zone_message = "Enter an IANA timezone such as Europe/Amsterdam.";
  // A window's length is end minus start, with 1440 added when the end is earlier. 09:00 to 17:00
  // is 1020 - 540 = 480; 22:00 to 06:00 is 360 - 1320 + 1440 = 480, stored under the day it
  // starts. Equal times give 1440 and not 0. Trimming the zone also removes the no-break space
  // U+00A0.
  const Case cases[] = {
      {"not scheduled ignores the rest",
       Lang::En,
       false,
       "",
       {},
       "",
       "",
       LocalAvailability{LocalAvailability::AppOpen{}}},
      {"trimmed zone, days sorted without repeats",
       Lang::En,
       true,
       "  Europe/Amsterdam \u00A0",
       {D::Friday, D::Monday, D::Monday},
       "09:00",
       "17:00",
       LocalAvailability{
           Scheduled{"Europe/Amsterdam", {{D::Monday, 540, 480}, {D::Friday, 540, 480}}}}},
      {"past midnight",
       Lang::En,
       true,
       "UTC",
       {D::Sunday},
       "22:00",
       "06:00",
       LocalAvailability{Scheduled{"UTC", {{D::Sunday, 1320, 480}}}}},
      {"equal times are a whole day",
       Lang::En,
       true,
       "UTC",
       {D::Tuesday},
       "08:00",
       "08:00",
       LocalAvailability{Scheduled{"UTC", {{D::Tuesday, 480, 1440}}}}},
      {"empty zone before no day",
       Lang::En,
       true,
       " ",
       {},
       "x",
       "y",
       std::unexpected(zone_message)},
      {"unknown zone",
       Lang::En,
       true,
       "Mars/Olympus",
       {D::Monday},
       "09:00",
       "17:00",
       std::unexpected(zone_message)},
      {"no day",
       Lang::Fr,
       true,
       "UTC",
       {},
       "09:00",
       "17:00",
       std::unexpected(std::string("Choisissez au moins un jour."))},
      {"bad end time",
       Lang::En,
       true,
       "UTC",
       {D::Monday},
       "09:00",
       "25:00",
       std::unexpected(std::string("Choose valid start and end times."))},
      {"bad start time",
       Lang::Pl,
       true,
       "UTC",
       {D::Monday},
       "",
       "10:00",
       std::unexpected(std::string("Wybierz prawidłowe godziny początku i końca."))},
      {"zone message in Dutch",
       Lang::Nl,
       true,
       "",
       {D::Monday},
       "09:00",
       "10:00",
       std::unexpected(std::string("Voer een IANA-tijdzone in, zoals Europe/Amsterdam."))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(availability_from_form(c.lang, c.scheduled, c.zone, c.days, c.start, c.end), c.result)
        << c.what;
}

TEST(SetupForm, CapabilityNamesInTheirFixedOrder) {
  struct Case {
    CapabilityFlags flags;
    std::vector<std::string> names;
  };
  // The row of eight true values is positional, so it depends on the declaration order of
  // CapabilityFlags. The names come out in one fixed order, with the absent ones left out.
  const Case cases[] = {
      {{}, {}},
      {{.read = true, .host_shell = true, .sandbox_shell = true},
       {"filesystem.read", "process.exec_host", "process.exec_sandboxed"}},
      {{true, true, true, true, true, true, true, true},
       {"filesystem.read", "filesystem.write", "process.exec_host", "process.exec_sandboxed",
        "browser.automate", "computer.observe", "computer.control", "model.local"}},
      {{.control = true, .local_model = true}, {"computer.control", "model.local"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selected_capabilities(c.flags), c.names);
    // Reads the names back into flags, so the two functions must stay inverse to each other when a
    // capability is added.
    EXPECT_EQ(capability_flags(c.names), c.flags);
  }
  // Names must match exactly. A capital letter or a trailing space makes a name unknown, and
  // unknown names are skipped without an error.
  EXPECT_EQ(capability_flags({"Filesystem.read", "model.local "}), CapabilityFlags{});
}

TEST(SetupForm, CapabilityStatusLines) {
  chat_runner::providers::LocalCapabilityStatus ready{"fine", true, 0};
  chat_runner::providers::LocalCapabilityStatus broken{"missing", false, 2};
  const auto& copy = station_copy::EN;
  // The account flag is looked at before the health, so a ready capability still reads as not
  // enabled. A null status gives the same line as one that is not ready, and the status's own
  // text, "fine" or "missing", is not shown.
  EXPECT_EQ(capability_status(copy, false, &ready), "Not enabled for this account");
  EXPECT_EQ(capability_status(copy, true, &ready), "Ready locally");
  EXPECT_EQ(capability_status(copy, true, &broken), "Needs a local permission or installation fix");
  EXPECT_EQ(capability_status(copy, true, nullptr), "Needs a local permission or installation fix");
}

TEST(SetupForm, ApplicationIds) {
  // Trimming takes away the carriage return as well as spaces, blank lines vanish, and the ids end
  // up sorted without repeats.
  EXPECT_EQ(application_scope_from_input("b.app\r\n\n  a.app  \nb.app"),
            (std::vector<std::string>{"a.app", "b.app"}));
  struct Case {
    std::string text;
    bool valid;
  };
  // At least one id is required, and one bad line spoils the whole input. An id needs a dot;
  // hyphens and digits are fine, underscores and non-ASCII letters are not. The limit is 255
  // bytes: 252 letters plus ".ab" just fit.
  const Case cases[] = {
      {"b.app\r\n\n  a.app  \nb.app", true},
      {"", false},
      {" \n\t\n", false},
      {"nodot", false},
      {"com.under_score", false},
      {"com.ex-ample.App9", true},
      {std::string(253, 'a') + ".ab", false},  // 256 bytes
      {std::string(252, 'a') + ".ab", true},   // 255 bytes
      {"com.example.app\nbad id", false},
      {"com.exämple", false},
  };
  for (const auto& c : cases) EXPECT_EQ(application_scope_is_valid(c.text), c.valid) << c.text;
  // Unlike the application ids, these lines keep their order and their repeats.
  EXPECT_EQ(
      trimmed_lines(" https://a.example \n\n\nhttps://b.example\nhttps://a.example"),
      (std::vector<std::string>{"https://a.example", "https://b.example", "https://a.example"}));
}

TEST(SetupForm, GovernedLocalModel) {
  struct Case {
    std::string endpoint, digest, context, output;
    std::expected<LocalModelConfig, std::string> result;
  };
  const std::string ep = "http://127.0.0.1:11434/";
  // The context limit is parsed before the output limit, so the first row, bad in both, names the
  // context. Numbers may have spaces around them and a leading plus; 4294967296 is 2^32, one more
  // than 32 bits hold. An output limit above the context, a host that is not local and a short
  // digest share the policy message. A "sha256:" prefix is optional and is kept as typed.
  const Case cases[] = {
      {ep, kDigest, "letters", "also bad",
       std::unexpected(std::string("invalid context token limit"))},
      {ep, kDigest, " 8192 ", "+4096", LocalModelConfig{ep, "llama3", kDigest, 8192, 4096}},
      {ep, kDigest, "8192", "-1", std::unexpected(std::string("invalid output token limit"))},
      {ep, kDigest, "4294967296", "1", std::unexpected(std::string("invalid context token limit"))},
      {ep, kDigest, "1024", "4096",
       std::unexpected(std::string("invalid governed local model policy"))},
      {"http://example.com/", kDigest, "8192", "4096",
       std::unexpected(std::string("invalid governed local model policy"))},
      {ep, "abc", "8192", "4096",
       std::unexpected(std::string("invalid governed local model policy"))},
      {" " + ep, "sha256:" + kDigest, "8192", "4096",
       LocalModelConfig{ep, "llama3", "sha256:" + kDigest, 8192, 4096}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_model_config_from_form(c.endpoint, " llama3 ", c.digest, c.context, c.output),
              c.result)
        << c.context << "/" << c.output << "/" << c.endpoint;
  // The summary trims the digest, drops the "sha256:" prefix and shows the first 12 characters
  // with an ellipsis. A digest of exactly 12 gets the ellipsis too, while the shorter "abc" is
  // shown bare.
  EXPECT_EQ(pinned_model_summary({ep, "llama3", " sha256:0123456789abcdef ", 1, 1}),
            "llama3 · 0123456789ab…");
  EXPECT_EQ(pinned_model_summary({ep, "m", "abc", 1, 1}), "m · abc");
  EXPECT_EQ(pinned_model_summary({ep, "m", "sha256:0123456789ab", 1, 1}), "m · 0123456789ab…");
}

TEST(SetupForm, UpsertKeepsOrder) {
  std::vector<ReviewedChamber> list(3, blank_reviewed_chamber());
  // The vector was filled with copies of one Chamber, so the three share an id until this loop.
  // Upsert matches by id and could not tell them apart.
  for (auto& c : list) c.id = core::ChamberId::new_v4();
  auto edited = list[1];
  edited.name = "edited";
  const auto replaced = upsert_reviewed_chamber(list, edited);
  ASSERT_EQ(replaced.size(), 3u);
  EXPECT_EQ(replaced[0], list[0]);
  EXPECT_EQ(replaced[1].name, "edited");
  EXPECT_EQ(replaced[2], list[2]);
  const auto fresh = blank_reviewed_chamber();
  // The id of fresh is not in the list, so it goes to the end. The size of 4 also shows that the
  // earlier upsert left list itself alone.
  const auto appended = upsert_reviewed_chamber(list, fresh);
  ASSERT_EQ(appended.size(), 4u);
  EXPECT_EQ(appended[3], fresh);
  EXPECT_EQ(fresh.capabilities, std::vector<std::string>{"filesystem.read"});
  EXPECT_NE(blank_reviewed_chamber().id, fresh.id);
}

TEST(SetupForm, ChamberNamesAndFolders) {
  auto other = blank_reviewed_chamber();
  other.name = "Docs";
  other.workspace_roots = {"/home/a/project"};
  const std::vector<ReviewedChamber> saved{other};
  const auto mine = core::ChamberId::new_v4();
  struct NameCase {
    std::string_view name;
    bool same_id;
    bool unique;
  };
  // Names are compared after trimming and without regard to ASCII case, so "  dOCS " clashes with
  // "Docs". The entry with the Chamber's own id is skipped, which lets a Chamber keep its name
  // when it is saved again.
  const NameCase names[] = {
      {"  dOCS ", false, false},
      {"Docs", true, true},
      {"Docs2", false, true},
      {"DOCS\u00C9", false, true},
  };
  for (const auto& c : names)
    EXPECT_EQ(chamber_name_unique(saved, c.same_id ? other.id : mine, c.name), c.unique) << c.name;
  EXPECT_FALSE(chamber_name_unique({[] {
                                     auto c = blank_reviewed_chamber();
                                     c.name = "Caf\u00E9";
                                     return c;
                                   }()},
                                   mine, "caf\u00E9"));
  EXPECT_TRUE(chamber_name_unique({[] {
                                    auto c = blank_reviewed_chamber();
                                    c.name = "Caf\u00E9";
                                    return c;
                                  }()},
                                  mine, "CAF\u00C9"));

  struct FolderCase {
    std::string_view folder;
    bool disjoint;
  };
  // Folders clash when one equals or contains the other, in either direction, and a trailing slash
  // changes nothing. The comparison goes by whole path parts: /home/a/project2 and /home/a/proj
  // merely share leading letters with /home/a/project.
  const FolderCase folders[] = {
      {"/home/a/project", false}, {"/home/a/project/", false}, {"/home/a/project/src", false},
      {"/home/a", false},         {"/home/a/project2", true},  {"/home/a/proj", true},
      {"/srv/project", true},
  };
  for (const auto& c : folders)
    EXPECT_EQ(folders_disjoint(saved, mine, {std::filesystem::path(c.folder)}), c.disjoint)
        << c.folder;
  // The Chamber's own stored folders are left out, so saving it again does not clash with itself.
  EXPECT_TRUE(folders_disjoint(saved, other.id, {"/home/a/project"}));
}

TEST(SetupForm, MemberAndDayToggles) {
  std::vector<std::string> ids{"a"};
  EXPECT_EQ(toggle_user_id(toggle_user_id(ids, "c"), "c"), ids);
  // Added ids are put in sorted order, not in the order they were chosen.
  EXPECT_EQ(toggle_user_id(toggle_user_id({}, "b"), "a"), (std::vector<std::string>{"a", "b"}));
  // Ids are case-sensitive: "a" does not remove "A" but joins it.
  EXPECT_EQ(toggle_user_id({"A"}, "a"), (std::vector<std::string>{"A", "a"}));
  // Days follow the week, so Monday goes ahead of the Friday that was chosen earlier.
  EXPECT_EQ(toggle_day({D::Friday}, D::Monday), (std::vector<D>{D::Monday, D::Friday}));
  EXPECT_EQ(toggle_day({D::Monday, D::Friday}, D::Monday), std::vector<D>{D::Friday});

  const std::vector<api::MemberView> members{testing::member("owner"), testing::member("b")};
  EXPECT_EQ(members_without_owner(members, std::string("owner")).size(), 1u);
  // With no known owner nobody is filtered out.
  EXPECT_EQ(members_without_owner(members, std::nullopt).size(), 2u);
}

TEST(SetupForm, StepsMoveByOne) {
  // Both ends hold still: stepping back from the first step or forward from the last returns the
  // same step.
  EXPECT_EQ(previous_step(SetupStep::Name), SetupStep::Name);
  EXPECT_EQ(next_step(SetupStep::Review), SetupStep::Review);
  EXPECT_EQ(next_step(SetupStep::Capabilities), SetupStep::DataHandling);
  EXPECT_EQ(previous_step(SetupStep::DataHandling), SetupStep::Capabilities);
}

}  // namespace setup_form_test
}  // namespace tarno::desktop::station_page
