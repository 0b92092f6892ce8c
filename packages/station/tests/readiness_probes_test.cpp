#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "accessibility_helper_fixture.hpp"
#include "async_run.hpp"
#include "chat_runner/providers/computer/computer_observe_provider.hpp"
#include "fake_browser_boundary.hpp"
#include "station/runner/readiness_probes.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

using chat_runner::testing::run_async;

TEST(ReadinessProbes, LocalModelWithoutAServerIsNotReady) {
  // Nothing listens on port 9 of the loopback interface.
  const LocalModelConfig model{"http://127.0.0.1:9", "llama3", std::string(64, 'c'), 4096, 512};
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
  if (!result) {
    EXPECT_TRUE(result.error().message.starts_with("sandboxed shell is unavailable: "))
        << result.error().message;
  }
}

// The capability probes without an X display, so the window answers do not depend on where
// the tests run.
class CapabilityHealth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* display = std::getenv("DISPLAY")) display_ = display;
    ::unsetenv("DISPLAY");
  }
  void TearDown() override {
    if (display_) ::setenv("DISPLAY", display_->c_str(), 1);
  }
  std::optional<std::string> display_;
  chat_runner::testing::TempFolder storage_;
};

constexpr std::string_view kBrowserSetup =
    "Install the signed Tarno Browser Boundary and native containment helper, pin the "
    "helper/Node/daemon/Chromium digests, then recheck the exact HTTPS origins; Chromium flags "
    "alone are not containment";
constexpr std::string_view kControlSetup =
    "provider unavailable: Install the signed Tarno Accessibility Boundary; permission alone is "
    "not an immutable-window guarantee";

TEST_F(CapabilityHealth, WithoutPinnedHelpersEveryCapabilityNeedsSetup) {
  for (const auto& origins :
       {std::vector<std::string>{}, std::vector<std::string>{"https://docs.example"}}) {
    const auto health = run_async(local_capability_health(origins, {.storage = storage_.path()}));
    ASSERT_TRUE(health) << health.error().message;
    EXPECT_FALSE(health->browser_automation.ready);
    EXPECT_EQ(health->browser_automation.message, kBrowserSetup);
    EXPECT_FALSE(health->window_observation.ready);
    EXPECT_EQ(health->window_observation.message, chat_runner::providers::kNoX11Display);
    EXPECT_FALSE(health->window_control.ready);
    EXPECT_EQ(health->window_control.message, kControlSetup);
  }

  // The desktop's own probe works under the configuration folder and answers the same.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", storage_.path().c_str(), 1);
  const auto desktop = run_async(local_capability_health({"https://docs.example"}));
  if (previous)
    ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(desktop) << desktop.error().message;
  EXPECT_EQ(*desktop, run_async(local_capability_health({"https://docs.example"},
                                                        {.storage = storage_.path()})).value());
}

TEST_F(CapabilityHealth, PinnedHelpersAreProbed) {
  chat_runner::testing::FakeBoundary boundary;
  chat_runner::testing::FakeAccessibilityHelper helper;
  const auto health = run_async(local_capability_health(
      {"https://app.example"}, {.storage = storage_.path(),
                                .browser_broker = boundary.policy.broker,
                                .browser_hooks = boundary.hooks(),
                                .accessibility_broker = helper.broker_policy()}));
  ASSERT_TRUE(health) << health.error().message;
  EXPECT_TRUE(health->browser_automation.ready) << health->browser_automation.message;
  EXPECT_EQ(health->browser_automation.state_code, 0);
  // The helper's pin holds; what is missing is the display.
  EXPECT_FALSE(health->window_control.ready);
  EXPECT_EQ(health->window_control.message,
            "provider unavailable: " + std::string(chat_runner::providers::kNoX11Display));
}

TEST_F(CapabilityHealth, OriginsThatMakeNoPolicyAreAnError) {
  std::vector<std::string> many;
  for (int i = 0; i < 17; ++i) many.push_back("https://site" + std::to_string(i) + ".example");
  const auto too_many = run_async(local_capability_health(many, {.storage = storage_.path()}));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message,
            "invalid browser policy: invalid provider configuration: browser policy requires 1 to "
            "16 exact origins");

  // Repeats count once: 16 distinct origins listed twice still make a policy.
  many.pop_back();
  auto twice = many;
  twice.insert(twice.end(), many.begin(), many.end());
  EXPECT_TRUE(run_async(local_capability_health(twice, {.storage = storage_.path()})));

  const auto plain = run_async(local_capability_health({"http://docs.example"}, {.storage = storage_.path()}));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().message.starts_with("invalid browser policy: ")) << plain.error().message;
}

}  // namespace
}  // namespace tarno::station
