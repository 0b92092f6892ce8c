// A runner token the credential store would not take: the Station keeps its registration. The
// session starts anyway, the token is presented on later attempts in place of the spent install
// token, and storing it is tried again at each attempt.

#include <gtest/gtest.h>

#include "files.hpp"
#include "runner_link_harness.hpp"

namespace tarno::chat_runner::testing::runner {
namespace {

// A Station whose first connection registers it, with a store that refuses the next
// `failing_stores` writes of the runner token.
struct Registered : RunnerFixture {
  RunnerLogCapture log;
  std::shared_ptr<FlakyTokenStore> store = std::make_shared<FlakyTokenStore>(token_path());
  std::unique_ptr<RunnerThread> station;
  std::optional<test_service::RunnerLink> first;

  explicit Registered(int failing_stores) {
    store->failing_stores = failing_stores;
    auto registered_config = config("install-1");
    registered_config.token_store = store;
    station = start(std::move(registered_config));
    first.emplace(next_link());
    auto hello = first->hello();
    if (!hello) ADD_FAILURE() << hello.error();
    first->registered(kRunnerId, "runner-token-1");
  }
};

TEST(RunnerTunnelUnsavedToken, ARegistrationWhoseTokenCannotBeStoredStillStartsTheSession) {
  Registered f(1);
  ASSERT_TRUE(f.log.wait_for(
      "error failed to persist the runner token; error=credential store refused the write"));
  EXPECT_EQ(f.log.count("info install token consumed"), 0u);
  // The session runs.
  f.first->tool_call("0b5c0c8e-4a57-4f3c-a6a8-0e7e4f3f7a11", "fs.list", R"({"path":"."})");
  auto result = f.first->tool_result();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->ok);
  EXPECT_FALSE(std::filesystem::exists(f.token_path()));

  // The next attempt stores it first, then presents it.
  f.first->peer().close(1000);
  auto second = f.next_link();
  auto hello = second.hello();
  ASSERT_TRUE(hello.has_value()) << hello.error();
  EXPECT_EQ(hello->runner_token, "runner-token-1");
  EXPECT_EQ(hello->install_token, std::nullopt);
  EXPECT_EQ(f.store->stores.load(), 2);
  EXPECT_EQ(FileTokenStore(f.token_path()).load().value(), "runner-token-1");
}

TEST(RunnerTunnelUnsavedToken, TheTokenIsPresentedWhileTheStoreKeepsFailing) {
  Registered f(1000);
  ASSERT_TRUE(f.log.wait_for("warning runner registered; the runner token is kept in memory"));
  f.first->peer().drop();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto link = f.next_link();
    auto hello = link.hello();
    ASSERT_TRUE(hello.has_value()) << hello.error();
    EXPECT_EQ(hello->runner_token, "runner-token-1");
    EXPECT_EQ(hello->install_token, std::nullopt);
    link.hello_ok(kRunnerId);
    ASSERT_TRUE(f.log.wait_for("info chat runner connected", attempt + 1));
    EXPECT_EQ(f.store->stores.load(), 2 + attempt);  // the registration, then one per attempt
    link.peer().drop();
  }
  EXPECT_FALSE(std::filesystem::exists(f.token_path()));
}

TEST(RunnerTunnelUnsavedToken, AnUnreadableStoreDoesNotStopAStationHoldingItsToken) {
  Registered f(1000);
  ASSERT_TRUE(f.log.wait_for("warning runner registered"));
  f.store->failing_loads = true;
  f.first->peer().drop();
  auto second = f.next_link();
  auto hello = second.hello();
  ASSERT_TRUE(hello.has_value()) << hello.error();
  EXPECT_EQ(hello->runner_token, "runner-token-1");
  EXPECT_FALSE(f.station->wait_done(0ms));
}

}  // namespace
}  // namespace tarno::chat_runner::testing::runner
