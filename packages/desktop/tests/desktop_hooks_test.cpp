/*
 * Checks the entry hooks that pass URLs on to a queue, here a local vector, and the rule for
 * coloured log lines. The navigation hook also answers whether the navigation may proceed.
 */
#include "desktop/entry/desktop_hooks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "desktop/entry/log_output.hpp"

namespace tarno::desktop::entry {
namespace desktop_hooks_test {

struct NavigationCase {
  std::string url;
  bool allowed;
};

// The scheme counts as matched when the first six bytes are "tarno:" in any case, so "tarno-app:"
// with '-' as its sixth byte is allowed.
TEST(NavigationHook, QueuesAndRefusesDeepLinksInAnyCase) {
  const std::vector<NavigationCase> cases = {
      {"tarno://gates/1", false},
      {"TARNO://gates/1", false},
      {"TaRnO:pair", false},
      {"tarno:", false},
      {"tarno", true},  // 5 bytes
      {"https://example.com/", true},
      {"tarno-app://app/chat/app", true},
      {"/chat/app/stations", true},
      {"tarno\xc3\xa9", true},  // the 6th byte is inside a character
  };
  for (const NavigationCase& c : cases) {
    std::vector<std::string> queued;
    const auto hook = navigation_hook([&](std::string_view url) { queued.emplace_back(url); });
    EXPECT_EQ(hook(c.url), c.allowed) << c.url;
    // A refused URL is queued exactly once with its spelling unchanged; an allowed one is not
    // queued.
    EXPECT_EQ(queued, c.allowed ? std::vector<std::string>{} : std::vector<std::string>{c.url})
        << c.url;
  }
}

TEST(OpenUrlsHook, QueuesEveryUrlInTheEventsOrder) {
  std::vector<std::string> queued;
  const auto hook = open_urls_hook([&](std::string_view url) { queued.emplace_back(url); });
  const std::vector<std::string> urls = {"tarno://stations/b", "https://example.com/",
                                         "TARNO://passages/a"};
  // This hook does not filter by scheme: the https URL is passed on too.
  hook(urls);
  EXPECT_EQ(queued, urls);
}

TEST(LogOutput, ColouredUnlessNoColorHasAValue) {
  EXPECT_TRUE(log_lines_coloured(nullptr));
  EXPECT_TRUE(log_lines_coloured(""));
  EXPECT_FALSE(log_lines_coloured("1"));
  // The value itself does not matter, so "0" turns colours off just as "1" does.
  EXPECT_FALSE(log_lines_coloured("0"));
}

}  // namespace desktop_hooks_test
}  // namespace tarno::desktop::entry
