/*
 * Checks, on a real temporary folder, the helpers that keep browser files in directories open to
 * their owner alone. create_private_dir makes or re-secures a root, create_new_private_dir insists
 * on a fresh child, verify_private_dir inspects without repairing, and remove_stale_transport
 * clears one session's leftover files. The first test is a sequence: later steps reuse the root
 * and session folders made earlier.
 */
#include "chat_runner/providers/browser_private_dirs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_folder.hpp"

namespace tarno::chat_runner::providers {
namespace {

ProviderError private_dirs_unavailable(const char* message) {
  return ProviderError::Unavailable{message};
}

// lstat looks at a link itself rather than its target. The mask keeps the permission, set-id and
// sticky bits and drops the file type, so the result compares directly with 0700.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(BrowserPrivateDirs, CreateAndVerify) {
  testing::TempFolder folder;
  // The parent "a" does not exist yet, so creating the root must create it as well.
  const auto root = folder.path() / "a" / "sessions";
  ASSERT_TRUE(create_private_dir(root).has_value());
  EXPECT_EQ(mode_of(root), 0700u);
  // An existing root is accepted and secured again.
  ::chmod(root.c_str(), 0755);
  ASSERT_TRUE(create_private_dir(root).has_value());
  EXPECT_EQ(mode_of(root), 0700u);

  // The second call fails because an existing folder is never adopted. The "missing" case fails
  // too, as parents are not created here, unlike for the root.
  ASSERT_TRUE(create_new_private_dir(root / "session").has_value());
  EXPECT_EQ(
      create_new_private_dir(root / "session").error(),
      private_dirs_unavailable("browser private storage already exists or cannot be created"));
  EXPECT_EQ(
      create_new_private_dir(root / "missing" / "session").error(),
      private_dirs_unavailable("browser private storage already exists or cannot be created"));

  ::chmod((root / "session").c_str(), 0750);
  // Group access (0750) is reported, not corrected, whereas create_private_dir turned 0755 back
  // into 0700 above.
  EXPECT_EQ(
      verify_private_dir(root / "session").error(),
      private_dirs_unavailable("browser private storage ownership or permissions are unsafe"));
  EXPECT_EQ(verify_private_dir(root / "absent").error(),
            private_dirs_unavailable("browser private storage cannot be inspected"));

  // The link's target is a valid 0700 directory, so the refusal can only come from the link
  // itself.
  std::filesystem::create_directory_symlink(root, folder.path() / "link");
  EXPECT_EQ(create_private_dir(folder.path() / "link").error(),
            private_dirs_unavailable("browser private storage must be a no-symlink directory"));
  EXPECT_EQ(verify_private_dir(folder.path() / "link").error(),
            private_dirs_unavailable("browser private storage must be a no-symlink directory"));
  std::ofstream(folder.path() / "file") << "x";
  EXPECT_EQ(create_private_dir(folder.path() / "file").error(),
            private_dirs_unavailable("browser private storage must be a no-symlink directory"));
}

// Files are matched by session name: s.sock, s.pid and s.stream go, while other.sock belongs to
// another session and must stay.
TEST(BrowserPrivateDirs, StaleTransportFilesGo) {
  testing::TempFolder folder;
  for (const char* suffix : {"sock", "pid", "stream"})
    std::ofstream(folder.path() / (std::string("s.") + suffix)) << "x";
  std::ofstream(folder.path() / "other.sock") << "x";
  remove_stale_transport(folder.path(), "s");
  // A folder that does not exist is tolerated, so cleanup can run before anything has been
  // created.
  remove_stale_transport(folder.path() / "absent", "s");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.sock"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.pid"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.stream"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "other.sock"));
}

}  // namespace
}  // namespace tarno::chat_runner::providers
