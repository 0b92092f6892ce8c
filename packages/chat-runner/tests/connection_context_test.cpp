#include "chat_runner/tunnel_v2/connection_context.hpp"

#include <gtest/gtest.h>

#include "chat_runner/lib/runner_config.hpp"
#include "chat_runner/lib/state_paths.hpp"
#include "chat_runner/station_v2/terminal_result_cache.hpp"
#include "temp_folder.hpp"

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
  auto cache = station_v2::TerminalResultCache::load(config.state_path);
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(cache->path(), dir / "config" / "runner-token.terminal-results");
  EXPECT_EQ(state_sibling(config.state_path, "local-data-capsule"),
            dir / "config" / "runner-token.local-data-capsule");

  tunnel_v2::ConnectionContext context;
  context.durability = std::make_shared<tunnel_v2::LocalDurability>();
  context.durability->terminal_results =
      std::make_shared<station_v2::TerminalResultCache>(std::move(*cache));
  EXPECT_EQ(context.durability->terminal_results->path(),
            dir / "config" / "runner-token.terminal-results");
}

}  // namespace
}  // namespace tarno::chat_runner
