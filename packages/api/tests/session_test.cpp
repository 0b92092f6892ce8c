/*
 * Checks that a session keeps its token in memory and in the token file, that copies share one
 * token, and that calls made through a session send that token. The storage tests work on the
 * temporary home alone, while the last test also signs up and sends requests to a test service.
 */
#include "api/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "home_fixture.hpp"
#include "test_service_env.hpp"

namespace tarno::api {
namespace {

using testing::await;
using testing::service;

class SessionTest : public testing::TemporaryHome {};

TEST_F(SessionTest, SignInStoresAndSharesTheToken) {
  Session session;
  // The copy is made before signing in, so seeing the token through it proves shared state and not
  // a copied value.
  Session copy = session;
  EXPECT_EQ(copy.token(), "");
  ASSERT_TRUE(session.sign_in("tok-1"));
  EXPECT_EQ(copy.token(), "tok-1");
  EXPECT_EQ(copy.remount_key(), "tok-1");
  EXPECT_EQ(storage::load(), "tok-1");

  ASSERT_TRUE(copy.sign_out());
  EXPECT_EQ(session.token(), "");
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  EXPECT_TRUE(session.sign_out());  // twice is the same as once
}

TEST_F(SessionTest, FailedStorageStillChangesTheSession) {
  ::setenv("HOME", "", 1);
  Session session;
  // Storing fails with an empty HOME, yet the token is set: the result reports the storage, not
  // the state of the session.
  EXPECT_FALSE(session.sign_in("tok"));
  EXPECT_EQ(session.token(), "tok");

  ::setenv("HOME", home_.c_str(), 1);
  // HOME must be back before this point, since the second half needs a stored file that it can
  // replace with a folder.
  ASSERT_TRUE(session.sign_in("tok"));
  std::filesystem::remove(token_file());
  std::filesystem::create_directories(token_file());  // undeletable as a file
  EXPECT_FALSE(session.sign_out());
  EXPECT_EQ(session.token(), "");
}

TEST_F(SessionTest, MethodsSendTheTokenFirst) {
  service();
  Session session;
  const auto signed_out = await<void>(
      [&](auto done) { session.chat_rename_conversation("c-9", "T", std::move(done)); });
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message, "not signed in");
  // The request goes out even without a token, carrying an empty string, so the call is not
  // stopped on the client side.
  EXPECT_EQ(service().requests().back().body, R"({"token":"","id":"c-9","title":"T"})");

  const auto token = await<std::string>(
      [](auto done) { console_signup("session@example.com", "pw", std::move(done)); });
  ASSERT_TRUE(token);
  ASSERT_TRUE(session.sign_in(*token));
  const auto created = await<ConversationView>(
      [&](auto done) { session.chat_create_conversation("m", std::move(done)); });
  ASSERT_TRUE(created) << created.error().display_text();
  const auto renamed = await<void>(
      [&](auto done) { session.chat_rename_conversation(created->id, "T", std::move(done)); });
  EXPECT_TRUE(renamed) << renamed.error().display_text();
  // The token and the id come from the earlier replies, and the whole body is compared to fix the
  // member order with `token` in front.
  EXPECT_EQ(service().requests().back().body,
            R"({"token":")" + *token + R"(","id":")" + created->id + R"(","title":"T"})");
}

}  // namespace
}  // namespace tarno::api
