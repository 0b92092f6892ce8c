/*
 * Exercises the Station configuration on disk: loading, saving, moving an unreadable file aside
 * and finding its folder, then turning an availability setting into a policy. The rule behind most
 * tests is that a missing or blank file means a new configuration, while one that holds something
 * unreadable is an error and must not be overwritten. Saving therefore depends on what is already
 * in the folder. Tests work in a temporary folder of their own and compare whole configurations,
 * so a member lost on the way shows up.
 */
#include "station/config/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "syscall_faults.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;
using chat_runner::testing::TempFolder;

// Replaces earlier content, and the stream closes on return, so the bytes are in the file before
// the next load.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, such as 0600.
  return info.st_mode & 0777;
}

// What a file holding only "{}" loads as. It isn't the same as the defaults, which have version 8
// and the filesystem.read capability: once a file has content, absent members are not filled from
// a new configuration.
LocalConfig empty_record() {
  LocalConfig config;
  config.version = 0;
  config.capabilities.clear();
  return config;
}

// Sets values unlike the defaults in nested and optional members too, so that a member dropped
// while saving or loading makes the comparison fail.
LocalConfig full_config() {
  LocalConfig config;
  config.enabled = true;
  config.activation_reviewed = true;
  config.station_name = "studio";
  config.runner_id = "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59";
  config.owner_user_id = "2a4b7c1d-0e9f-4a8b-8c7d-6e5f4a3b2c1d";
  config.chambers.push_back(LocalChamber{
      .id = core::ChamberId::from_str("6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b").value(),
      .name = "Work",
      .paused = false,
      .workspace_roots = {"/home/owner/work"},
      .capabilities = {"filesystem.read", "model.local"},
      .data_egress = core::DataEgressMode::Protected,
      .browser_origins = {},
      .application_scope = {},
      .local_model = LocalModelConfig{"http://127.0.0.1:11434", "llama3", std::string(64, 'a'),
                                      8192, 1024}});
  config.config_revision = 7;
  config.capabilities = {"filesystem.read", "model.local"};
  config.sharing_mode = LocalSharingMode::SelectedPeople;
  config.shared_user_ids = {"u-1"};
  config.availability.value = LocalAvailability::Scheduled{
      "Europe/Amsterdam", {core::WeeklyWindow{core::AvailabilityWeekday::Monday, 540, 480}}};
  config.availability_revision = 3;
  config.control_origin = "wss://gateway.example";
  return config;
}

struct FileCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as gtest requires.
  const char* name;
  std::optional<std::string> bytes;  // none: no file
  std::optional<LocalConfig> loads;  // none: an error naming the parse failure
};

class ConfigFileCases : public ::testing::TestWithParam<FileCase> {};

TEST_P(ConfigFileCases, LoadsWhatTheFileHolds) {
  TempFolder dir;
  const auto& c = GetParam();
  if (c.bytes) write_file(dir / "config.json", *c.bytes);
  const auto loaded = load_config(dir.path());
  if (c.loads) {
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, *c.loads);
  } else {
    ASSERT_FALSE(loaded);
    // The prefix ties the failure to parsing and names the file; a failure to read it begins with
    // "read" instead.
    EXPECT_TRUE(loaded.error().message.starts_with("parse " + (dir / "config.json").string()))
        << loaded.error().message;
  }
}

// A version above the current 8 is kept as it stands, and the member this code doesn't know is
// ignored rather than refused.
LocalConfig newer_schema() {
  auto config = empty_record();
  config.version = 9;
  config.enabled = true;
  return config;
}

// An id and a name are enough for a chamber; the rest comes from the struct's own defaults. The
// case without a name fails.
LocalConfig chamber_defaults() {
  auto config = empty_record();
  config.chambers.push_back(LocalChamber{
      .id = core::ChamberId::from_str("6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b").value(),
      .name = "A"});
  return config;
}

// The stray timezone in the app_open case is dropped, so only the revision differs from an empty
// record.
LocalConfig app_open_with_extra() {
  auto config = empty_record();
  config.availability_revision = 4;
  return config;
}

// No file, an empty file and one of blanks all load as the defaults, whereas "{}" and "[]" load as
// the empty record. Values are not repaired: a repeated key is refused instead of letting the last
// one win, "7" in quotes is not taken as a number, and an unknown sharing mode does not fall back
// to another. Nested records are strict too: the model lacks output_tokens and the schedule lacks
// its windows, and either one fails the whole file.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigFileCases,
    ::testing::Values(
        FileCase{"missing", std::nullopt, LocalConfig::defaults()},
        FileCase{"empty", "", LocalConfig::defaults()},
        FileCase{"blank", " \n\t", LocalConfig::defaults()},
        FileCase{"corrupt", "{\"version\": 8, \"enabled\": tr", std::nullopt},
        FileCase{"truncated_chamber", R"({"chambers": [{"id": "6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b"}]})",
                 std::nullopt},
        FileCase{"duplicate_key", R"({"enabled": true, "enabled": false})", std::nullopt},
        FileCase{"wrong_type", R"({"config_revision": "7"})", std::nullopt},
        FileCase{"unknown_sharing", R"({"sharing_mode": "everyone"})", std::nullopt},
        FileCase{"model_missing_member",
                 R"({"chambers": [{"id": "6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b", "name": "A",
                    "local_model": {"endpoint": "e", "model_id": "m", "model_digest": "d",
                    "context_tokens": 1}}]})",
                 std::nullopt},
        FileCase{"schedule_without_windows",
                 R"({"availability": {"mode": "scheduled", "timezone": "Europe/Amsterdam"}})",
                 std::nullopt},
        FileCase{"newer_schema", R"({"version": 9, "enabled": true, "added_later": {"x": 1}})",
                 newer_schema()},
        FileCase{"empty_object", "{}", empty_record()},
        FileCase{"empty_array", "[]", empty_record()},
        FileCase{"chamber_defaults",
                 R"({"chambers": [{"id": "6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b", "name": "A"}]})",
                 chamber_defaults()},
        FileCase{"app_open_ignores_members",
                 R"({"availability": {"mode": "app_open", "timezone": "x"}, "availability_revision": 4})",
                 app_open_with_extra()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, SavedConfigurationLoadsEqual) {
  TempFolder dir;
  // The folder is shared by all three rounds: the first save has to create it, and the later ones
  // replace a file that already holds a configuration.
  for (const auto& config : {LocalConfig::defaults(), full_config(), empty_record()}) {
    ASSERT_TRUE(save_config(dir / "tarno-chat", config));
    const auto loaded = load_config(dir / "tarno-chat");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, config);
  }
}

// Pins the exact bytes: two-space indentation, unset members written as null rather than left out,
// and no newline after the last brace.
TEST(ConfigFile, NewConfigurationIsWrittenPrettyWithEveryMember) {
  TempFolder dir;
  ASSERT_TRUE(save_config(dir.path(), LocalConfig::defaults()));
  EXPECT_EQ(read_file(dir / "config.json"),
            "{\n"
            "  \"version\": 8,\n"
            "  \"enabled\": false,\n"
            "  \"activation_reviewed\": false,\n"
            "  \"station_name\": null,\n"
            "  \"runner_id\": null,\n"
            "  \"owner_user_id\": null,\n"
            "  \"install_token\": null,\n"
            "  \"workspace_roots\": [],\n"
            "  \"chambers\": [],\n"
            "  \"config_revision\": 0,\n"
            "  \"capabilities\": [\n"
            "    \"filesystem.read\"\n"
            "  ],\n"
            "  \"sharing_mode\": \"only_me\",\n"
            "  \"shared_user_ids\": [],\n"
            "  \"availability\": {\n"
            "    \"mode\": \"app_open\"\n"
            "  },\n"
            "  \"availability_revision\": 1,\n"
            "  \"control_origin\": null\n"
            "}");
}

TEST(ConfigFile, SavingTightensFolderAndFileModes) {
  TempFolder dir;
  const auto folder = dir / "tarno-chat";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  // The file must parse, or the save below would be refused before it got to the modes. Both modes
  // are set with chmod because the umask could narrow them at creation.
  write_file(folder / "config.json", "{}");
  ::chmod((folder / "config.json").c_str(), 0644);
  ASSERT_TRUE(save_config(folder, LocalConfig::defaults()));
  // Existing paths are tightened as well, from 0755 and 0644, so that only the owner keeps access.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "config.json"), 0600u);
}

TEST(ConfigFile, AFileThatDoesNotParseIsNeverReplaced) {
  TempFolder dir;
  // Well-formed JSON, but its chamber has no id and so cannot be loaded. Replacing it would lose
  // what the owner had written.
  const std::string owners = "{\"enabled\": true, \"chambers\": [{\"name\": \"lost id\"}]}";
  write_file(dir / "config.json", owners);
  const auto saved = save_config(dir.path(), LocalConfig::defaults());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message.starts_with(
      "refusing to replace a Station config that cannot be read: parse "))
      << saved.error().message;
  EXPECT_EQ(read_file(dir / "config.json"), owners);
}

// An unreadable file is renamed in its folder, never deleted, and an earlier one set aside is
// never replaced; afterwards the folder reads as a new configuration.
TEST(ConfigFile, AnUnreadableFileIsMovedAsideWithoutReplacingEarlierOnes) {
  TempFolder dir;
  std::vector<std::filesystem::path> kept;
  for (const char* text : {"{ first", "{ second", "{ third"}) {
    write_file(dir / "config.json", text);
    // Returns the new path, which stays in the same folder. Moving the file also clears the way
    // for the next round's config.json.
    const auto moved = move_config_aside(dir.path());
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->parent_path(), dir.path());
    EXPECT_TRUE(moved->filename().string().starts_with("config.json.unreadable-"));
    EXPECT_EQ(read_file(*moved), text);
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    kept.push_back(*moved);
  }
  // Read again after two more moves, to show that the later files did not land on the first one.
  EXPECT_EQ(read_file(kept[0]), "{ first");  // each under a name of its own
  EXPECT_EQ(std::set<std::filesystem::path>(kept.begin(), kept.end()).size(), 3u);
  EXPECT_EQ(load_config(dir.path()).value(), LocalConfig::defaults());
  EXPECT_FALSE(move_config_aside(dir.path()));  // nothing left to move
}

// A file larger than any configuration is refused unread (and, like any file that cannot be
// read, never saved over); a configuration that large is never written.
TEST(ConfigFile, AFileLargerThanAnyConfigurationIsRefusedUnread) {
  TempFolder dir;
  const auto path = dir / "config.json";
  // Two bytes of braces plus the padding make exactly the limit, which is still accepted; trailing
  // blanks are valid JSON. The next file is one byte longer and is refused.
  write_file(path, "{}" + std::string(kMaxConfigFileBytes - 2, ' '));
  EXPECT_EQ(load_config(dir.path()).value(), empty_record());
  write_file(path, "{}" + std::string(kMaxConfigFileBytes - 1, ' '));
  const auto loaded = load_config(dir.path());
  ASSERT_FALSE(loaded);
  // The message begins with "read", not "parse": the size is refused before the content is looked
  // at, though the text itself would parse.
  EXPECT_EQ(loaded.error().message, "read " + path.string() + ": cannot read " + path.string() +
                                        ": larger than " + std::to_string(kMaxConfigFileBytes) +
                                        " bytes");
  EXPECT_FALSE(save_config(dir.path(), full_config()));

  // With the oversized file gone, the next refusal can only come from the size of the new
  // configuration.
  std::filesystem::remove(path);
  auto huge = full_config();
  // This one id already fills the limit, so the quotes and other members around it push the text
  // over.
  huge.shared_user_ids.assign(1, std::string(kMaxConfigFileBytes, 'u'));
  const auto saved = save_config(dir.path(), huge);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            "Station config is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes");
  // The size is checked before anything is put in place, so a refused save leaves no config.json
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Only the folder's flush failed: the new file is in place, so the save counts as made and the
// caller goes on with the configuration the file holds, not the one before it.
TEST(ConfigFile, ASaveWhoseFolderFlushFailedIsTheFileInPlace) {
  TempFolder dir;
  // An earlier configuration has to exist, so that the final load can tell the new file from the
  // old one.
  ASSERT_TRUE(save_config(dir.path(), LocalConfig::defaults()));
  files::testing::SyscallFaults faults;
  // Only a flush of the folder itself fails with EIO; flushes of other paths, such as the file's,
  // are left alone. A failure there would be a different case from the one tested here.
  faults.fail_fsync([&](const fs::path& target) { return target == dir.path() ? EIO : 0; });
  const auto saved = save_config(dir.path(), full_config());
  EXPECT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(load_config(dir.path()).value(), full_config());
}

// An empty file loads as the defaults, so there is nothing to lose and the save is not refused,
// unlike with a file that does not parse.
TEST(ConfigFile, AnEmptyFileIsReplaced) {
  TempFolder dir;
  write_file(dir / "config.json", "");
  ASSERT_TRUE(save_config(dir.path(), full_config()));
  EXPECT_EQ(load_config(dir.path()).value(), full_config());
}

TEST(ConfigFile, ConfigDirFollowsTheBaseDirectoryRules) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied into strings because the pointers from getenv may no longer be valid once setenv or
  // unsetenv has run.
  const std::optional<std::string> xdg = saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
  const std::optional<std::string> home = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;

  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("HOME", "/home/owner", 1);
  EXPECT_EQ(config_dir(), fs::path("/xdg/config/tarno-chat"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored as if it were unset, and the folder falls back to
  // .config under HOME.
  EXPECT_EQ(config_dir(), fs::path("/home/owner/.config/tarno-chat"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(config_dir(), fs::path("/home/owner/.config/tarno-chat"));
  ::unsetenv("HOME");
  // With neither variable there is no folder to name, so the result is empty rather than a guessed
  // path.
  EXPECT_EQ(config_dir(), std::nullopt);

  // The environment belongs to the whole process, so later tests would see the changes. Both
  // variables are unset by now, so one that was absent at the start needs no step. The checks
  // above use EXPECT, which lets a failing run still get here.
  if (xdg) ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
  if (home) ::setenv("HOME", home->c_str(), 1);
}

// Only the station id and the revision come from the caller. The rest is fixed for this mode: UTC,
// no windows or exceptions, and a clock skew of at most 30 seconds.
TEST(LocalAvailability, AppOpenPolicyUsesTheFixedValues) {
  const auto station = core::StationId::new_v4();
  const auto policy = LocalAvailability{}.policy(station, 5);
  ASSERT_TRUE(policy) << policy.error().message;
  EXPECT_EQ(policy->schema_version, 1);
  EXPECT_EQ(policy->station_id, station);
  EXPECT_EQ(policy->revision, 5u);
  EXPECT_EQ(policy->mode, core::AvailabilityMode::AppOpen);
  EXPECT_EQ(policy->timezone, "UTC");
  EXPECT_TRUE(policy->weekly_windows.empty());
  EXPECT_TRUE(policy->exceptions.empty());
  EXPECT_EQ(policy->max_clock_skew_ms, 30'000u);
}

TEST(LocalAvailability, ScheduleIsValidated) {
  // A schedule without windows can be built in memory, so both the policy and the draft check have
  // to refuse it. The draft check needs neither a station id nor a revision.
  LocalAvailability empty{LocalAvailability::Scheduled{"Europe/Amsterdam", {}}};
  const auto refused = empty.policy(core::StationId::new_v4(), 1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("invalid Station availability: "));
  EXPECT_FALSE(empty.validate_draft());

  LocalAvailability week{LocalAvailability::Scheduled{
      "Europe/Amsterdam", {core::WeeklyWindow{core::AvailabilityWeekday::Friday, 60, 120}}}};
  // One window is enough to pass, and the zone is carried over instead of the UTC used for
  // app-open.
  const auto policy = week.policy(core::StationId::new_v4(), 2);
  ASSERT_TRUE(policy) << policy.error().message;
  EXPECT_EQ(policy->mode, core::AvailabilityMode::Scheduled);
  EXPECT_EQ(policy->timezone, "Europe/Amsterdam");
  EXPECT_EQ(policy->weekly_windows.size(), 1u);
  EXPECT_TRUE(week.validate_draft());
}

}  // namespace
}  // namespace tarno::station
