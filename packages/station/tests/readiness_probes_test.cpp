/*
 * Checks that the probes for the local model and the sandboxed shell say clearly why something is
 * not ready.
 */
#include <gtest/gtest.h>

#include "async_run.hpp"
#include "station/runner/readiness_probes.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

using chat_runner::testing::run_async;

TEST(ReadinessProbes, LocalModelWithoutAServerIsNotReady) {
  // Nothing listens on port 9 of the loopback interface.
  const LocalModelConfig model{"http://127.0.0.1:9", "llama3", std::string(64, 'c'), 4096, 512};
  // An unreachable server is a normal answer with ready false and a message; only a bad
  // configuration is an error.
  const auto status = run_async(local_model_health(model));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_FALSE(status->ready);
  EXPECT_FALSE(status->message.empty());

  auto bad = model;
  bad.model_digest = "short";
  EXPECT_EQ(run_async(local_model_health(bad)).error().message,
            "local model digest must be 64 hexadecimal characters");
}

TEST(ReadinessProbes, SandboxedShellIsAvailableOrSaysWhy) {
  chat_runner::testing::TempFolder dir;
  const auto result = run_async(ensure_sandbox_runtime({dir.path()}));
  // Both outcomes pass because the machine decides which one occurs; only the start of the error
  // is fixed.
  if (!result) {
    EXPECT_TRUE(result.error().message.starts_with("sandboxed shell is unavailable: "))
        << result.error().message;
  }
}

}  // namespace
}  // namespace tarno::station
