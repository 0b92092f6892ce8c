/*
 * Checks the definitions that keep a Station running in the background under launchd, systemd and
 * the Windows Task Scheduler. The tests create a BackgroundServiceSpec from a platform, an
 * executable and a Station id; creation checks the executable on disk, so real files are made in a
 * temporary folder first. From the spec come the definition text and its location, the ordered
 * steps to install or remove it, and a receipt that later shows whether the definition or the
 * executable has changed. Plans are compared as data; their steps are not carried out here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "json/write.hpp"
#include "station/background_service/background_service.hpp"
#include "temp_folder.hpp"

namespace tarno::station::background_service {
namespace {

namespace fs = std::filesystem;
using chat_runner::testing::TempFolder;

// An executable file at dir/name (folders made as needed).
fs::path make_executable(const fs::path& path, std::string_view content = "#!/bin/sh\n",
                         unsigned mode = 0755) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written before the
  // mode is set. Opening an existing path truncates it, which lets a test replace an executable by
  // calling this again. chmod ignores the umask, so the file gets exactly the mode asked for.
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
  return path;
}

core::StationId id_of(std::string_view text) {
  return core::StationId::from_str(text).value();
}

const core::StationId kStation = id_of("0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59");

// Takes the path already escaped for XML. Each argument has its own string element and no shell
// splits them, so a path with spaces needs no quotes.
std::string expected_plist(std::string_view escaped, std::string_view id) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n"
             "<dict>\n"
             "  <key>Label</key>\n"
             "  <string>tarno.station.") +
         std::string(id) +
         "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>\n"
         "    <string>" +
         std::string(escaped) +
         "</string>\n"
         "    <string>--station-service</string>\n"
         "    <string>--station-id</string>\n"
         "    <string>" +
         std::string(id) +
         "</string>\n"
         "  </array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "  <key>KeepAlive</key>\n"
         "  <true/>\n"
         "  <key>ProcessType</key>\n"
         "  <string>Background</string>\n"
         "  <key>ThrottleInterval</key>\n"
         "  <integer>10</integer>\n"
         "</dict>\n"
         "</plist>\n";
}

// The caller supplies the quotes around the path, because systemd splits ExecStart at spaces. The
// literal text fixes the order of lines too, as the result is compared whole.
std::string expected_unit(std::string_view quoted, std::string_view id) {
  return "[Unit]\n"
         "Description=Tarno Station " +
         std::string(id) +
         "\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         std::string(quoted) + " --station-service --station-id " + std::string(id) +
         "\n"
         "Restart=always\n"
         "RestartSec=10\n"
         "NoNewPrivileges=true\n"
         "PrivateTmp=true\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

// Command and Arguments are separate elements, so the path needs XML escaping but no quotes. PT0S
// switches off the time limit after which Task Scheduler would stop a long-running task, and
// IgnoreNew keeps a second trigger from starting a second copy.
std::string expected_task(std::string_view escaped, std::string_view id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Description>Tarno Station " +
         std::string(id) +
         "</Description>\n"
         "  </RegistrationInfo>\n"
         "  <Triggers>\n"
         "    <LogonTrigger>\n"
         "      <Enabled>true</Enabled>\n"
         "    </LogonTrigger>\n"
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">\n"
         "      <LogonType>InteractiveToken</LogonType>\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\n"
         "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
         "    <Enabled>true</Enabled>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" +
         std::string(escaped) +
         "</Command>\n"
         "      <Arguments>--station-service --station-id " +
         std::string(id) +
         "</Arguments>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

struct DefinitionCase {
  // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores
  // here, and no two rows may share one.
  const char* name;
  const char* station_id;
  const char* file;     // below the temporary folder
  const char* escaped;  // the file name as the XML definitions carry it
  const char* quoted;   // the file name inside the unit's quoted word
};

class Definitions : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(Definitions, RenderByteForByte) {
  TempFolder dir;
  const auto& c = GetParam();
  const auto exe = make_executable(dir / "bin" / c.file);
  const auto id = id_of(c.station_id);
  // The table holds only file names. The folder is put in front unescaped, which works as long as
  // the temporary path has no character that XML or systemd treats specially.
  const auto folder = (dir / "bin").string() + "/";
  const auto text = [&](const std::string& name) { return folder + name; };

  const auto launchd = BackgroundServiceSpec::create(ServicePlatform::LaunchdUserAgent, exe, id);
  ASSERT_TRUE(launchd) << launchd.error().text();
  const auto plist = launchd->definition();
  EXPECT_EQ(plist.contents, expected_plist(text(c.escaped), id.to_string()));
  EXPECT_EQ(plist.location.root, DefinitionRoot::UserHome);
  EXPECT_EQ(plist.location.relative_path,
            "Library/LaunchAgents/tarno.station." + id.to_string() + ".plist");

  const auto systemd = BackgroundServiceSpec::create(ServicePlatform::SystemdUserService, exe, id);
  ASSERT_TRUE(systemd);
  const auto unit = systemd->definition();
  EXPECT_EQ(unit.contents, expected_unit("\"" + text(c.quoted) + "\"", id.to_string()));
  EXPECT_EQ(unit.location.relative_path,
            ".config/systemd/user/tarno-station-" + id.to_string() + ".service");

  const auto windows = BackgroundServiceSpec::create(ServicePlatform::WindowsTaskScheduler, exe, id);
  ASSERT_TRUE(windows);
  const auto task = windows->definition();
  EXPECT_EQ(task.contents, expected_task(text(c.escaped), id.to_string()));
  EXPECT_EQ(task.location.root, DefinitionRoot::UserLocalAppData);
  EXPECT_EQ(task.location.relative_path,
            "Tarno/ServiceDefinitions/station-" + id.to_string() + ".xml");
}

// In the unit, % becomes %% because systemd expands specifiers, and $ becomes $$ because it
// expands variables in ExecStart; XML leaves both alone. For the name with quotes and a backslash,
// XML replaces only the quotes, while the unit puts a backslash before both. Ampersands, angle
// brackets and apostrophes have no meaning inside the unit's quoted word and stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Paths, Definitions,
    ::testing::Values(
        DefinitionCase{"plain", "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59", "tarno-chat",
                       "tarno-chat", "tarno-chat"},
        DefinitionCase{"uppercase_id_written_lower", "6F8E1B2A-9C3D-4E5F-8A7B-1C2D3E4F5A6B",
                       "tarno chat", "tarno chat", "tarno chat"},
        DefinitionCase{"percent_and_dollar", "00000000-0000-4000-8000-000000000001",
                       "100%$HOME", "100%$HOME", "100%%$$HOME"},
        DefinitionCase{"quote_and_backslash", "ffffffff-ffff-4fff-bfff-ffffffffffff",
                       "say \"hi\\there\"", "say &quot;hi\\there&quot;",
                       "say \\\"hi\\\\there\\\""},
        DefinitionCase{"xml_entities", "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59", "a&b<c>'d\"",
                       "a&amp;b&lt;c&gt;&apos;d&quot;", "a&b<c>'d\\\""},
        DefinitionCase{"non_ascii", "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59", "caf\xC3\xA9",
                       "caf\xC3\xA9", "caf\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackgroundServiceSpec, RefusesBadPathsInOrder) {
  TempFolder dir;
  const auto exe = make_executable(dir / "bin" / "tarno-chat");
  using Kind = BackgroundServiceErrorKind;
  const auto kind_of = [](const fs::path& path, core::StationId id = kStation) {
    auto spec = BackgroundServiceSpec::create(ServicePlatform::SystemdUserService, path, id);
    return spec ? std::optional<Kind>() : std::optional<Kind>(spec.error().kind);
  };
  // This input breaks two rules, a nil id and a relative path; the id is reported, so it is
  // checked first.
  EXPECT_EQ(kind_of("relative/tarno-chat", core::StationId::nil()), Kind::NilStationId);
  EXPECT_EQ(kind_of("relative/tarno-chat"), Kind::ExecutablePathNotAbsolute);
  fs::create_symlink(exe, dir / "link");
  // The link leads to a valid executable and is refused all the same, as is a path with .. in it
  // that ends at the same file. A doubled slash or a single dot is accepted.
  EXPECT_EQ(kind_of(dir / "link"), Kind::ExecutablePathNotCanonical);
  EXPECT_EQ(kind_of(dir / "bin" / ".." / "bin" / "tarno-chat"), Kind::ExecutablePathNotCanonical);
  EXPECT_EQ(kind_of(fs::path(dir.path().string() + "//bin/./tarno-chat")), std::nullopt);
  EXPECT_EQ(kind_of(dir / "missing"), Kind::Io);
  EXPECT_EQ(kind_of(make_executable(dir / "tab\there")), Kind::UnsafeExecutablePath);
  // These two bytes are valid UTF-8 for the control character U+0085, so the name is refused as
  // unsafe; the 0xFF in the next one can't occur in UTF-8 and gets its own kind.
  EXPECT_EQ(kind_of(make_executable(dir / "next\xC2\x85line")), Kind::UnsafeExecutablePath);
  EXPECT_EQ(kind_of(make_executable(dir / "bad\xFFname")), Kind::ExecutablePathNotUtf8);
  EXPECT_EQ(kind_of(dir / "bin"), Kind::ExecutableIsNotAFile);
  EXPECT_EQ(kind_of(make_executable(dir / "plain", "x", 0644)), Kind::ExecutablePermissionMissing);
  // The owner's execute bit alone is enough; read permission is not required to create a spec.
  EXPECT_EQ(kind_of(make_executable(dir / "owner-only", "x", 0100)), std::nullopt);
  EXPECT_EQ(BackgroundServiceError{Kind::NilStationId}.text(), "Station id must not be nil");
}

// Quoted as the unit's other values, except that "$" is no variable in an Environment line; a
// folder that could break the unit's lines is refused.
TEST(BackgroundServiceSpec, TheUnitNamesTheConfigurationFolder) {
  TempFolder dir;
  const auto exe = make_executable(dir / "tarno-chat");
  const auto unit_for = [&](fs::path home, ServicePlatform platform) {
    return BackgroundServiceSpec::create(platform, exe, kStation, std::move(home));
  };
  const auto unit =
      unit_for("/home/ada/100%$HOME/say \"hi\\there\"", ServicePlatform::SystemdUserService);
  ASSERT_TRUE(unit) << unit.error().text();
  auto expected = expected_unit("\"" + exe.string() + "\"", kStation.to_string());
  // The Environment line goes directly before ExecStart, with its whole assignment inside one pair
  // of quotes so that spaces in the folder do not split it. The test does not create the folder:
  // it is judged by its text.
  expected.insert(expected.find("ExecStart="),
                  "Environment=\"XDG_CONFIG_HOME=/home/ada/100%%$HOME/say \\\"hi\\\\there\\\"\"\n");
  EXPECT_EQ(unit->definition().contents, expected);
  // Only the unit carries it.
  const auto plist = unit_for("/home/ada/.config", ServicePlatform::LaunchdUserAgent);
  EXPECT_EQ(plist->definition().contents, expected_plist(exe.string(), kStation.to_string()));

  using Kind = BackgroundServiceErrorKind;
  // The newline would end the Environment line and make the rest a directive of its own. A
  // relative path, a control character and a byte that is not UTF-8 get the same error kind,
  // unlike executable paths, which have separate kinds.
  for (const char* bad : {"relative/.config", "/home/ada\nExecStartPre=/bin/false", "/home/\x7f",
                          "/home/ada\xff"}) {
    const auto refused = unit_for(bad, ServicePlatform::SystemdUserService);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, Kind::UnsafeConfigFolder) << bad;
  }
}

TEST(BackgroundServiceSpec, PlansFollowThePlatform) {
  TempFolder dir;
  const auto exe = make_executable(dir / "tarno-chat");
  const auto spec = BackgroundServiceSpec::create(ServicePlatform::SystemdUserService, exe, kStation);
  ASSERT_TRUE(spec);
  const auto unit = "tarno-station-" + kStation.to_string() + ".service";
  const auto location = spec->definition().location;
  // Order matters: the unit file must exist before the reload that makes systemd read it, and
  // enabling comes last so that it starts the unit as just written.
  EXPECT_EQ(spec->install_plan(),
            (BackgroundServicePlan{{WriteDefinition{spec->definition()},
                                    Manager{SystemdDaemonReload{}}, Manager{SystemdEnableNow{unit}}},
                                   kStation,
                                   ServicePlatform::SystemdUserService}));
  // The service is stopped and disabled while its unit file still exists, then the file goes, and
  // the reload makes systemd drop what it had read.
  EXPECT_EQ(spec->remove_plan(),
            (BackgroundServicePlan{{Manager{SystemdDisableNow{unit}}, RemoveDefinition{location},
                                    Manager{SystemdDaemonReload{}}},
                                   kStation,
                                   ServicePlatform::SystemdUserService}));

  const auto launchd = BackgroundServiceSpec::create(ServicePlatform::LaunchdUserAgent, exe, kStation);
  const auto label = "tarno.station." + kStation.to_string();
  const auto plist = launchd->definition();
  // Bootstrap loads the plist from its location, so the file is written first. Enable and
  // kickstart then need only the label.
  EXPECT_EQ(launchd->install_plan().steps,
            (std::vector<PlanStep>{WriteDefinition{plist}, Manager{LaunchdBootstrap{label, plist.location}},
                                   Manager{LaunchdEnable{label}}, Manager{LaunchdKickstart{label}}}));
  EXPECT_EQ(launchd->remove_plan().steps,
            (std::vector<PlanStep>{Manager{LaunchdBootout{label}}, RemoveDefinition{plist.location}}));

  const auto windows = BackgroundServiceSpec::create(ServicePlatform::WindowsTaskScheduler, exe, kStation);
  // The task path is a folder inside Task Scheduler, not a place on disk; the XML is found through
  // xml.location when the task is registered.
  const auto task = "\\Tarno\\Station\\" + kStation.to_string();
  const auto xml = windows->definition();
  EXPECT_EQ(windows->install_plan().steps,
            (std::vector<PlanStep>{WriteDefinition{xml}, Manager{WindowsRegisterTask{task, xml.location}},
                                   Manager{WindowsRunTask{task}}}));
  EXPECT_EQ(windows->remove_plan().steps,
            (std::vector<PlanStep>{Manager{WindowsDeleteTask{task}}, RemoveDefinition{xml.location}}));
}

TEST(BackgroundServiceSpec, CommitmentCoversPlatformRootAndContents) {
  const ServiceDefinition a{ServicePlatform::SystemdUserService, {DefinitionRoot::UserHome, "p"}, "x"};
  auto other_platform = a;
  other_platform.platform = ServicePlatform::LaunchdUserAgent;
  auto other_root = a;
  other_root.location.root = DefinitionRoot::UserLocalAppData;
  // Path p with contents x and path px with no contents join to the same bytes. The hashes differ
  // because each part carries its length.
  auto moved_byte = a;
  moved_byte.location.relative_path = "px";
  moved_byte.contents = "";
  EXPECT_NE(a.commitment_hash(), other_platform.commitment_hash());
  EXPECT_NE(a.commitment_hash(), other_root.commitment_hash());
  EXPECT_NE(a.commitment_hash(), moved_byte.commitment_hash());

  // The tag, a zero byte, then each part after its 64-bit big-endian length.
  std::string bytes = std::string("tarno.background-service-definition.v1") + '\0';
  for (std::string_view part : {"systemd_user_service", "user_home", "p", "x"}) {
    // Writes the highest byte first: systemd_user_service has 20 characters, so seven zero bytes
    // are followed by 0x14. The cast to 64 bits keeps a shift of 56 defined where size_t is
    // narrower.
    for (int shift = 56; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(part.size()) >> shift));
    bytes += part;
  }
  EXPECT_EQ(a.commitment_hash(), core::ContentHash::digest(bytes));
}

TEST(BackgroundServiceSpec, ReceiptDetectsDrift) {
  TempFolder dir;
  const auto exe = make_executable(dir / "tarno-chat", "#!/bin/sh\nexit 0\n");
  const auto spec = BackgroundServiceSpec::create(ServicePlatform::SystemdUserService, exe, kStation);
  ASSERT_TRUE(spec);
  // Issuing reads the executable and stores its hash, so the receipt describes the file as it is
  // at this moment.
  const auto receipt = spec->issue_receipt();
  ASSERT_TRUE(receipt) << receipt.error().text();
  EXPECT_EQ(receipt->executable_hash, core::ContentHash::digest("#!/bin/sh\nexit 0\n"));
  const auto contents = spec->definition().contents;
  EXPECT_TRUE(spec->verify_receipt(*receipt, contents));

  const auto json = json::to_text(*receipt);
  ASSERT_TRUE(json);
  // Fixes the order of keys and the absence of spaces. The path is inserted without JSON escaping,
  // so it must hold no quote or backslash.
  EXPECT_EQ(*json, "{\"schema_version\":1,\"platform\":\"systemd_user_service\",\"station_id\":\"" +
                       kStation.to_string() + "\",\"executable_path\":\"" + exe.string() +
                       "\",\"executable_hash\":\"" + receipt->executable_hash.to_hex() +
                       "\",\"definition_location\":{\"root\":\"user_home\",\"relative_path\":\"" +
                       spec->definition().location.relative_path + "\"},\"definition_hash\":\"" +
                       spec->definition().commitment_hash().to_hex() + "\"}");

  using Kind = BackgroundServiceErrorKind;
  auto version = *receipt;
  version.schema_version = 2;
  const auto refused = spec->verify_receipt(version, contents);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "unsupported background service receipt version 2");

  auto station = *receipt;
  station.station_id = core::StationId::new_v4();
  EXPECT_EQ(spec->verify_receipt(station, contents).error().kind, Kind::ReceiptStationMismatch);
  auto platform = *receipt;
  platform.platform = ServicePlatform::LaunchdUserAgent;
  EXPECT_EQ(spec->verify_receipt(platform, contents).error().kind, Kind::ReceiptPlatformMismatch);

  auto edited = contents;
  edited[0] = '#';
  EXPECT_EQ(spec->verify_receipt(*receipt, edited).error().kind, Kind::DefinitionDrift);

  // Same path and same length, with one digit changed: the drift is found from the content hash.
  // The unedited definition text is passed, so DefinitionDrift can't be the cause.
  make_executable(exe, "#!/bin/sh\nexit 1\n");
  EXPECT_EQ(spec->verify_receipt(*receipt, contents).error().kind, Kind::ExecutableDrift);
}

}  // namespace
}  // namespace tarno::station::background_service
