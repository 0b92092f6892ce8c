// What the desktop's alert poll reads from the local service: the member's Passages, one per
// Gate binding, following their Gates; and the Gate that becomes assigned after the start.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "client.hpp"
#include "json/value_tree.hpp"
#include "test_service/seed_passages.hpp"
#include "test_service/service.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;

std::string binding_passage(const api::GateView& gate) {
  return gate.gate.tree().value(nlohmann::json::json_pointer("/binding/passage_id"), "");
}

TEST(AlertData, PassagesFollowTheMembersGates) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto passages = client(api::chat_list_passages, demo, std::uint64_t{100});
  ASSERT_TRUE(passages);
  // One per Gate binding, decided Gates included, then the member's own Passages.
  const auto gates = service->state().gates;
  ASSERT_EQ(passages->size(), gates.size() + kDemoPassageIds.size());
  for (const auto& gate : gates) {
    const auto it = std::ranges::find(*passages, binding_passage(gate.view), &api::PassageView::id);
    ASSERT_NE(it, passages->end());
    const bool pending = gate.view.gate.tree().value("status", "") == "pending";
    EXPECT_EQ(it->state, pending ? "awaiting_approval" : "sealed");
  }
  const auto one = client(api::chat_list_passages, demo, std::uint64_t{1});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  const auto none = client(api::chat_list_passages, locked, std::uint64_t{100});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(AlertData, ALateGateIsAssignedAfterTheDelay) {
  auto service = started(Options{.port = 0, .state_file = {}, .late_gate_after = std::chrono::seconds(0)});
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto gates = client(api::chat_assigned_gates, demo, std::uint64_t{100});
  ASSERT_TRUE(gates);
  ASSERT_EQ(gates->size(), 3u);  // the late one and the two seeded ones still pending
  EXPECT_EQ(gates->front().gate.tree().value("status", ""), "pending");
  const auto passages = client(api::chat_list_passages, demo, std::uint64_t{100});
  ASSERT_TRUE(passages);
  EXPECT_EQ(passages->front().id, binding_passage(gates->front()));

  auto later = started(Options{.port = 0, .state_file = {}, .late_gate_after = std::chrono::hours(1)});
  Client other(later->origin());
  const auto member = sign_in(other, kDemoEmail, later->demo_password());
  EXPECT_EQ(other(api::chat_assigned_gates, member, std::uint64_t{100})->size(), 2u);
}

}  // namespace
}  // namespace tarno::test_service
