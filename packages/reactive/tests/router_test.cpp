/*
 * Tests how paths are matched against a table of patterns and how the router keeps its history. A
 * parameterised test compares the index, the parameters and the query string that match_route
 * finds, while the other tests move a Router with push, replace and back and read its path. A
 * refused push leaves the position as it was, and a component that reads the current route renders
 * again when the route changes.
 */
#include "reactive/router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

// A pattern's position is the index the cases expect, so reordering the table breaks them. ":id"
// takes exactly one segment, while "*rest" takes all that remain, even none.
const std::vector<std::string> table{"/", "/chat/app", "/chat/app/stations/:id",
                                     "/gates/:gate/steps/:step", "/console/*rest"};

// An empty route means that no pattern should match; the parameters and the query are then not
// compared.
struct MatchCase {
  const char* path;
  std::optional<std::size_t> route;
  std::map<std::string, std::string, std::less<>> params;
  std::string query;
};

class RouteMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RouteMatching, FindsTheFirstMatchingPatternAndItsParameters) {
  const MatchCase& c = GetParam();
  const auto m = match_route(table, c.path);
  ASSERT_EQ(m.has_value(), c.route.has_value()) << c.path;
  if (!m) return;
  EXPECT_EQ(m->index, *c.route);
  EXPECT_EQ(m->params, c.params);
  EXPECT_EQ(m->query, c.query);
}

// A slash at the end is accepted, a segment too few or too many is not, and letter case counts.
// "/console" matches with an empty rest, and "#top" is left out of the query.
INSTANTIATE_TEST_SUITE_P(
    Router, RouteMatching,
    ::testing::Values(
        MatchCase{"/", 0, {}, ""}, MatchCase{"/chat/app/", 1, {}, ""},
        MatchCase{"/chat/app/stations/42", 2, {{"id", "42"}}, ""},
        MatchCase{"/chat/app/stations", std::nullopt, {}, ""},
        MatchCase{"/chat/app/stations/42/extra", std::nullopt, {}, ""},
        MatchCase{"/gates/g1/steps/s2?tab=log#top", 3, {{"gate", "g1"}, {"step", "s2"}}, "tab=log"},
        MatchCase{"/console", 4, {{"rest", ""}}, ""},
        MatchCase{"/console/policies/dlp", 4, {{"rest", "policies/dlp"}}, ""},
        MatchCase{"/Chat/app", std::nullopt, {}, ""}));

TEST(Router, PushReplaceAndBackKeepAHistory) {
  Router router(table);
  ASSERT_TRUE(router.push("/chat/app"));
  ASSERT_TRUE(router.push("/chat/app/stations/1"));
  // Overwrites the latest entry instead of adding one. The history is now "/", "/chat/app",
  // "/chat/app/stations/2", so the first step back lands on "/chat/app" and the third fails.
  ASSERT_TRUE(router.replace("/chat/app/stations/2"));
  EXPECT_EQ(router.push("/nope").error(), NavigationError::no_matching_route);
  EXPECT_EQ(router.path().peek(), "/chat/app/stations/2");

  EXPECT_TRUE(router.back());
  EXPECT_EQ(router.path().peek(), "/chat/app");
  EXPECT_TRUE(router.back());
  EXPECT_EQ(router.path().peek(), "/");
  EXPECT_FALSE(router.back());
}

struct ViewProps {
  Router router;
  bool operator==(const ViewProps&) const = default;
};

Node station_title(Scope&, const ViewProps& p) {
  const auto m = p.router.current();
  // "Elsewhere" covers both a path that matches nothing and a route without an id. The match is
  // tested first, since param() may be asked only of a match that exists.
  return h("h1").child(m && m->param("id") ? "Station " + *m->param("id") : "Elsewhere");
}

TEST(Router, ComponentsReadingTheRouteFollowIt) {
  // The second argument is the path the router starts on, so the first render already shows
  // station 7.
  Router router(table, "/chat/app/stations/7");
  TestApp app(component(station_title, ViewProps{router}));
  EXPECT_EQ(app.html(), "<h1>Station 7</h1>");
  ASSERT_TRUE(router.push("/chat/app"));
  app.settle();
  EXPECT_EQ(app.html(), "<h1>Elsewhere</h1>");
}

}  // namespace
}  // namespace tarno::reactive
