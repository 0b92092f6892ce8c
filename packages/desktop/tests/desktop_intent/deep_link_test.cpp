// The deep-link grammar: which links become which intent, and the code of the first check a
// refused link fails.

#include "desktop/desktop_intent/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarno::desktop::desktop_intent {
namespace deep_link_test {

// Lowercase and hyphenated, the form that to_string() and route() give back, so the tests below
// can compare their results with these constants directly.
const std::string G = "0b6c8d2e-5f4a-4c3b-9e1d-7a8f6b5c4d3e";  // Gate
const std::string P = "3f2e1d0c-9b8a-4765-8432-10fedcba9876";  // Passage
const std::string S = "5a7e1c2d-0b3f-4e8a-9c61-d2f4a7b8e901";  // Station or pairing
// Well formed as a UUID, yet the cases below refuse it with 6 as a gate, passage, station or
// pairing id: the nil id is a rule of its own, apart from ids that do not parse.
const std::string NIL = "00000000-0000-0000-0000-000000000000";
// 64 lowercase hex digits, the form an action_hash must have: the same digits in capitals are
// refused, and so are the 63 left by H.substr(1).
const std::string H = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The query goes in byte for byte, with no escaping, so a case can swap, repeat or damage its
// members.
std::string gate_link(const std::string& query) { return "tarno://gates/" + G + "?" + query; }
// Order matters here: passage_id must come before action_hash, and GateSwapped shows the reverse
// refused with 6. A case that damages just the hash still has to pass the passage first.
std::string gate_query(const std::string& passage = P, const std::string& hash = H) {
  return "passage_id=" + passage + "&action_hash=" + hash;
}
// The code is the first parameter because most cases vary it, but in the link pairing_id has to
// come first; PairSwapped holds the other order.
std::string pair_link(const std::string& code, const std::string& id = S) {
  return "tarno://stations/pair?pairing_id=" + id + "&code=" + code;
}

// A valid Passage link padded to `size` bytes with dot segments, which the URL parser removes.
std::string passage_link_of_size(std::size_t size) {
  std::string link = "tarno://passages";
  const std::string tail = "/" + P;
  // The fixed parts take 16 + 37 = 53 bytes, so 2048 leaves 1995 to fill and 2049 leaves 1996. The
  // subtraction is unsigned: a size below 53 would wrap round to a huge pad.
  std::size_t pad = size - link.size() - tail.size();
  // The loop below adds two bytes at a time and would step past zero on an odd pad. "/x/.." is
  // five bytes and resolves to nothing, so it makes the rest even: 1995 becomes 1990, then 995
  // times "/.". An odd pad must be at least 5.
  if (pad % 2 == 1) {
    link += "/x/..";
    pad -= 5;
  }
  for (; pad > 0; pad -= 2) link += "/.";
  return link + tail;
}

struct Refused {
  // Becomes the last part of the test's name, so it must be unique in its table and hold just
  // letters, digits and underscores, as GoogleTest requires.
  std::string name;
  std::string link;
  // The code of the earliest check that fails, even when the link breaks later rules as well.
  int code;
};

class RefusedLink : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLink, FailsTheCheckItBreaksFirst) {
  const auto result = parse_deep_link(GetParam().link);
  // Stops here when the link was accepted, because the next line reads an error that would not be
  // there.
  ASSERT_FALSE(result.has_value()) << GetParam().link;
  EXPECT_EQ(result.error(), GetParam().code) << GetParam().link;
}

// The codes do not follow the order of the checks. A percent sign gives 6 but is looked for after
// the length (0) and non-ASCII bytes (1) and before the text is parsed as a URL (2). So "%%%"
// gives 6 although it is no URL, and a link with both a percent sign and a non-ASCII byte gives 1.
// The other codes stand for the scheme (3), user info, port or fragment (4), an unknown host or
// wrong path shape (5), and a bad id or query (6, shared with the percent sign).
INSTANTIATE_TEST_SUITE_P(
    Grammar, RefusedLink,
    ::testing::Values(
        Refused{"TooLong", "tarno://passages/" + P + "?" + std::string(2100, 'a'), 0},
        Refused{"TooLongEvenWithBadBytes", std::string(2049, '\xff'), 0},
        Refused{"NonAscii", "tarno://passages/" + P + "\xc3\xa9", 1},
        Refused{"NonAsciiBeforePercent", "tarno://p%41ssages/\xc3\xa9", 1},
        Refused{"PercentInPath", "tarno://passages/" + P + "%2F", 6},
        Refused{"PercentInHost", "tarno://p%61ssages/" + P, 6},
        Refused{"PercentBeforeUrlCheck", "%%%", 6},
        Refused{"NotAUrl", "tarno://passages:99999/" + P, 2},
        Refused{"NoScheme", "//passages/" + P, 2},
        Refused{"Empty", "", 2},
        Refused{"BadPortText", "tarno://passages:abc/" + P, 2},
        Refused{"PortWithoutHost", "tarno://:80/" + P, 2},
        Refused{"ColonWithoutHost", "tarno://:/" + P, 2},
        Refused{"OtherScheme", "https://passages/" + P, 3},
        Refused{"SchemeLookAlike", "tarnox://passages/" + P, 3},
        Refused{"UserName", "tarno://user@passages/" + P, 4},
        Refused{"Password", "tarno://:secret@passages/" + P, 4},
        Refused{"Port", "tarno://passages:8080/" + P, 4},
        Refused{"Fragment", "tarno://passages/" + P + "#top", 4},
        Refused{"EmptyFragment", "tarno://passages/" + P + "#", 4},
        Refused{"UnknownHost", "tarno://skills/" + P, 5},
        Refused{"HostInCapitals", "tarno://GATES/" + G + "?" + gate_query(), 5},
        Refused{"NoHost", "tarno:passages/" + P, 5},
        Refused{"EmptyHost", "tarno:///" + P, 5},
        Refused{"PassageTrailingSlash", "tarno://passages/" + P + "/", 5},
        Refused{"PassageSecondSegment", "tarno://passages/" + P + "/x", 5},
        Refused{"PassageNoId", "tarno://passages/", 5},
        Refused{"PassageNoPath", "tarno://passages", 5},
        Refused{"PassageBareQuery", "tarno://passages/" + P + "?", 6},
        Refused{"PassageQuery", "tarno://passages/" + P + "?x=1", 6},
        Refused{"PassageNil", "tarno://passages/" + NIL, 6},
        Refused{"PassageNotUuid", "tarno://passages/123", 6},
        Refused{"StationQuery", "tarno://stations/" + S + "?a=b", 6},
        Refused{"StationSecondSegment", "tarno://stations/" + S + "/pair", 5},
        Refused{"StationNil", "tarno://stations/" + NIL, 6},
        Refused{"GateSecondSegment", "tarno://gates/" + G + "/x?" + gate_query(), 5},
        Refused{"GateNoId", "tarno://gates/?" + gate_query(), 5},
        Refused{"GateNil", "tarno://gates/" + NIL + "?" + gate_query(), 6},
        Refused{"GateNoQuery", "tarno://gates/" + G, 6},
        Refused{"GateSwapped", gate_link("action_hash=" + H + "&passage_id=" + P), 6},
        Refused{"GateThirdMember", gate_link(gate_query() + "&x=1"), 6},
        Refused{"GateRepeatedMember", gate_link(gate_query() + "&action_hash=" + H), 6},
        Refused{"GateOneMember", gate_link("passage_id=" + P), 6},
        Refused{"GateEmptyValue", gate_link("passage_id=&action_hash=" + H), 6},
        Refused{"GateKeyWithoutValue", gate_link("passage_id&action_hash=" + H), 6},
        Refused{"GateHashUpperCase", gate_link(gate_query(P, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08")), 6},
        Refused{"GateHashShort", gate_link(gate_query(P, H.substr(1))), 6},
        Refused{"GateHashNotHex", gate_link(gate_query(P, "g" + H.substr(1))), 6},
        Refused{"GatePassageNil", gate_link(gate_query(NIL)), 6},
        Refused{"GatePlusIsASpace", gate_link(gate_query("+" + P)), 6},
        Refused{"PairLowerCase", pair_link("abcde-fghjk"), 6},
        Refused{"PairTenCharacters", pair_link("ABCDE-FGHJ"), 6},
        Refused{"PairTwelveCharacters", pair_link("ABCDE-FGHJKL"), 6},
        Refused{"PairZero", pair_link("ABCD0-FGHJK"), 6},
        Refused{"PairOne", pair_link("ABCD1-FGHJK"), 6},
        Refused{"PairLetterI", pair_link("ABCDI-FGHJK"), 6},
        Refused{"PairLetterO", pair_link("ABCDE-FGHJO"), 6},
        Refused{"PairNoHyphen", pair_link("ABCDEFFGHJK"), 6},
        Refused{"PairNilId", pair_link("ABCDE-FGHJK", NIL), 6},
        Refused{"PairSwapped", "tarno://stations/pair?code=ABCDE-FGHJK&pairing_id=" + S, 6},
        Refused{"PairBareQuery", "tarno://stations/pair?", 6},
        Refused{"PairNoQuery", "tarno://stations/pair", 6}),
    [](const auto& info) { return info.param.name; });

// Links whose answer depends on reading them as the URL standard does (and so as a browser
// would), not as RFC 3986 does: the code of the first failed check, or the route of the intent.
struct StandardCase {
  std::string name;
  std::string link;
  int code;           // -1: accepted
  // Left empty for a refused link, where the test does not read it.
  std::string route;  // when accepted
};

// GoogleTest finds this by the argument's type and shows the link for a failed case, instead of
// the bytes of the struct.
void PrintTo(const StandardCase& c, std::ostream* out) { *out << c.link; }

class UrlStandardLink : public ::testing::TestWithParam<StandardCase> {};

TEST_P(UrlStandardLink, IsReadAsTheUrlStandardReadsIt) {
  const auto& c = GetParam();
  const auto result = parse_deep_link(c.link);
  // Refusal codes start at 0, so a negative number is free to mean accepted. The route is compared
  // rather than the intent, which lets one table cover gates, passages and pairings.
  if (c.code < 0) {
    ASSERT_TRUE(result.has_value()) << c.link << " refused with " << int(result.error());
    EXPECT_EQ(route(*result), c.route) << c.link;
  } else {
    ASSERT_FALSE(result.has_value()) << c.link << " accepted";
    EXPECT_EQ(result.error(), c.code) << c.link;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UrlStandardLink,
    ::testing::Values(
        // "[" and "]" are only special around a host: elsewhere they are plain characters.
        StandardCase{"BracketsInPath", "tarno://passages/[" + P + "]", 6, ""},
        StandardCase{"BracketInPathAfterId", "tarno://passages/" + P + "]", 6, ""},
        StandardCase{"BracketsInQuery", gate_link("passage_id=[" + P + "]&action_hash=" + H), 6, ""},
        StandardCase{"BracketInPairingCode", pair_link("ABCDE-FGHJ]"), 6, ""},
        StandardCase{"BracketsAroundHost", "tarno://[passages]/" + P, 2, ""},
        StandardCase{"Ipv6Host", "tarno://[::1]/" + P, 5, ""},
        StandardCase{"BracketInsideHost", "tarno://pass[ages/" + P, 2, ""},
        // A host may not hold the forbidden host code points.
        StandardCase{"LessThanInHost", "tarno://pass<ages/" + P, 2, ""},
        StandardCase{"GreaterThanInHost", "tarno://pass>ages/" + P, 2, ""},
        StandardCase{"CaretInHost", "tarno://pass^ages/" + P, 2, ""},
        StandardCase{"BarInHost", "tarno://pass|ages/" + P, 2, ""},
        StandardCase{"SpaceInHost", "tarno://pass ages/" + P, 2, ""},
        StandardCase{"BackslashInHost", "tarno://pass\\ages/" + P, 2, ""},
        StandardCase{"ControlInHost", "tarno://pass\x01ages/" + P, 5, ""},
        // Special schemes need a valid host before the scheme is even looked at.
        StandardCase{"HttpEmptyHost", "http://", 2, ""},
        StandardCase{"HttpEmptyHostWithPath", "https:///passages/" + P, 3, ""},
        StandardCase{"HttpNoHostAtAll", "https://?x", 2, ""},
        StandardCase{"HttpSpaceInHost", "https://exa mple/passages/" + P, 2, ""},
        StandardCase{"HttpBadIpv4", "http://1.2.3.4.5/", 2, ""},
        StandardCase{"HttpBadIpv6", "http://[::1/", 2, ""},
        StandardCase{"HttpUserWithoutHost", "http://user@/passages/" + P, 2, ""},
        StandardCase{"HttpValidHost", "https://example.com/passages/" + P, 3, ""},
        // Two "@": everything before the last one is the user name.
        StandardCase{"TwoAtSigns", "tarno://a@b@passages/" + P, 4, ""},
        StandardCase{"AtSignsOnly", "tarno://@@passages/" + P, 4, ""},
        StandardCase{"AtSignInPath", "tarno://passages/" + P + "@x", 6, ""},
        // "#" starts the fragment; a second one is part of it.
        StandardCase{"HashInFragment", "tarno://passages/" + P + "#a#b", 4, ""},
        StandardCase{"HashAfterQuery", gate_link(gate_query() + "#x#y"), 4, ""},
        // "." and ".." segments are resolved before the path is judged.
        StandardCase{"DotDotFirst", "tarno://passages/../" + P, -1, "/chat/app/passages/" + P},
        StandardCase{"DotThenDotDot", "tarno://passages/x/./../" + P, -1, "/chat/app/passages/" + P},
        StandardCase{"DotDotPastRoot", "tarno://passages/../../" + P, -1, "/chat/app/passages/" + P},
        StandardCase{"DotDotGate", "tarno://gates/x/../" + G + "?" + gate_query(), -1,
                     "/chat/app/gates/" + G},
        StandardCase{"DotDotPairing", "tarno://stations/x/../pair?pairing_id=" + S + "&code=ABCDE-FGHJK",
                     -1, "/chat/app/stations"},
        StandardCase{"DotDotAfterId", "tarno://passages/" + P + "/..", 5, ""},
        StandardCase{"DotAfterId", "tarno://passages/" + P + "/.", 5, ""},
        StandardCase{"DotDotOnly", "tarno://passages/..", 5, ""},
        StandardCase{"BackslashIsNoSeparator", "tarno://passages/x\\..\\" + P, 6, ""}),
    [](const auto& info) { return info.param.name; });

TEST(DeepLink, AcceptsTheFourForms) {
  auto gate = parse_deep_link(gate_link(gate_query()));
  ASSERT_TRUE(gate.has_value());
  // std::get throws if the variant holds another kind of intent, so this line also checks which
  // form was recognised.
  const auto& g = std::get<GateApprovalIntent>(*gate);
  EXPECT_EQ(g.gate_id.to_string(), G);
  EXPECT_EQ(g.passage_id.to_string(), P);
  EXPECT_EQ(g.action_hash.to_hex(), H);

  // A code with characters next to the banned ones: 2 is allowed where 0 and 1 are refused in the
  // table above. The hyphen stays in the stored code.
  auto pair = parse_deep_link(pair_link("23456-XYZAB"));
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(std::get<PairingIntent>(*pair).pairing_id.to_string(), S);
  EXPECT_EQ(std::get<PairingIntent>(*pair).code, "23456-XYZAB");

  // Shares its host with the pairing link. The path segment decides: "pair" leads to a
  // PairingIntent, an id to a StationId.
  auto station = parse_deep_link("tarno://stations/" + S);
  ASSERT_TRUE(station.has_value());
  EXPECT_EQ(std::get<core::StationId>(*station).to_string(), S);

  auto passage = parse_deep_link("tarno://passages/" + P);
  ASSERT_TRUE(passage.has_value());
  EXPECT_EQ(std::get<core::PassageId>(*passage).to_string(), P);
}

// An empty route marks a link that must be refused. For the others the route shows that the
// spelling was normalised, since it carries the lowercase, hyphenated id.
TEST(DeepLink, TakesWhatTheUrlStandardAccepts) {
  struct Case {
    std::string link;
    std::string route;
  };
  const std::string passage_route = "/chat/app/passages/" + P;
  for (const auto& c : {
           // The second case has an id in capitals without hyphens, which the id parser takes. The
           // next two show the same braces treated differently: in a path the URL parser turns
           // them into percent escapes, and the id no longer parses; in a query they stay as they
           // are, and the id parser accepts a braced UUID.
           Case{"TARNO://passages/" + P, passage_route},          // the scheme's case is lowered
           Case{"tarno://passages/" + std::string("3F2E1D0C9B8A4765843210FEDCBA9876"), passage_route},
           Case{"tarno://passages/{" + P + "}", ""},               // braces: escaped in a path
           Case{gate_link("passage_id={" + P + "}&action_hash=" + H), "/chat/app/gates/" + G},
           Case{gate_link(gate_query() + "&"), "/chat/app/gates/" + G},   // empty pieces skipped
           Case{gate_link("&&" + gate_query()), "/chat/app/gates/" + G},
           Case{"tarno://@passages/" + P, passage_route},          // an empty user name is none
           Case{"tarno://passages:/" + P, passage_route},          // as is an empty port
           Case{"  tarno://passages/" + P + "\n", passage_route},  // white space around goes
           Case{"tarno://pass\tages/" + P, passage_route},         // tabs inside go
           Case{"tarno://passages/./" + P, passage_route},         // dot segments are resolved
           Case{"tarno://passages/x/../" + P, passage_route},
       }) {
    const auto result = parse_deep_link(c.link);
    if (c.route.empty()) {
      EXPECT_FALSE(result.has_value()) << c.link;
    } else {
      // Ends the whole test, not just this round, so the cases after a wrongly refused link are
      // not run.
      ASSERT_TRUE(result.has_value()) << c.link << " refused with " << int(result.error());
      EXPECT_EQ(route(*result), c.route) << c.link;
    }
  }
}

// The length is taken from the text as given, before dot segments are removed. Both links resolve
// to the same 53-byte passage link, yet one byte more than the limit is refused with 0.
TEST(DeepLink, TheLengthLimitIs2048Bytes) {
  const std::string at_limit = passage_link_of_size(max_link_bytes);
  // Checks the helper first: with wrong padding the test would no longer sit on the boundary.
  ASSERT_EQ(at_limit.size(), max_link_bytes);
  EXPECT_TRUE(parse_deep_link(at_limit).has_value());
  const std::string over = passage_link_of_size(max_link_bytes + 1);
  ASSERT_EQ(over.size(), max_link_bytes + 1);
  const auto refused = parse_deep_link(over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), 0);
}

TEST(DeepLink, RoutesByTheLowercaseIds) {
  const auto station = core::StationId::from_str(S).value();
  const auto passage = core::PassageId::from_str(P).value();
  const auto gate = core::GateId::from_str(G).value();
  // The route holds neither the pairing id nor the code; the page reached is the plain list path.
  // The Uuid is built from the station's bytes because S serves as both ids in these tests.
  EXPECT_EQ(route(PairingIntent{core::Uuid(station.bytes()), "ABCDE-FGHJK"}), "/chat/app/stations");
  EXPECT_EQ(route(station), "/chat/app/stations/" + S);
  // The passage and the hash do not appear in the route, so an empty ContentHash is enough here.
  EXPECT_EQ(route(GateApprovalIntent{gate, passage, core::ContentHash()}), "/chat/app/gates/" + G);
  EXPECT_EQ(route(passage), "/chat/app/passages/" + P);
}

}  // namespace deep_link_test
}  // namespace tarno::desktop::desktop_intent
