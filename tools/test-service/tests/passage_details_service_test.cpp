// The Passage details calls of the local service through the API client: the Passage a Gate
// of the member is bound to, its events with the held output the drawer previews, its Gates,
// and the owner-release request, which lasts and is the same request for the same key.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "client.hpp"
#include "json/value_tree.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "ui/chat/passage_details/local_release.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;

// Members are initialised in the order they are declared, so the service must come before the
// client that needs its origin, and the client before the token. The start runs in a lambda that
// returns a value, where the ASSERT macros cannot be used, so a failed start aborts the run.
struct PassageDetailsService : ::testing::Test {
  std::unique_ptr<Service> service = [] {
    auto s = Service::start({});
    if (!s) std::abort();
    return std::move(*s);
  }();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());

  // The Passage of the demo member's Gate with that status.
  std::pair<std::string, std::string> passage_of(const std::string& status) {
    // Looks in the service's own state rather than through the API and takes the first Gate with
    // the status. The pair is the Passage id and then the action hash; either is empty if its
    // binding lacks it. With no such Gate the test is marked failed and both are empty.
    for (const auto& g : service->state().gates) {
      const auto& tree = g.view.gate.tree();
      if (tree.value("status", "") == status)
        return {tree.value(nlohmann::json::json_pointer("/binding/passage_id"), ""),
                tree.value(nlohmann::json::json_pointer("/binding/action_hash"), "")};
    }
    ADD_FAILURE() << "no Gate " << status;
    return {};
  }
};

TEST_F(PassageDetailsService, APendingGatesPassageWaitsForIt) {
  const auto [id, hash] = passage_of("pending");
  const auto passage = client(api::chat_get_passage, token, id);
  ASSERT_TRUE(passage) << passage.error().display_text();
  EXPECT_EQ(passage->state, "awaiting_approval");
  const auto gates = client(api::chat_passage_gates, token, id);
  ASSERT_TRUE(gates);
  ASSERT_EQ(gates->size(), 1u);
  EXPECT_EQ(gates->front().gate.tree().value("status", ""), "pending");
  const auto events = client(api::chat_passage_events, token, id, std::int64_t{0});
  ASSERT_TRUE(events);
  // While the Gate is pending there is no held output to preview, though the events themselves
  // load.
  EXPECT_FALSE(ui::chat::passage_drawer::local_release_preview(*events));
  const auto later = client(api::chat_passage_events, token, id, std::int64_t{1});
  ASSERT_TRUE(later);
  // The number passed is the last sequence already seen. After 0 gives every event, and after 1
  // leaves out just the first, hence one fewer.
  EXPECT_EQ(later->size(), events->size() - 1);

  const auto other = sign_in(client, kLockedEmail, service->demo_password());
  const auto hidden = client(api::chat_get_passage, other, id);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().code, 404);
}

TEST_F(PassageDetailsService, HeldOutputIsRequestedOnceForItsKeyAndTheRequestLasts) {
  const auto [id, hash] = passage_of("allowed");
  auto events = client(api::chat_passage_events, token, id, std::int64_t{0});
  ASSERT_TRUE(events) << events.error().display_text();
  auto preview = ui::chat::passage_drawer::local_release_preview(*events);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->action_hash, hash);
  EXPECT_EQ(preview->artifact_details.size(), 1u);
  EXPECT_FALSE(preview->requested);

  // The handle is right and only the key differs. The service accepts just the key derived from
  // the Passage id and the action hash, so a key with another ending is refused.
  const auto wrong =
      client(api::chat_request_local_release, token, id,
             api::LocalReleaseRequestInput{preview->handle, "local-release:" + id + ":other"});
  ASSERT_FALSE(wrong);
  const std::string key = ui::chat::passage_drawer::local_release_key(id, hash);
  const auto first = client(api::chat_request_local_release, token, id,
                            api::LocalReleaseRequestInput{preview->handle, key});
  ASSERT_TRUE(first) << first.error().display_text();
  EXPECT_EQ(first->delivery, "pending_reconnect");
  EXPECT_EQ(first->handle, preview->handle);
  const auto again = client(api::chat_request_local_release, token, id,
                            api::LocalReleaseRequestInput{preview->handle, key});
  ASSERT_TRUE(again);
  // Equal review ids show that the repeated key found the first request and did not open a second
  // one.
  EXPECT_EQ(again->review_id, first->review_id);

  // The preview is built from the events alone, so they must be loaded again to see the request.
  // It then counts as requested but not decided: there is no decision until one is recorded.
  events = client(api::chat_passage_events, token, id, std::int64_t{0});
  ASSERT_TRUE(events);
  preview = ui::chat::passage_drawer::local_release_preview(*events);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->requested);
  EXPECT_FALSE(preview->decision);
}

}  // namespace
}  // namespace tarno::test_service
