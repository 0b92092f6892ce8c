// One Gate read and decided through the API client: the decision is bound to the action hash,
// kept for the life of the service, and a retry with the same key answers as the first.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "client.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "test_service/generated.hpp"
#include "test_service/service.hpp"
#include "test_service/state_file.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;
using testing::TempFolder;
using testing::written_state;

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
// is decided like the others and leaves the list.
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
  // Decided, it no longer waits for the member.
  const auto after = client(api::chat_assigned_gates, demo, std::uint64_t{100});
  ASSERT_TRUE(after);
  EXPECT_EQ(std::ranges::count_if(
                *after, [&](const api::GateView& g) { return member_of(g, "/id") == id; }),
            0);
  EXPECT_EQ(after->size(), assigned->size() - 1);
}

// The Gates assigned to a member are those still waiting for the member's decision: a decided
// Gate is read on its own page but no longer listed, and a pending Gate whose expiry has passed
// is expired for good, as every call then reads it.
TEST(GateCalls, OnlyGatesStillAwaitingTheMemberAreAssigned) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  // A stored pending Gate whose expiry passes while the service is down.
  auto [password, stored] = written_state(file);
  std::string overdue, passage;
  for (auto& g : stored["gates"]) {
    auto& gate = g["view"]["gate"];
    if (gate["status"] != "pending" || !overdue.empty()) continue;
    gate["expires_at_ms"] = now_ms() - 1000;
    overdue = gate["id"].get<std::string>();
    passage = gate["binding"]["passage_id"].get<std::string>();
  }
  ASSERT_FALSE(overdue.empty());
  std::ofstream(file, std::ios::trunc) << stored.dump(2);

  {
    auto service = started({.state_file = file});
    Client client(service->origin());
    const auto demo = sign_in(client, kDemoEmail, password);
    const auto assigned = client(api::chat_assigned_gates, demo, std::uint64_t{100});
    ASSERT_TRUE(assigned) << assigned.error().display_text();
    EXPECT_EQ(assigned->size(), 1u);
    for (const auto& g : *assigned) {
      EXPECT_EQ(member_of(g, "/status"), "pending") << member_of(g, "/id");
      EXPECT_GT(g.gate.tree().value("expires_at_ms", std::int64_t{0}), now_ms())
          << member_of(g, "/id");
    }
    const auto read = client(api::chat_get_gate, demo, overdue);
    ASSERT_TRUE(read) << read.error().display_text();
    EXPECT_EQ(member_of(*read, "/status"), "expired");
    const auto late = client(api::chat_decide_gate, demo, overdue,
                             decision(member_of(*read, "/binding/action_hash"), "gate:late"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, 409);
    const auto passages = client(api::chat_list_passages, demo, std::uint64_t{100});
    ASSERT_TRUE(passages);
    const auto it = std::ranges::find(*passages, passage, &api::PassageView::id);
    ASSERT_NE(it, passages->end());
    EXPECT_EQ(it->state, "failed");
  }
  // Kept: the next start reads the Gate as expired from the file.
  const auto kept = load_state(file);
  ASSERT_TRUE(kept && *kept);
  const auto gate = std::ranges::find_if(
      (*kept)->gates, [&](const Gate& g) { return g.view.gate.tree().value("id", "") == overdue; });
  ASSERT_NE(gate, (*kept)->gates.end());
  EXPECT_EQ(gate->view.gate.tree().value("status", ""), "expired");
}

}  // namespace
}  // namespace tarno::test_service
