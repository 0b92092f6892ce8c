/*
 * Exercises writing, reading, comparing and removing a service definition file under a home
 * folder, on a real temporary folder. The fixture opens the folder as a trusted root, and the
 * tests pass that root, a user id and a definition to the functions under test. The helpers also
 * place files and links directly, without the tested code, so that unfit ones can be staged. After
 * a refusal several tests look at the disk again, to see that nothing was written, replaced or
 * removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "station/platform_service/definition_files.hpp"
#include "temp_folder.hpp"

namespace tarno::station::platform_service {
namespace {

namespace fs = std::filesystem;
using background_service::DefinitionLocation;
using background_service::DefinitionRoot;
using background_service::ServiceDefinition;
using background_service::ServicePlatform;
using chat_runner::testing::TempFolder;

// The location is fixed and the contents vary, so two calls can describe the same file with
// different bytes. That is how the tests stage a match or a drift.
ServiceDefinition plist(std::string contents = "<plist/>\n") {
  return {ServicePlatform::LaunchdUserAgent,
          {DefinitionRoot::UserHome, "Library/LaunchAgents/tarno.station.x.plist"},
          std::move(contents)};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DefinitionFiles : public ::testing::Test {
 protected:
  // The folder is made private to its owner before it is opened. A refused open makes value()
  // throw, which fails the test before its body runs.
  void SetUp() override {
    ::chmod(home_.path().c_str(), 0700);
    root_ = TrustedRoot::open(home_.path()).value();
  }
  fs::path file() const { return home_ / "Library/LaunchAgents/tarno.station.x.plist"; }
  // Bypasses the code under test. Missing parent folders take their mode from the umask, so a test
  // that needs them private sets that afterwards.
  void write_plain(const fs::path& path, std::string_view bytes, unsigned mode = 0600) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the mode is set. The chmod is needed because the umask decides the mode at creation.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
  }
  // Nullopt means that the write succeeded, so success and a given error can both be checked with
  // one EXPECT_EQ.
  std::optional<PlatformServiceError> write_error(const ServiceDefinition& definition) {
    auto written = write_definition_bytes(root_, uid_, definition, definition.contents);
    return written ? std::nullopt : std::optional(written.error());
  }

  TempFolder home_;
  TrustedRoot root_;
  // Files made by the test belong to the effective user, so this is the owner that matches them.
  uid_t uid_ = ::geteuid();
};

TEST_F(DefinitionFiles, WriteReadStateAndRemove) {
  // A missing file is an answer and not an error: the result has a value, and that value is
  // nullopt.
  EXPECT_EQ(read_definition(root_, uid_, plist()).value(), std::nullopt);
  EXPECT_EQ(definition_state(root_, uid_, plist()).value(), DefinitionState::Absent);
  EXPECT_TRUE(remove_exact_definition(root_, uid_, plist()));  // no folder: nothing to do

  ASSERT_EQ(write_error(plist()), std::nullopt);
  // The write created both folders as well as the file. Masking with 0777 drops the file type
  // bits, leaving 0700 for the folder and 0600 for the file.
  struct stat info {};
  ASSERT_EQ(::stat((home_ / "Library/LaunchAgents").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(file()), "<plist/>\n");
  EXPECT_EQ(definition_state(root_, uid_, plist()).value(), DefinitionState::Matches);
  EXPECT_EQ(definition_state(root_, uid_, plist("<other/>")).value(), DefinitionState::Differs);

  // Writing replaces a file that holds other bytes, while the removal below compares first.
  ASSERT_EQ(write_error(plist("<plist>2</plist>\n")), std::nullopt);
  EXPECT_EQ(read_file(file()), "<plist>2</plist>\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Library/LaunchAgents"), {}), 1);

  // The file holds 2 and the caller names 3, so the removal is refused and the file stays. Naming
  // 2 then removes it.
  const auto drift = remove_exact_definition(root_, uid_, plist("<plist>3</plist>\n"));
  ASSERT_FALSE(drift);
  EXPECT_EQ(drift.error(), PlatformServiceError::DefinitionDrift);
  EXPECT_TRUE(fs::exists(file()));
  ASSERT_TRUE(remove_exact_definition(root_, uid_, plist("<plist>2</plist>\n")));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(DefinitionFiles, LinksAndOpenFoldersAreUnsafe) {
  // The link's target has a LaunchAgents folder of its own, so following the link would work. The
  // refusal therefore comes from the link itself.
  TempFolder elsewhere;
  fs::create_directories(elsewhere / "LaunchAgents");
  fs::create_directory_symlink(elsewhere.path(), home_ / "Library");
  EXPECT_EQ(read_definition(root_, uid_, plist()).error(), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(write_error(plist()), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(remove_exact_definition(root_, uid_, plist()).error(),
            PlatformServiceError::UnsafeDefinition);
  EXPECT_FALSE(fs::exists(elsewhere / "LaunchAgents/tarno.station.x.plist"));

  // This removes the link and not its target. The real folder that follows is writable by its
  // group (0775), which is refused as well.
  fs::remove(home_ / "Library");
  fs::create_directories(home_ / "Library/LaunchAgents");
  ::chmod((home_ / "Library/LaunchAgents").c_str(), 0775);
  EXPECT_EQ(write_error(plist()), PlatformServiceError::UnsafeDefinition);
}

TEST_F(DefinitionFiles, UnsafeFilesAreNeitherReadNorReplaced) {
  // Mode 0644 lets others read the file. Both folders are then set to 0700, so that the file's own
  // mode is what gets refused.
  write_plain(file(), "<plist/>\n", 0644);
  ::chmod((home_ / "Library").c_str(), 0700);
  ::chmod((home_ / "Library/LaunchAgents").c_str(), 0700);
  EXPECT_EQ(read_definition(root_, uid_, plist()).error(), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(write_error(plist("new")), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(read_file(file()), "<plist/>\n");
  EXPECT_EQ(remove_exact_definition(root_, uid_, plist()).error(),
            PlatformServiceError::UnsafeDefinition);

  ::chmod(file().c_str(), 0600);
  // The mode is fit again, but a second name raises the link count to 2, and that alone is
  // refused.
  fs::create_hard_link(file(), home_ / "second");
  EXPECT_EQ(read_definition(root_, uid_, plist()).error(), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(write_error(plist("new")), PlatformServiceError::UnsafeDefinition);
  fs::remove(home_ / "second");

  fs::remove(file());
  // The target is a private regular file with fitting contents, so the symbolic link is the one
  // thing wrong. The target must keep its bytes after the attempted write.
  write_plain(home_ / "target", "<plist/>\n");
  fs::create_symlink(home_ / "target", file());
  EXPECT_EQ(read_definition(root_, uid_, plist()).error(), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(write_error(plist("new")), PlatformServiceError::UnsafeDefinition);
  EXPECT_EQ(read_file(home_ / "target"), "<plist/>\n");
  fs::remove(file());

  // One byte over the limit, in a file that is otherwise fit.
  write_plain(file(), std::string(kMaxDefinitionBytes + 1, 'x'));
  EXPECT_EQ(read_definition(root_, uid_, plist()).error(), PlatformServiceError::UnsafeDefinition);
  // Another owner: seen through a different uid.
  write_plain(file(), "<plist/>\n");
  // Nothing changes on disk here, just the owner that the read expects.
  EXPECT_EQ(read_definition(root_, uid_ + 1, plist()).error(),
            PlatformServiceError::UnsafeDefinition);
}

TEST_F(DefinitionFiles, OversizedWriteFailsBeforeAnyFolderIsMade) {
  EXPECT_EQ(write_error(plist(std::string(kMaxDefinitionBytes + 1, 'x'))),
            PlatformServiceError::UnsafeDefinition);
  // The missing folder shows that the size is checked before the first folder is created.
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(DefinitionFiles, RelativePathsAreConfined) {
  // A dot component, a parent component and a leading slash are refused, even where the path would
  // end inside the home folder, as Library/../x.plist does.
  for (const auto* path : {"./Library/x.plist", "Library/../x.plist", "/etc/x.plist", ""}) {
    SCOPED_TRACE(path);
    const ServiceDefinition definition{ServicePlatform::LaunchdUserAgent,
                                       {DefinitionRoot::UserHome, path}, "x"};
    EXPECT_EQ(write_error(definition), PlatformServiceError::UnsafeDefinition);
    EXPECT_EQ(absolute_definition_path(root_, definition.location).error(),
              PlatformServiceError::UnsafeDefinition);
  }
  // A doubled slash is accepted and counts as one, so the file lands in Library/Agents.
  const ServiceDefinition doubled{ServicePlatform::LaunchdUserAgent,
                                  {DefinitionRoot::UserHome, "Library//Agents/x.plist"}, "x"};
  EXPECT_EQ(write_error(doubled), std::nullopt);
  EXPECT_TRUE(fs::exists(home_ / "Library/Agents/x.plist"));

  // A definition for another platform gets its own error, distinct from the one for an unfit path.
  const ServiceDefinition windows{ServicePlatform::WindowsTaskScheduler,
                                  {DefinitionRoot::UserLocalAppData, "Tarno/x.xml"}, "x"};
  EXPECT_EQ(write_error(windows), PlatformServiceError::WrongPlatform);
  EXPECT_EQ(read_definition(root_, uid_, windows).error(), PlatformServiceError::WrongPlatform);
  EXPECT_EQ(text(PlatformServiceError::UnsafeDefinition), "platform service definition is unsafe");
}

}  // namespace
}  // namespace tarno::station::platform_service
