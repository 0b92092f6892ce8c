// The Activity rows: each record as one link with its state, title and
// detail line, and the Gate card's reading of its JSON and its expiry.

#include <gtest/gtest.h>

#include <limits>

#include "activity_fakes.hpp"
#include "reactive/router.hpp"
#include "reactive/test_app.hpp"
#include "station_fakes.hpp"
#include "ui/chat/activity/activity_rows.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {
namespace activity_rows_test {

using namespace tarno::reactive;

// What a row shows, flattened to strings so that the cases below can be written as plain lists in
// this field order.
struct Row {
  std::string cls, href, title, detail, state_text, state_cls, gauge;
};

// Reads the first link in the document, so the app must hold a single row. A missing attribute
// becomes an empty string, while a missing element makes at(0) fail the test.
Row read_row(TestApp& app) {
  const DomNode* a = find_all_by_tag(app.dom().body(), "a").at(0);
  Row r;
  r.cls = a->attr("class").value_or("");
  r.href = a->attr("href").value_or("");
  r.title = find_all_by_tag(*a, "strong").at(0)->text_content();
  r.detail = find_all_by_tag(*a, "small").at(0)->text_content();
  const DomNode* state = find_all_by_class(*a, "workbench-state").at(0);
  r.state_text = state->text_content();
  r.state_cls = state->attr("class").value_or("");
  // The gauge is the class of the row's i element, which is expected to match the state's own
  // class.
  r.gauge = find_all_by_tag(*a, "i").at(0)->attr("class").value_or("");
  return r;
}

TEST(ActivityRows, EachRecordShowsAsOneLink) {
  // A state with a class of its own, against a made-up one that must still show as readable text
  // and fall back to quiet.
  auto waiting = testing::activity_passage("p1", "waiting_next_window");
  auto odd = testing::activity_passage("p2", "frobnicated");
  // The four stations cover the forms of the detail line: platform alone, platform and version
  // joined by a dot, version alone, and the availability mode when neither is set.
  auto with_platform = testing::station("s1", "available");
  with_platform.platform = "macOS";
  auto both = testing::station("s2", "busy");
  both.platform = "linux";
  both.version = "1.2";
  auto only_version = testing::station("s3", "off");
  only_version.version = "0.9";
  auto neither = testing::station("s4", "paused");
  neither.availability_mode = "scheduled";
  // Longer than the 12 characters that a proposal row shows, so the cut is visible.
  const std::string long_hash(64, 'a');
  struct Case {
    Node row;
    Row want;
  };
  // Where the expected class is written out, the case fixes the mapping from state to class. Where
  // it comes from state_class(), the case checks just that the row uses that mapping. The recovery
  // links to its passage p9 and not to its own id r1. The ten-character hash is under the limit
  // and shows whole, while the 64-character one is cut to 12.
  const std::vector<Case> cases{
      {PassageListRow(waiting),
       {"workbench-passage-row", "/chat/app/passages/p1", "p1", "conv-p1", "Waiting next window",
        "workbench-state live", "live"}},
      {PassageListRow(odd),
       {"workbench-passage-row", "/chat/app/passages/p2", "p2", "conv-p2", "Frobnicated",
        "workbench-state quiet", "quiet"}},
      {RecoveryActivityRow(testing::recovery("r1", "p9")),
       {"workbench-passage-row recovery-activity-row", "/chat/app/passages/p9",
        "Restore · 3 targets", "Local owner approval", "Pending approval", "workbench-state live",
        "live"}},
      {ActivityStationRow(with_platform),
       {"workbench-passage-row activity-identity-row", "/chat/app/stations/s1", "Station s1",
        "macOS", "Available", "workbench-state good", "good"}},
      {ActivityStationRow(both),
       {"workbench-passage-row activity-identity-row", "/chat/app/stations/s2", "Station s2",
        "linux · 1.2", "Busy", "workbench-state " + std::string(state_class("busy")),
        std::string(state_class("busy"))}},
      {ActivityStationRow(only_version),
       {"workbench-passage-row activity-identity-row", "/chat/app/stations/s3", "Station s3", "0.9",
        "Off", "workbench-state " + std::string(state_class("off")),
        std::string(state_class("off"))}},
      {ActivityStationRow(neither),
       {"workbench-passage-row activity-identity-row", "/chat/app/stations/s4", "Station s4",
        "Scheduled", "Paused", "workbench-state " + std::string(state_class("paused")),
        std::string(state_class("paused"))}},
      {ActivitySkillRow(testing::activity_skill("s", "organisation")),
       {"workbench-passage-row activity-identity-row", "/chat/app/skills/s", "Skill s",
        "Organisation · s", "Active", "workbench-state " + std::string(state_class("active")),
        std::string(state_class("active"))}},
      {ActivitySkillProposalRow(testing::proposal("x", "0123456789")),
       {"workbench-passage-row activity-identity-row", "/chat/app/passages/psg-src", "Proposals",
        "0123456789", "In review", "workbench-state " + std::string(state_class("in_review")),
        std::string(state_class("in_review"))}},
      {ActivitySkillProposalRow(testing::proposal("y", long_hash, "sk1")),
       {"workbench-passage-row activity-identity-row", "/chat/app/skills/sk1", "Proposals",
        std::string(12, 'a'), "In review",
        "workbench-state " + std::string(state_class("in_review")),
        std::string(state_class("in_review"))}},
  };
  for (const auto& c : cases) {
    // A fresh app for each row keeps read_row() from finding the link of an earlier case.
    TestApp app(c.row);
    const Row got = read_row(app);
    EXPECT_EQ(got.cls, c.want.cls) << c.want.href;
    EXPECT_EQ(got.href, c.want.href);
    EXPECT_EQ(got.title, c.want.title) << c.want.href;
    EXPECT_EQ(got.detail, c.want.detail) << c.want.href;
    EXPECT_EQ(got.state_text, c.want.state_text) << c.want.href;
    EXPECT_EQ(got.state_cls, c.want.state_cls) << c.want.href;
    EXPECT_EQ(got.gauge, c.want.gauge) << c.want.href;
  }
}

TEST(ActivityRows, AHashCutInsideACharacterShowsWhole) {
  // Byte 12 continues the two-byte "é" that starts at byte 11.
  const std::string hash = std::string(11, 'a') + "é" + "bcd";
  // The hash has 16 bytes: 11, then 2 for the accented letter, then 3. A cut after 12 bytes would
  // leave half a character, so the row gives up shortening and shows all 16.
  TestApp app(ActivitySkillProposalRow(testing::proposal("x", hash)));
  EXPECT_EQ(find_all_by_tag(app.dom().body(), "small").at(0)->text_content(), hash);
}

TEST(GateCardFacts, ReadsWithDefaults) {
  // Too large for a signed 64-bit expiry, so it must read as 0 and not wrap round to -1.
  const auto big = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    nlohmann::json tree;
    GateCardFacts want;
  };
  // A value of the wrong type counts as missing: the id 7 gives an empty id and the capability 3
  // gives "action". An expiry must be a whole number that fits, so 12.5 becomes 0 rather than 12,
  // while -5 is kept as it is. A tree that isn't an object, such as an array or null, gives the
  // defaults throughout.
  const std::vector<Case> cases{
      {nlohmann::json{{"id", "g1"},
                      {"expires_at_ms", 5000},
                      {"binding", {{"capability", "filesystem.write"}}}},
       {"g1", "filesystem.write", 5000}},
      {nlohmann::json{{"id", 7}, {"binding", {{"capability", 3}}}}, {"", "action", 0}},
      {nlohmann::json{{"expires_at_ms", -5}}, {"", "action", -5}},
      {nlohmann::json{{"expires_at_ms", big}}, {"", "action", 0}},
      {nlohmann::json{{"expires_at_ms", 12.5}}, {"", "action", 0}},
      {nlohmann::json::array(), {"", "action", 0}},
      {nullptr, {"", "action", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(gate_card_facts(testing::gate_view(c.tree)), c.want) << c.tree;
}

// The expiry comes first and the clock second. The limit is inclusive: an expiry of 100 has passed
// at 100, while 101 has not.
TEST(GateExpired, AtOrPastTheExpiryOrNegative) {
  // A gate without a readable expiry gets 0, so it counts as expired even at clock 0.
  EXPECT_TRUE(gate_expired(0, 0));
  EXPECT_TRUE(gate_expired(100, 100));
  EXPECT_FALSE(gate_expired(101, 100));
  // By plain comparison -1 lies after -1000 and would still be open, so the sign has to be checked
  // separately.
  EXPECT_TRUE(gate_expired(-1, -1000));  // a negative expiry, whatever the clock
  EXPECT_FALSE(gate_expired(1, -1000));  // a clock before 1970 reads as 0
}

TEST(AssignedGateCard, LinksToTheGateWithItsCapabilityAndExpiry) {
  // The card isn't handed a clock, so an expiry this far off keeps the first case live whenever
  // the test runs before then.
  const std::int64_t future = 4'102'444'800'000;  // 2100-01-01
  struct Case {
    nlohmann::json tree;
    std::string href, capability, expiry, state;
  };
  // An empty object runs through the defaults: the empty id leaves the link ending in a slash, and
  // the expiry of 0 shows as the start of 1970 and turns the state bad.
  const std::vector<Case> cases{
      {nlohmann::json{{"id", "g1"},
                      {"expires_at_ms", future},
                      {"binding", {{"capability", "filesystem.write"}}}},
       "/chat/app/gates/g1", "filesystem.write", "2100-01-01T00:00:00Z", "live"},
      {nlohmann::json::object(), "/chat/app/gates/", "action", "1970-01-01T00:00:00Z", "bad"},
  };
  for (const auto& c : cases) {
    TestApp app(AssignedGateCard(testing::gate_view(c.tree)));
    const DomNode* a = find_all_by_tag(app.dom().body(), "a").at(0);
    EXPECT_EQ(a->attr("class"), "workbench-card gate-card");
    EXPECT_EQ(a->attr("href"), c.href);
    EXPECT_EQ(find_all_by_tag(*a, "h2").at(0)->text_content(), "Approval Needed");
    const DomNode* badge = find_all_by_class(*a, "workbench-state").at(0);
    // The badge and the gauge below must carry the same state, while the badge's text stays "Gate"
    // whether or not the gate has expired.
    EXPECT_EQ(badge->attr("class"), "workbench-state " + c.state);
    EXPECT_EQ(badge->text_content(), "Gate");
    EXPECT_EQ(find_all_by_tag(*a, "i").at(0)->attr("class"), c.state);
    // Taken by position: the capability comes first and the expiry second.
    const auto paragraphs = find_all_by_tag(*a, "p");
    EXPECT_EQ(paragraphs.at(0)->text_content(), c.capability);
    EXPECT_EQ(paragraphs.at(1)->attr("class"), "workbench-kicker");
    EXPECT_EQ(paragraphs.at(1)->text_content(), "Expires: " + c.expiry);
    // The machine-readable time must be the same string as the one in the visible text.
    EXPECT_EQ(find_all_by_tag(*a, "time").at(0)->attr("datetime"), c.expiry);
  }
}

// Compares the router by address, so the same router with another path still counts as equal
// props.
struct RoutedProps {
  Router* router;
  Node row;
  bool operator==(const RoutedProps&) const = default;
};

// Provides the router above the row, so that the row's link can find it when clicked.
Node routed(Scope& cx, const RoutedProps& p) {
  provide_context(cx, *p.router);
  return p.row;
}

// The window never loads another of the app's paths in place: the router must follow the link.
TEST(ActivityRows, APlainClickIsFollowedByTheRouter) {
  // One passage, one gate and one station, each matched by index with its path below.
  const std::vector<Node> rows{PassageListRow(testing::activity_passage("p1", "running")),
                               AssignedGateCard(testing::gate_view({{"id", "g1"}})),
                               ActivityStationRow(testing::station("s1", "available"))};
  const std::vector<std::string> paths{"/chat/app/passages/p1", "/chat/app/gates/g1",
                                       "/chat/app/stations/s1"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A new router per row starts on the Activity path, so the path checked below must come from
    // this click. It is declared before the app and therefore outlives it.
    Router router{{"/chat/app/*rest"}, "/chat/app/activity"};
    TestApp app(component(routed, RoutedProps{&router, rows[i]}));
    app.click(find_all_by_tag(app.dom().body(), "a").at(0));
    EXPECT_EQ(router.path().peek(), paths[i]);
  }
}

}  // namespace activity_rows_test
}  // namespace tarno::ui::chat
