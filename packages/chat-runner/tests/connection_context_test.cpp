/*
 * Checks how the objects a station connection relies on fit together: store paths derived from the
 * state file, a recovery executor built over a live runtime, and the state made for each
 * connection. Every test fills a ConnectionContext by hand with just the fields it needs. The
 * durability object is created before its parts, since the result cache, the vault and the review
 * lock are all reached through it.
 */
#include "chat_runner/station_requests/connection_context.hpp"

#include <gtest/gtest.h>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery_executor/recovery_executor.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "runtime_state_fixture.hpp"
#include "temp_folder.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner {
namespace {

// Every local store is placed beside the state file, under its stem.
TEST(RunnerConfig, LocalStoresLieBesideTheStateFile) {
  testing::TempFolder dir;
  RunnerConfig config;
  config.state_path = dir / "config" / "runner-token";
  config.station_v2 = StationV2Config{};
  EXPECT_FALSE(config.sandbox_enabled);
  EXPECT_FALSE(config.token_store);
  // The test creates neither the config folder nor a cache file, so loading must still give a
  // usable cache when there is nothing to read.
  auto cache = station_state::TerminalResultCache::load(config.state_path);
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(cache->path(), dir / "config" / "runner-token.terminal-results");
  // The expected name is the state file's name, a dot and the given suffix, in the same folder.
  EXPECT_EQ(state_sibling(config.state_path, "local-data-capsule"),
            dir / "config" / "runner-token.local-data-capsule");

  station_requests::ConnectionContext context;
  context.durability = std::make_shared<station_requests::LocalDurability>();
  context.durability->terminal_results =
      std::make_shared<station_state::TerminalResultCache>(std::move(*cache));
  EXPECT_EQ(context.durability->terminal_results->path(),
            dir / "config" / "runner-token.terminal-results");
}

// The executor is built over the runtime's Chambers and shares the connection's vault.
TEST(ConnectionContext, HoldsTheRecoveryExecutorOverTheSharedVault) {
  testing::RuntimeFixture fixture;
  const auto config = fixture.config();
  auto runtime = fixture.create(config);
  ASSERT_TRUE(runtime) << runtime.error().message;
  auto identity = StationDeviceIdentity::load_or_create(fixture.store);
  ASSERT_TRUE(identity) << identity.error().message;

  station_requests::ConnectionContext context;
  context.durability = std::make_shared<station_requests::LocalDurability>();
  context.durability->recovery_vault = std::make_shared<recovery::LocalRecoveryVault>(
      testing::open_vault(fixture.state / "vault").value());
  context.identity = std::make_shared<const StationDeviceIdentity>(std::move(*identity));
  // Read before the runtime is moved into the context below, because the local result no longer
  // owns it after that.
  const auto workspaces = (*runtime)->recovery_workspaces();
  EXPECT_EQ(workspaces.size(), 1u);
  EXPECT_TRUE(workspaces.contains(testing::chamber_id()));
  // The vault and identity are passed as the context's own shared pointers, so both must be filled
  // in by now.
  context.recovery_executor = recovery_executor::RecoveryExecutor::create(
      *config.station_id, workspaces, context.durability->recovery_vault, context.identity);
  context.runtime = std::move(*runtime);
  EXPECT_FALSE(context.recovery_executor->halted());
}

// A connection's copies share its flag and maps; the next connection starts afresh, while the
// review lock is the context's one for every connection.
TEST(SharedState, CopiesShareTheConnectionAndANewConnectionStartsAfresh) {
  station_requests::ConnectionContext context;
  context.durability = std::make_shared<station_requests::LocalDurability>();
  auto first = station_requests::make_shared_state(context, core::SigningKeyMetadata{});
  const auto task = first.clone();
  // Writes go through the clone and are read back through first. The clone is const, but that does
  // not extend to what its pointers refer to.
  task.paused->store(true);
  task.in_flight->map.emplace("key", station_requests::InFlightAction{});
  EXPECT_TRUE(first.paused->load());
  EXPECT_EQ(first.in_flight->map.size(), 1u);

  const auto second = station_requests::make_shared_state(context, core::SigningKeyMetadata{});
  EXPECT_FALSE(second.paused->load());
  EXPECT_TRUE(second.in_flight->map.empty());
  // Addresses are compared, not lock states: both connections must contend for the one lock inside
  // durability.
  EXPECT_EQ(second.review_lock.get(), &context.durability->review_lock);
  EXPECT_EQ(first.review_lock.get(), second.review_lock.get());
}

}  // namespace
}  // namespace tarno::chat_runner
