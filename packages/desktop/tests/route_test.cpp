// Reading and writing the in-app paths: the table's order, the trimming of query, fragment and
// one trailing slash, percent-decoding per piece and the path percent-encode set.

#include "desktop/shell/route.hpp"

#include <gtest/gtest.h>

namespace tarno::desktop::shell {
namespace route_test {

using namespace routes;

TEST(Route, ReadingAPath) {
  struct Case {
    std::string path;
    Route route;
  };
  const std::vector<Case> cases = {
      {"/", Home{}},
      {"/?tab=1", Home{}},
      {"/#top", Home{}},
      {"/chat/app", ChatApp{}},
      {"/chat/app/", ChatApp{}},
      {"/chat/app/conversations/c-1", ChatConversation{"c-1"}},
      {"/chat/app/stations", Stations{}},
      {"/chat/app/stations/", Stations{}},
      {"/chat/app/stations/s-1?x=1#y", StationDetail{"s-1"}},
      {"/chat/app/skills/", Skills{}},
      {"/chat/app/skills/k-1", SkillDetail{"k-1"}},
      {"/chat/app/activity", Activity{}},
      {"/chat/app/passages/p-1", PassageDetail{"p-1"}},
      {"/chat/app/gates/g-1", GateDetail{"g-1"}},
      // Without an id the detail paths fall to the old conversation path.
      {"/chat/app/gates", LegacyChatConversation{"gates"}},
      {"/chat/app/conversations", LegacyChatConversation{"conversations"}},
      {"/chat/app/passages", LegacyChatConversation{"passages"}},
      {"/chat/app/7f3e", LegacyChatConversation{"7f3e"}},
      // Pieces decode one by one; a piece that is not UTF-8 once decoded stays as written.
      {"/chat/app/stations/a%20b", StationDetail{"a b"}},
      {"/chat/app/stations/a%2Fb", StationDetail{"a/b"}},
      {"/chat/app/stations/caf%C3%A9", StationDetail{"café"}},
      {"/chat/app/stations/%FF%41", StationDetail{"%FF%41"}},
      {"/chat/app/stations/100%", StationDetail{"100%"}},
      {"/chat/app/stations/%zz", StationDetail{"%zz"}},
      // Only one trailing slash goes; an empty piece is an id like any other.
      {"/chat/app/skills//", SkillDetail{""}},
      {"/chat/app/passages/p-1/actions/a-1", NotFound{{"chat", "app", "passages", "p-1", "actions", "a-1"}}},
      {"/Chat/app", NotFound{{"Chat", "app"}}},
      {"/chat/App/stations", NotFound{{"chat", "App", "stations"}}},
      {"/console/providers?tab=keys", NotFound{{"console", "providers"}}},
      {"/chat", NotFound{{"chat"}}},
      {"//", NotFound{{""}}},
  };
  for (const auto& c : cases) {
    const auto read = parse_route(c.path);
    ASSERT_TRUE(read) << c.path;
    EXPECT_EQ(*read, c.route) << c.path;
  }
}

TEST(Route, ATextThatIsNotAPathDoesNotRead) {
  for (const std::string_view text : {"", "chat/app", "?x=1", "#top", "https://example.eu/"})
    EXPECT_FALSE(parse_route(text)) << text;
}

TEST(Route, WritingARoute) {
  struct Case {
    Route route;
    std::string path;
  };
  const std::vector<Case> cases = {
      {Home{}, "/"},
      {ChatApp{}, "/chat/app"},
      {ChatConversation{"c 1"}, "/chat/app/conversations/c%201"},
      {Stations{}, "/chat/app/stations"},
      {StationDetail{"a/b%"}, "/chat/app/stations/a/b%"},
      {Skills{}, "/chat/app/skills"},
      {SkillDetail{"q?#\"<>^`{}"}, "/chat/app/skills/q%3F%23%22%3C%3E%5E%60%7B%7D"},
      {Activity{}, "/chat/app/activity"},
      {PassageDetail{"caf\xC3\xA9"}, "/chat/app/passages/caf%C3%A9"},
      {GateDetail{std::string("g\x01\x7F", 3)}, "/chat/app/gates/g%01%7F"},
      {LegacyChatConversation{"old"}, "/chat/app/old"},
      {NotFound{{"console", "a b"}}, "/console/a%20b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(route_path(c.route), c.path);
    // What is written reads back as the same route, unless the id held a "/".
    if (c.path.find("a/b") == std::string::npos) {
      EXPECT_EQ(parse_route(c.path), c.route) << c.path;
    }
  }
}

TEST(Route, TheRawQueryOfAPath) {
  EXPECT_EQ(raw_query("/console?request=r-1&x=2#turn"), "request=r-1&x=2");
  EXPECT_EQ(raw_query("/console#a?b"), "");
  EXPECT_EQ(raw_query("/console"), "");
}

}  // namespace route_test
}  // namespace tarno::desktop::shell
