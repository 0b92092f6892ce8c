/*
 * Checks that switching WebKit's DMA-BUF renderer off through the environment affects this process
 * but not the programs it starts, and that a value set by the user is left alone and inherited.
 * The tests change the environment of the whole process, so the fixture saves the variable, starts
 * each test without it and puts it back.
 */
#include "desktop/platform/frame_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "desktop/platform/child_process.hpp"
#include "desktop/platform/main_loop.hpp"

namespace tarno::desktop::platform {
namespace frame_environment_test {

constexpr const char* variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool holds(const std::vector<std::string>& environment, const std::string& entry) {
  return std::ranges::find(environment, entry) != environment.end();
}

bool names(const std::vector<std::string>& environment) {
  return std::ranges::any_of(environment, [](const std::string& e) {
    // With the "=", a longer variable name that begins the same way does not match.
    return e.starts_with(std::string(variable) + "=");
  });
}

// Puts the variable back as the process had it.
class FrameEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before the variable is unset, as the pointer from g_getenv may not
    // outlive that change.
    if (const char* value = g_getenv(variable)) saved_ = value;
    g_unsetenv(variable);
  }
  void TearDown() override {
    // Must come before the saved value is put back, or it could act on that value instead of the
    // test's.
    restore_frame_environment();
    if (saved_) g_setenv(variable, saved_->c_str(), TRUE);
    else g_unsetenv(variable);
  }

 private:
  // Empty when the variable was not set, which differs from set to an empty string.
  std::optional<std::string> saved_;
};

TEST_F(FrameEnvironment, TurnsTheRendererOffHereButNotForChildren) {
  prefer_shared_memory_frames();
  ASSERT_NE(g_getenv(variable), nullptr);
  EXPECT_STREQ(g_getenv(variable), "1");
  const auto environment = child_environment();
  EXPECT_FALSE(names(environment));
  // Guards against passing because the list is simply empty.
  EXPECT_TRUE(std::ranges::any_of(environment, [](const std::string& e) {
    return e.starts_with("PATH=");
  }));
  restore_frame_environment();
  EXPECT_EQ(g_getenv(variable), nullptr);
}

TEST_F(FrameEnvironment, TheUsersOwnChoiceStaysAndIsPassedOn) {
  // "1" is the value the program would set itself, so the value alone cannot tell whose it is; ""
  // shows that set but empty is a choice too.
  for (const char* chosen : {"0", "1", ""}) {
    SCOPED_TRACE(chosen);
    g_setenv(variable, chosen, TRUE);
    prefer_shared_memory_frames();
    EXPECT_STREQ(g_getenv(variable), chosen);
    EXPECT_TRUE(holds(child_environment(), std::string(variable) + "=" + chosen));
    restore_frame_environment();
    EXPECT_STREQ(g_getenv(variable), chosen);
  }
}

TEST_F(FrameEnvironment, AStartedProgramDoesNotInheritIt) {
  prefer_shared_memory_frames();
  std::optional<int> status;
  // "${NAME+set}" expands to "set" even for an empty value, so the shell exits with 0 only if the
  // variable is absent.
  ASSERT_TRUE(spawn_reaped({"sh", "-c", "test -z \"${WEBKIT_DISABLE_DMABUF_RENDERER+set}\""},
                           [&](int s) { status = s; }));
  // The exit status arrives through the main loop, so it has to run here; the limit keeps a lost
  // child from hanging the test.
  ASSERT_TRUE(run_main_loop_until([&] { return status.has_value(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace frame_environment_test
}  // namespace tarno::desktop::platform
