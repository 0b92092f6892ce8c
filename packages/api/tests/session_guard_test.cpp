/*
 * Exercises restoring a session from the token file and applying the answer of a token check to
 * it, inside a temporary home. Restoring fills a session that has no token yet. Applying an answer
 * compares the token that was checked with the one now held, because the session may have changed
 * while the answer was on its way.
 */
#include "api/session_guard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "home_fixture.hpp"

namespace tarno::api {
namespace {

class SessionGuardTest : public testing::TemporaryHome {
 protected:
  // Leaves the file readable by everyone, so that a later mode of 0600 can only come from the code
  // under test.
  void write_token_file(const std::string& text) {
    std::filesystem::create_directories(token_file().parent_path());
    std::filesystem::permissions(token_file().parent_path(), std::filesystem::perms::owner_all);
    // The stream is a temporary, so the text is flushed and the file closed before its mode is
    // changed.
    std::ofstream(token_file()) << text;
    ::chmod(token_file().c_str(), 0644);
  }
  // A file that cannot be opened reads as empty text.
  static std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(SessionGuardTest, NoFileOrBlankFileRestoresNothing) {
  Session session;
  EXPECT_FALSE(restore_session(session));
  write_token_file(" \n\t");
  EXPECT_FALSE(restore_session(session));
  EXPECT_EQ(session.token(), "");
}

TEST_F(SessionGuardTest, RestoresTheTrimmedTokenAndRewritesTheFilePrivately) {
  write_token_file("  tok-7\n");
  Session session;
  const auto restored = restore_session(session);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, "tok-7");
  EXPECT_EQ(session.token(), "tok-7");
  EXPECT_EQ(file_text(token_file()), "tok-7");
  struct stat info {};
  ASSERT_EQ(::stat(token_file().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(restore_session(session));  // a session that holds a token is left alone
}

TEST_F(SessionGuardTest, OnlyAnExplicitFalseForTheCurrentTokenSignsOut) {
  Session session;
  ASSERT_TRUE(session.sign_in("tok-1"));
  const SecretText checked("tok-1");

  EXPECT_EQ(apply_validation(session, checked, true).verdict, ValidationVerdict::kept);
  // A failed call gives no answer about the token, so it must not end the session.
  const CallResult<bool> failed =
      std::unexpected(ServiceCallError::transport(RequestStage::Connect, "no network"));
  EXPECT_EQ(apply_validation(session, checked, failed).verdict, ValidationVerdict::kept);
  EXPECT_EQ(session.token(), "tok-1");

  const auto outcome = apply_validation(session, checked, false);
  EXPECT_EQ(outcome.verdict, ValidationVerdict::signed_out);
  EXPECT_FALSE(outcome.sign_out_error);
  EXPECT_EQ(session.token(), "");
  EXPECT_FALSE(std::filesystem::exists(token_file()));
}

TEST_F(SessionGuardTest, AStaleFalseLeavesANewerSessionSignedIn) {
  Session session;
  ASSERT_TRUE(session.sign_in("old"));
  const SecretText checked("old");
  ASSERT_TRUE(session.sign_out());
  ASSERT_TRUE(session.sign_in("new"));  // signed in again before the answer came

  // The answer is about "old" while the session holds "new", so neither the session nor the stored
  // file may change.
  EXPECT_EQ(apply_validation(session, checked, false).verdict, ValidationVerdict::stale);
  EXPECT_EQ(session.token(), "new");
  EXPECT_EQ(storage::load(), "new");
}

TEST_F(SessionGuardTest, AFalseWhoseFileCannotBeDeletedSaysSo) {
  Session session;
  ASSERT_TRUE(session.sign_in("tok"));
  // The regular file written by sign_in has to go first, because a folder cannot be created under
  // it.
  std::filesystem::remove(token_file());
  std::filesystem::create_directories(token_file() / "held");  // a folder cannot be unlinked
  // The token is dropped from memory even though deleting fails, and the failure is reported
  // beside the verdict.
  const auto outcome = apply_validation(session, SecretText("tok"), false);
  EXPECT_EQ(outcome.verdict, ValidationVerdict::signed_out);
  ASSERT_TRUE(outcome.sign_out_error);
  EXPECT_NE(outcome.sign_out_error->message.find("cannot delete"), std::string::npos);
  EXPECT_EQ(session.token(), "");
}

}  // namespace
}  // namespace tarno::api
