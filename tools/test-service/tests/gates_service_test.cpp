// One Gate read and decided through the API client: the decision is bound to the action hash,
// kept for the life of the service, and a retry with the same key answers as the first.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "client.hpp"
#include "json/value_tree.hpp"
#include "test_service/service.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;

std::string member_of(const api::GateView& gate, const char* pointer) {
  return gate.gate.tree().value(nlohmann::json::json_pointer(pointer), "");
}

api::GateDecisionInput decision(std::string hash, std::string key, std::string decision = "allow",
                                std::string scope = "once") {
  return api::GateDecisionInput{std::move(decision), std::move(scope), std::move(hash),
                                std::move(key), std::nullopt};
}

TEST(GateCalls, ReadAndDecideBoundToTheActionHash) {
  auto started = Service::start({});
  ASSERT_TRUE(started) << started.error();
  auto& service = **started;
  Client client(service.origin());
  const auto demo = sign_in(client, kDemoEmail, service.demo_password());
  const auto assigned = client(api::chat_assigned_gates, demo, std::uint64_t{100});
  ASSERT_TRUE(assigned);
  const auto pending =
      std::ranges::find(assigned->begin(), assigned->end(), std::string("pending"),
                        [](const api::GateView& g) { return member_of(g, "/status"); });
  ASSERT_NE(pending, assigned->end());
  const auto id = member_of(*pending, "/id");
  const auto hash = member_of(*pending, "/binding/action_hash");

  const auto read = client(api::chat_get_gate, demo, id);
  ASSERT_TRUE(read) << read.error().display_text();
  EXPECT_EQ(*read, *pending);

  struct Refused {
    api::GateDecisionInput input;
    int code;
  };
  for (const auto& r : {Refused{decision("", "k0"), 409}, Refused{decision("beef", "k0"), 409},
                        Refused{decision(hash, "k0", "maybe"), 400},
                        Refused{decision(hash, "k0", "allow", "forever"), 400}}) {
    const auto refused = client(api::chat_decide_gate, demo, id, r.input);
    ASSERT_FALSE(refused) << r.input.expected_action_hash;
    EXPECT_EQ(refused.error().code, r.code);
  }
  EXPECT_EQ(member_of(*client(api::chat_get_gate, demo, id), "/status"), "pending");

  const auto decided =
      client(api::chat_decide_gate, demo, id, decision(hash, "gate:k1", "allow", "passage"));
  ASSERT_TRUE(decided) << decided.error().display_text();
  EXPECT_EQ(member_of(*decided, "/status"), "allowed");
  EXPECT_EQ(member_of(*decided, "/decision/scope"), "passage");
  EXPECT_EQ(*client(api::chat_get_gate, demo, id), *decided);
  // The same attempt again answers as the first; a new one finds the Gate decided.
  EXPECT_EQ(*client(api::chat_decide_gate, demo, id, decision(hash, "gate:k1")), *decided);
  const auto again = client(api::chat_decide_gate, demo, id, decision(hash, "gate:k2", "deny"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, 409);

  const auto other = sign_in(client, kLockedEmail, service.demo_password());
  const auto hidden = client(api::chat_get_gate, other, id);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().code, 404);
  const auto unknown = client(api::chat_get_gate, demo, std::string("no-such-gate"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, 404);
}

// The Gate assigned after the start is the first card of Activity (the newest); once it shows it
// is decided like the others and listed once, as decided.
TEST(GateCalls, TheGateAssignedAfterTheStartCanBeDecided) {
  auto started = Service::start({.port = 0, .state_file = {},
                                 .late_gate_after = std::chrono::seconds(0)});
  ASSERT_TRUE(started) << started.error();
  auto& service = **started;
  Client client(service.origin());
  const auto demo = sign_in(client, kDemoEmail, service.demo_password());
  const auto assigned = client(api::chat_assigned_gates, demo, std::uint64_t{100});
  ASSERT_TRUE(assigned && !assigned->empty());
  const auto& newest = assigned->front();
  EXPECT_EQ(member_of(newest, "/status"), "pending");
  const auto id = member_of(newest, "/id");
  const auto hash = member_of(newest, "/binding/action_hash");

  const auto decided = client(api::chat_decide_gate, demo, id, decision(hash, "gate:late"));
  ASSERT_TRUE(decided) << decided.error().display_text();
  EXPECT_EQ(member_of(*decided, "/status"), "allowed");
  EXPECT_EQ(member_of(*client(api::chat_get_gate, demo, id), "/status"), "allowed");
  // Listed once, as decided.
  const auto after = client(api::chat_assigned_gates, demo, std::uint64_t{100});
  ASSERT_TRUE(after);
  EXPECT_EQ(std::ranges::count_if(*after, [&](const api::GateView& g) {
              return member_of(g, "/id") == id;
            }),
            1);
  EXPECT_EQ(after->size(), assigned->size());
}

}  // namespace
}  // namespace tarno::test_service
