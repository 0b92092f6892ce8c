/*
 * Checks the endpoint table as data, then two of its endpoints through a running service. The
 * endpoint lists are expanded by macros into rows, and the first test looks for repeated paths,
 * repeated members and a misplaced token. The second compares encoded request bodies byte for
 * byte. The last signs up, logs in and fails a login, which covers the path from call to decoded
 * result.
 */
#include "api/endpoints.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "test_service_env.hpp"

namespace tarno::api {
namespace {

using testing::await;
using testing::service;

// `path` and `members` are views, so they hold no text of their own and need the endpoint objects'
// storage to outlive the row. `open` marks an endpoint that takes no session token as its first
// member.
struct Row {
  std::string_view name;
  std::string_view path;
  std::vector<std::string_view> members;
  bool open;
};

// Each list macro calls the macro it is given once per endpoint, so a new endpoint joins these
// checks without an edit here. `begin()` and `end()` come from separate calls to `names()`, so
// both calls must refer to the same storage.
std::vector<Row> all_rows() {
  std::vector<Row> rows;
#define TARNO_TEST_ROW(name, ...) \
  rows.push_back(                 \
      {#name, api::name.path(), {api::name.names().begin(), api::name.names().end()}, false});
#define TARNO_TEST_OPEN_ROW(name, ...) \
  rows.push_back(                      \
      {#name, api::name.path(), {api::name.names().begin(), api::name.names().end()}, true});
  TARNO_API_SESSION_ENDPOINTS(TARNO_TEST_ROW)
  TARNO_API_DIRECT_ENDPOINTS(TARNO_TEST_ROW)
  TARNO_API_OPEN_ENDPOINTS(TARNO_TEST_OPEN_ROW)
#undef TARNO_TEST_ROW
#undef TARNO_TEST_OPEN_ROW
  return rows;
}

// Catches a row copied and not fully edited.
TEST(EndpointTable, PathsAndMembersAreDistinctAndWellFormed) {
  // Adding or removing an endpoint changes the row count, so the number below has to change with
  // it.
  const auto rows = all_rows();
  EXPECT_EQ(rows.size(), 89u);  // 88 server functions and the realtime address
  std::set<std::string_view> paths;
  for (const auto& row : rows) {
    // `insert` reports false in `second` when the path is already in the set, which names the
    // later of the two rows.
    EXPECT_TRUE(paths.insert(row.path).second) << row.name << " repeats " << row.path;
    EXPECT_TRUE(row.path.starts_with("/api/")) << row.name;
    std::set<std::string_view> members(row.members.begin(), row.members.end());
    EXPECT_EQ(members.size(), row.members.size()) << row.name;
    // The two sides must agree: a row that is not open has to start with "token", and an open row
    // must not. A row without members gives false on the left, so it passes only when it is open.
    EXPECT_EQ(!row.members.empty() && row.members.front() == "token", !row.open) << row.name;
  }
}

TEST(EndpointTable, BodiesKeepEveryMemberInItsPlace) {
  struct Case {
    std::string body;
    std::string expected;
  };
  json::Value policy = *json::parse(R"({"mode":"scheduled","revision":3})");
  // Unset optionals appear as null and empty lists as `[]`, so no member drops out of its place.
  // Each `encode` result is dereferenced, so these cases expect encoding to succeed. The
  // `after_seq` of -2 shows that the number is signed and passes through unchanged.
  const std::vector<Case> cases = {
      {*chat_passage_action.encode("t", "p-1", "start", std::nullopt, std::nullopt, "k-1"),
       R"({"token":"t","id":"p-1","action":"start","expected_state":null,"revision":null,"idempotency_key":"k-1"})"},
      {*chat_passage_action.encode("t", "p-1", "start", "ready", 4u, "k-1"),
       R"({"token":"t","id":"p-1","action":"start","expected_state":"ready","revision":4,"idempotency_key":"k-1"})"},
      {*chat_passage_events.encode("t", "p-1", 7), R"({"token":"t","id":"p-1","after_seq":7})"},
      {*chat_passage_events.encode("t", "p-1", -2), R"({"token":"t","id":"p-1","after_seq":-2})"},
      {*chat_eligible_environments.encode("t", {}, 2),
       R"({"token":"t","capabilities":[],"minimum_protocol_version":2})"},
      {*chat_eligible_environments_recommended.encode("t", {"shell"}, 2, 30, std::nullopt,
                                                      std::nullopt),
       R"({"token":"t","capabilities":["shell"],"minimum_protocol_version":2,"window_days":30,"as_of_ms":null,"passage_id":null})"},
      {*chat_put_station_availability.encode("t", "s-1", policy),
       R"({"token":"t","station_id":"s-1","policy":{"mode":"scheduled","revision":3}})"},
      {*chat_create_station_pairing.encode("t", "Desk", std::nullopt, 2),
       R"({"token":"t","station_name":"Desk","expected_platform":null,"protocol_version":2})"},
      {*chat_cancel_passage_schedule.encode("t", "p-1", 5, CancelPassageScheduleInput{"h", "k"}),
       R"({"token":"t","id":"p-1","expected_revision":5,"input":{"expected_hash":"h","idempotency_key":"k"}})"},
      {*console_login.encode("a@example.com", "pw"),
       R"({"email":"a@example.com","password":"pw"})"},
      {*realtime_ws_url.encode(), "{}"},  // sent without a body
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected);
}

TEST(EndpointTable, RecordResultThroughTheService) {
  // Sets up the service before the first call; the signup below then creates the account that both
  // logins use.
  service();
  const auto token = await<std::string>(
      [](auto done) { console_signup("login@example.com", "pw", std::move(done)); });
  ASSERT_TRUE(token);
  const auto outcome = await<LoginOutcome>(
      [](auto done) { console_login("login@example.com", "pw", std::move(done)); });
  ASSERT_TRUE(outcome) << outcome.error().display_text();
  // A login outcome holds one of several alternatives, so the kind is asserted before `std::get`,
  // which throws on a mismatch.
  ASSERT_TRUE(std::holds_alternative<LoginToken>(outcome->value));
  // For this account, login gives back the same token that signup returned.
  EXPECT_EQ(std::get<LoginToken>(outcome->value).token, *token);

  // A wrong password arrives as an error of the call, not as another `LoginOutcome` alternative.
  const auto refused = await<LoginOutcome>(
      [](auto done) { console_login("login@example.com", "wrong", std::move(done)); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display_text(),
            "error running server function: invalid email or password (details: None)");
}

}  // namespace
}  // namespace tarno::api
