/*
 * Checks the rules that decide where a page may go: which URLs are deep links, which belong to the
 * app's own origin, and which verdict a navigation gets. The deep link hook takes its links out of
 * navigation and passes them to a callback, while decide_navigation weighs the target against the
 * current page, the user's gesture and the window. The tests only pass in strings and flags, so no
 * page is loaded.
 */
#include "desktop/platform/navigation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/platform/app_origin.hpp"

namespace tarno::desktop::platform {
namespace navigation_test {

// The colon is part of the match: "tarno" lacks it and "tarno-app:" has a hyphen in its place,
// while nothing needs to follow it.
TEST(DeepLink, SchemeInAnyLetterCase) {
  EXPECT_TRUE(is_deep_link("tarno://passages/1"));
  EXPECT_TRUE(is_deep_link("TARNO://passages/1"));
  EXPECT_TRUE(is_deep_link("TaRnO:x"));
  EXPECT_TRUE(is_deep_link("tarno:"));
  EXPECT_FALSE(is_deep_link("tarno"));
  EXPECT_FALSE(is_deep_link("tarno-app://app/"));
  EXPECT_FALSE(is_deep_link("https://tarno.example/"));
  // Six bytes ending inside a character are not a deep link.
  EXPECT_FALSE(is_deep_link("tarno:\x80"));
}

// The hook returns whether navigation may continue. A deep link gives false and reaches the
// callback in its original spelling; other URLs give true and are not reported.
TEST(DeepLink, HookHandsTheLinkOverAndRefusesIt) {
  std::vector<std::string> links;
  auto hook = deep_link_hook([&](std::string url) { links.push_back(std::move(url)); });
  EXPECT_FALSE(hook("Tarno://gates/x"));
  EXPECT_TRUE(hook("tarno-app://app/"));
  EXPECT_TRUE(hook("https://example.com/"));
  EXPECT_EQ(links, std::vector<std::string>{"Tarno://gates/x"});
}

// The host must match as a whole, so "app.evil" and a port are refused, while path, query and
// fragment are free.
TEST(AppOrigin, OnlyTheAppsOwnHost) {
  EXPECT_TRUE(is_app_url("tarno-app://app/"));
  EXPECT_TRUE(is_app_url("tarno-app://app/x?y#z"));
  EXPECT_TRUE(is_app_url("tarno-app://app"));
  EXPECT_FALSE(is_app_url("tarno-app://app.evil/"));
  EXPECT_FALSE(is_app_url("tarno-app://app:8080/"));
  EXPECT_FALSE(is_app_url("tarno-app://other/"));
  EXPECT_FALSE(is_app_url("https://app/"));
  EXPECT_FALSE(is_app_url(""));
}

// The defaults describe a link the user clicked on the start page, opening in the same window.
NavigationVerdict decide(std::string_view target, bool gesture = true, bool new_window = false,
                         bool start = false) {
  return decide_navigation({.target = target,
                            .current = "tarno-app://app/",
                            .new_window = new_window,
                            .user_followed_link = gesture,
                            .start_page_load = start});
}

// The flag covers just the start URL itself: with "?q=1" added, even the flag and a gesture
// together are refused.
TEST(Navigation, StartPageLoadsOnlyWhenTheShellLoadsIt) {
  EXPECT_EQ(decide("tarno-app://app/", false, false, true), NavigationVerdict::allow);
  EXPECT_EQ(decide("tarno-app://app/", false, false, false), NavigationVerdict::refuse);
  EXPECT_EQ(decide("tarno-app://app/?q=1", true, false, true), NavigationVerdict::refuse);
}

// Only the fragment may differ from the current page; a fragment on another path does not help.
TEST(Navigation, AnchorsInsideThePageAreAllowed) {
  EXPECT_EQ(decide("tarno-app://app/#section"), NavigationVerdict::allow);
  EXPECT_EQ(decide("tarno-app://app/other#section"), NavigationVerdict::refuse);
}

// The gesture decides, not the window: a new window changes neither verdict.
TEST(Navigation, WebLinksTheUserFollowsOpenInTheBrowser) {
  EXPECT_EQ(decide("https://example.com/"), NavigationVerdict::open_in_browser);
  EXPECT_EQ(decide("HTTP://example.com/"), NavigationVerdict::open_in_browser);
  EXPECT_EQ(decide("https://example.com/", true, true), NavigationVerdict::open_in_browser);
  // A page cannot send the user to the browser on its own.
  EXPECT_EQ(decide("https://example.com/", false), NavigationVerdict::refuse);
  EXPECT_EQ(decide("https://example.com/", false, true), NavigationVerdict::refuse);
}

// These all carry a gesture, so a click does not get them through. The last is the app's own page,
// refused in a new window.
TEST(Navigation, EverythingElseIsRefused) {
  EXPECT_EQ(decide("file:///etc/passwd"), NavigationVerdict::refuse);
  EXPECT_EQ(decide("data:text/html,x"), NavigationVerdict::refuse);
  EXPECT_EQ(decide("javascript:alert(1)"), NavigationVerdict::refuse);
  EXPECT_EQ(decide("about:blank"), NavigationVerdict::refuse);
  EXPECT_EQ(decide("tarno://passages/1"), NavigationVerdict::refuse);
  EXPECT_EQ(decide("tarno-app://app/", true, true), NavigationVerdict::refuse);
}

}  // namespace navigation_test
}  // namespace tarno::desktop::platform
