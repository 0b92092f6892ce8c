// The runner tunnel's pure rules: the jittered back-off, the attempt counter, the owner's
// prompt and the names of down messages.

#include <gtest/gtest.h>

#include <limits>

#include "chat_runner/runner_link/backoff.hpp"
#include "chat_runner/runner_link/runner_frames.hpp"
#include "chat_runner/runner_link/tool_calls.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner::runner_link {
namespace {

// The wait is 1000 ms doubled for each attempt after the first and capped at 60000: attempt 6
// gives 32000, attempt 7 would give 64000 and is cut. Attempt 0 counts as 1, and the largest
// attempt number must reach the cap without the doubling overflowing.
TEST(RunnerTunnelBackoff, DoublesToOneMinuteWithUpToAQuarterOfJitter) {
  struct Case {
    std::uint32_t attempt;
    std::int64_t capped;
  };
  const Case cases[] = {{0, 1000},  {1, 1000},  {2, 2000},  {3, 4000},
                        {4, 8000},  {5, 16000}, {6, 32000}, {7, 60000},
                        {8, 60000}, {std::numeric_limits<std::uint32_t>::max(), 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt);
    EXPECT_EQ(backoff_delay(c.attempt, 0).count(), c.capped);
    // The largest jitter is a quarter of the capped wait: nanos one below a multiple of the
    // modulus (capped / 4) | 1.
    const auto modulus = static_cast<std::uint32_t>((c.capped / 4) | 1);
    EXPECT_EQ(backoff_delay(c.attempt, modulus - 1).count(), c.capped + c.capped / 4);
    // One step further the remainder is 0 again. For attempt 3 the modulus is 1001: 1000 nanos
    // give 4000 + 1000 = 5000 ms, and 1001 give 4000.
    EXPECT_EQ(backoff_delay(c.attempt, modulus).count(), c.capped);
    // Without a nanos argument the jitter is not known to the test, so only its range can be
    // checked.
    const auto now = backoff_delay(c.attempt).count();
    EXPECT_GE(now, c.capped);
    EXPECT_LE(now, c.capped + c.capped / 4);
  }
}

TEST(RunnerTunnelBackoff, AttemptCounterRestartsAfterASessionAndNeverWraps) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(next_attempt(0, ConnectionOutcome::Failed), 1u);
  EXPECT_EQ(next_attempt(6, ConnectionOutcome::Failed), 7u);
  // The counter reaches the maximum and stays there; wrapping to 0 would drop the wait from a
  // minute back to one second.
  EXPECT_EQ(next_attempt(kMax - 1, ConnectionOutcome::Failed), kMax);
  EXPECT_EQ(next_attempt(kMax, ConnectionOutcome::Failed), kMax);
  // A session that was established clears the earlier failures, yet the result is 1 and not 0, the
  // count a first failure gives too.
  EXPECT_EQ(next_attempt(9, ConnectionOutcome::SessionEnded), 1u);
  EXPECT_EQ(next_attempt(0, ConnectionOutcome::SessionEnded), 1u);
}

TEST(RunnerTunnelToolCalls, PromptShowsTheFirstPresentMemberWhenItIsText) {
  // The members are looked up in the order command, path, pattern, regardless of what else is
  // there. A null member is still present, so it ends the search with an empty text; arguments
  // that are not an object give the same empty text.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"command":"ls -la","path":"a"})", "shell.exec: ls -la"},
      {R"({"path":"notes/a.txt","pattern":"*"})", "shell.exec: notes/a.txt"},
      {R"({"pattern":"**/*.md"})", "shell.exec: **/*.md"},
      {R"({"command":42,"path":"a"})", "shell.exec: "},  // the first present one decides
      {R"({"command":null,"path":"a"})", "shell.exec: "},
      {R"({"other":"x"})", "shell.exec: "},
      {R"(["command"])", "shell.exec: "},
      {R"(null)", "shell.exec: "},
  };
  for (const auto& [args, prompt] : cases) {
    SCOPED_TRACE(args);
    auto value = json::parse(args);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(confirmation_prompt("shell.exec", *value), prompt);
  }
}

TEST(RunnerTunnelFrames, DownMessagesAreNamedByTheirWireType) {
  const std::pair<std::string, std::string_view> cases[] = {
      {R"({"type":"registered","data":{"runner_id":"6f1c2a9e-4b7d-4c3e-9a51-2d8e7f604b11","runner_token":"t"}})",
       "registered"},
      {R"({"type":"hello_ok","data":{"runner_id":"6f1c2a9e-4b7d-4c3e-9a51-2d8e7f604b11"}})",
       "hello_ok"},
      {R"({"type":"denied","data":{"reason":"revoked"}})", "denied"},
      {R"({"type":"policy","data":{"shell_mode":"ask","shell_allowlist":[]}})", "policy"},
      {R"({"type":"tool_call","data":{"id":"6f1c2a9e-4b7d-4c3e-9a51-2d8e7f604b11","tool":"fs.read","args":{}}})",
       "tool_call"},
  };
  for (const auto& [text, kind] : cases) {
    auto message = parse_down(text);
    ASSERT_TRUE(message.has_value()) << message.error();
    // The runner's log lines use these names too, as in "unexpected first control frame;
    // kind=policy".
    EXPECT_EQ(kind_name(*message), kind);
  }
  // An unknown type and broken JSON are both reported as a parse failure; neither yields a message
  // with some default kind.
  EXPECT_FALSE(parse_down(R"({"type":"bogus","data":{}})").has_value());
  EXPECT_FALSE(parse_down("{").has_value());
}

}  // namespace
}  // namespace tarno::chat_runner::runner_link
