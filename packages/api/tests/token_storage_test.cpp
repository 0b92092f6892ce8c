/*
 * Checks storing, loading and removing a token kept as a private file in a folder under the home
 * folder. The tests work on real files, links and modes inside the fixture's `home_` and compare
 * what is on disk with what the storage calls answer. Storing writes the given bytes unchanged,
 * while loading is the strict side: it trims the text and gives nothing for a file it does not
 * accept. Tests that vary several conditions in turn restore each one before the next, so that a
 * refusal has a single cause.
 */
#include "api/token_storage.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "home_fixture.hpp"

namespace tarno::api {
namespace {

namespace fs = std::filesystem;

// Reads the bytes as they are on disk, without the trimming that `storage::load` does. A file that
// cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Puts a file in place without going through `storage::store`. The stream is a temporary, so it is
// closed, and the bytes written, by the end of the statement.
void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// `lstat` reports on a symbolic link itself, not on its target. The mask drops the file type and
// keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
unsigned mode_of(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

class TokenStorage : public testing::TemporaryHome {};

TEST_F(TokenStorage, StoresPrivatelyWhateverTheUmask) {
  // With a umask of 0 nothing is taken off the requested modes, so 0600 and 0700 below must come
  // from the store itself. The old mask is put back before an assertion can leave the test.
  const auto old_mask = ::umask(0);
  const auto stored = storage::store("tok-1");
  ::umask(old_mask);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(read_file(token_file()), "tok-1");
  EXPECT_EQ(mode_of(token_file()), 0600u);
  EXPECT_EQ(mode_of(token_file().parent_path()), 0700u);
  // Nothing but the token file is left in the folder.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(token_file().parent_path()), fs::directory_iterator()),
      1);
}

TEST_F(TokenStorage, ReplacesAnExistingOpenFile) {
  // The old text is longer than the new one and its mode is wider, so a store that kept either the
  // tail or the mode would show.
  write_file(token_file(), "an older and much longer token");
  fs::permissions(token_file(), fs::perms(0644));
  ASSERT_TRUE(storage::store("new"));
  EXPECT_EQ(read_file(token_file()), "new");
  EXPECT_EQ(mode_of(token_file()), 0600u);
}

TEST_F(TokenStorage, SymbolicLinkAtThePathIsNotFollowed) {
  const auto victim = home_ / "victim";
  write_file(victim, "keep me");
  fs::create_directories(token_file().parent_path());
  fs::create_symlink(victim, token_file());

  // The link leads to a file with text in it, yet nothing is loaded. The store then replaces the
  // link itself instead of writing through it.
  EXPECT_EQ(storage::load(), std::nullopt);
  ASSERT_TRUE(storage::store("tok"));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(token_file()));
  EXPECT_EQ(read_file(token_file()), "tok");
}

TEST_F(TokenStorage, LoadRefusesWhatIsNotAPrivateRegularFile) {
  const auto folder = token_file().parent_path();
  // A FIFO at the path would block a plain open forever.
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo(token_file().c_str(), 0600), 0);
  EXPECT_EQ(storage::load(), std::nullopt);
  fs::remove(token_file());

  // At most 64 KiB.
  write_file(token_file(), std::string(64 * 1024, 't'));
  // Exactly 65536 bytes still load. One byte more is refused as a whole, not cut to the limit.
  EXPECT_EQ(storage::load(), std::string(64 * 1024, 't'));
  write_file(token_file(), std::string(64 * 1024 + 1, 't'));
  EXPECT_EQ(storage::load(), std::nullopt);

  // Writable by others: the file, or the folder.
  write_file(token_file(), "tok");
  EXPECT_EQ(storage::load(), "tok");
  // 0602 adds write access for others. The file gets 0600 back before the folder is opened up, so
  // the second refusal is due to the folder alone.
  fs::permissions(token_file(), fs::perms(0602));
  EXPECT_EQ(storage::load(), std::nullopt);
  fs::permissions(token_file(), fs::perms(0600));
  fs::permissions(folder, fs::perms(0777));
  EXPECT_EQ(storage::load(), std::nullopt);
  fs::permissions(folder, fs::perms(0700));
  EXPECT_EQ(storage::load(), "tok");

  // A ".tarno" that is a symbolic link to another folder, which store refuses as well.
  const auto elsewhere = home_ / "elsewhere";
  // The real folder with its valid token stays behind the link, so the link alone explains the
  // refusals.
  fs::rename(folder, elsewhere);
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(storage::load(), std::nullopt);
  EXPECT_FALSE(storage::store("tok"));
  // This deletes the link, not the folder it leads to, which can then be renamed back.
  fs::remove(folder);
  fs::rename(elsewhere, folder);

  // Owned by another user (only root can arrange that).
  if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
  ASSERT_EQ(::chown(token_file().c_str(), 65534, 65534), 0);
  EXPECT_EQ(storage::load(), std::nullopt);
  // The file goes back to root first, so the last refusal comes from the folder's owner.
  ASSERT_EQ(::chown(token_file().c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(storage::load(), std::nullopt);
}

TEST_F(TokenStorage, LeftOverTemporariesAreRemoved) {
  const auto folder = token_file().parent_path();
  // Both names have the same form, a prefix and 16 hex digits, so the two files differ in age and
  // not in kind.
  const auto stale = folder / ".session.token.0123456789abcdef";
  const auto fresh = folder / ".session.token.fedcba9876543210";
  write_file(stale, "old token");
  write_file(fresh, "a store under way");
  // The stale one was left by a store killed two minutes ago.
  const auto two_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  // The time has to be set after the write, which would renew it.
  fs::last_write_time(stale, two_minutes_ago);

  ASSERT_TRUE(storage::store("tok"));
  EXPECT_FALSE(fs::exists(stale));
  // A young temporary may belong to another store still running, so storing leaves it alone.
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(read_file(token_file()), "tok");

  // Signing out removes every copy, young or old.
  ASSERT_TRUE(storage::remove());
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(token_file()));
}

TEST_F(TokenStorage, RoundTripTrimsUnicodeWhiteSpace) {
  struct Case {
    std::string stored;
    std::optional<std::string> loaded;
  };
  const std::vector<Case> cases = {
      {"tok", "tok"},
      {"tok\n", "tok"},
      {" \t tok \r\n", "tok"},
      {"\v\ftok\x0b", "tok"},
      {"\u00a0\u3000tok\u2028\u2029", "tok"},
      {"\u0085\u1680\u2000tok\u200a\u202f\u205f", "tok"},
      {"to k\u00a0x", "to k\u00a0x"},
      {"tok\u200b", "tok\u200b"},  // a zero-width space is not white space
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"", std::nullopt},
      {" \n\u3000", std::nullopt},
      {"tok\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storage::store(c.stored));
    // The file keeps the white space, which shows that trimming happens on loading.
    EXPECT_EQ(read_file(token_file()), c.stored);
    EXPECT_EQ(storage::load(), c.loaded) << c.stored;
  }
}

TEST_F(TokenStorage, EmptyOrRelativeHomeHasNoPlace) {
  for (const char* home : {"", "relative/home"}) {
    ::setenv("HOME", home, 1);
    EXPECT_EQ(storage::path(), std::nullopt) << home;
    EXPECT_FALSE(storage::store("tok")) << home;
    EXPECT_EQ(storage::load(), std::nullopt) << home;
    // With no place for a token there is nothing to delete, so removing succeeds where storing
    // fails.
    EXPECT_TRUE(storage::remove()) << home;
  }
  // A path built from an empty home would have ended up in the working directory.
  EXPECT_FALSE(fs::exists(".tarno"));
}

TEST_F(TokenStorage, UserProfileOnlyWhenHomeIsUnset) {
  ::unsetenv("HOME");
  EXPECT_EQ(storage::path(), std::nullopt);
  ::setenv("USERPROFILE", home_.c_str(), 1);
  EXPECT_EQ(storage::path(), token_file());
  ::setenv("HOME", "", 1);
  // An empty HOME still counts as set, so USERPROFILE is not consulted.
  EXPECT_EQ(storage::path(), std::nullopt);
}

TEST_F(TokenStorage, FailuresAreReported) {
  // A plain file in the folder's place makes the store fail even for root, which missing write
  // permission would not.
  write_file(home_ / ".tarno", "a plain file where the folder should be");
  const auto stored = storage::store("tok");
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().message.find(".tarno"), std::string::npos) << stored.error().message;

  fs::remove(home_ / ".tarno");
  fs::create_directories(token_file());  // a folder cannot be deleted as the token file
  EXPECT_FALSE(storage::remove());
}

TEST_F(TokenStorage, RemoveDeletesTheFileAndAcceptsAMissingOne) {
  ASSERT_TRUE(storage::store("tok"));
  EXPECT_TRUE(storage::remove());
  EXPECT_FALSE(fs::exists(token_file()));
  // The file is already gone, which is what removing is for, so this is no failure.
  EXPECT_TRUE(storage::remove());
}

}  // namespace
}  // namespace tarno::api
