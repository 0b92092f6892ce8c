// The calls behind the Activity page, through the API client: every list the page loads
// answers for the demo member, and the recovery reviews follow the member's sealed Passages.

#include <gtest/gtest.h>

#include <algorithm>

#include "client.hpp"
#include "test_service/seed_passages.hpp"
#include "test_service/service.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;

// Signs in against a freshly started service and calls the lists as a client would, comparing
// recovery reviews with the Passages they belong to. The first test matches each review to a
// sealed Passage from the same member's list; the second covers a zero limit, a member without
// reviews and an unknown token. Each test starts its own service, so neither depends on the
// other's state.
TEST(ActivityService, EveryListOfThePageAnswersForTheDemoMember) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const std::uint64_t limit = 100;
  const auto passages = client(api::chat_list_passages, demo, limit);
  ASSERT_TRUE(passages) << passages.error().display_text();
  EXPECT_FALSE(passages->empty());
  // For these lists only a successful answer counts; an empty one would pass.
  EXPECT_TRUE(client(api::chat_assigned_gates, demo, limit));
  EXPECT_TRUE(client(api::chat_list_stations, demo));
  EXPECT_TRUE(client(api::chat_list_skills, demo));
  EXPECT_TRUE(client(api::chat_skill_proposals, demo, limit));

  const auto reviews = client(api::chat_list_activity_recoveries, demo, limit);
  ASSERT_TRUE(reviews) << reviews.error().display_text();
  // The reviews follow the sealed Passages bound to Gates; the demo Passages have none yet.
  const auto sealed = std::ranges::count_if(*passages, [](const api::PassageView& p) {
    // Demo Passages are left out by id, because a sealed one among them would be counted without
    // having a review.
    return p.state == "sealed" && std::ranges::find(kDemoPassageIds, p.id) == kDemoPassageIds.end();
  });
  // Without this, an empty review list would match a count of zero and the loop below would check
  // nothing.
  ASSERT_GT(sealed, 0);
  ASSERT_EQ(static_cast<std::ptrdiff_t>(reviews->size()), sealed);
  for (const auto& r : *reviews) {
    const auto passage = std::ranges::find(*passages, r.passage_id, &api::PassageView::id);
    ASSERT_NE(passage, passages->end());
    EXPECT_EQ(passage->state, "sealed");
    EXPECT_EQ(r.operation, "restore");
    EXPECT_EQ(r.status, "pending_approval");
    // The count must agree with the entries actually listed.
    EXPECT_EQ(r.target_count, r.selected_entry_ids.size());
    // Only lengths are checked: 36 is a UUID's 32 digits and four hyphens.
    EXPECT_EQ(r.id.size(), 36u);
    EXPECT_EQ(r.review_hash.size(), 64u);
    EXPECT_LT(r.issued_at_ms, r.expires_at_ms);
  }
  // The same reviews on every call.
  EXPECT_EQ(client(api::chat_list_activity_recoveries, demo, limit), reviews);
}

TEST(ActivityService, RecoveryReviewsKeepToTheLimitAndTheMember) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  // A limit of zero is a valid request that answers an empty list, not an error.
  const auto none = client(api::chat_list_activity_recoveries, demo, std::uint64_t{0});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The seed gives this member the demo member's password, so the same one signs in here.
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  const auto theirs = client(api::chat_list_activity_recoveries, locked, std::uint64_t{100});
  ASSERT_TRUE(theirs);
  EXPECT_TRUE(theirs->empty());
  const auto anonymous =
      client(api::chat_list_activity_recoveries, std::string("tok-nobody"), std::uint64_t{5});
  // An unknown token must fail with 401, not pass as a member who has no reviews.
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().code, 401);
}

}  // namespace
}  // namespace tarno::test_service
