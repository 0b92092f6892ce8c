// Output held at a Station: the preview read from the events, the safe
// artifact lines, and the owner-release request in the drawer (released and
// kept, queued, a failed send, the idempotency key).

#include <gtest/gtest.h>

#include <chrono>

#include "passage_details_fakes.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/passage_details/local_release.hpp"
#include "ui/chat/passage_details/passage_details.hpp"

namespace tarno::ui::chat {
namespace passage_release_test {

using namespace tarno::reactive;
using namespace passage_drawer;
using namespace std::chrono_literals;
using testing::event;
using testing::held_output;
using testing::js;

// Splices the text in unquoted, so it must be valid JSON itself. The event gets sequence number 1;
// a test that needs a later one changes seq afterwards.
api::PassageEventView required(std::string_view release) {
  return event(1, "step.local_release_required",
               std::string(R"({"local_data":{"release":)") + std::string(release) + "}}");
}

// A bad media type costs only its own part of the line, while a bad label or size drops the whole
// entry. "TEXT/CSV" therefore still gives "artifact-007 · 12 B", but a size of 0 gives no line.
// The number in a label must be from 1 to 2^64 - 1: 18446744073709551615 passes and the next
// integer does not, whereas leading zeros are kept as written.
TEST(HeldOutput, ArtifactLinesShowOnlySafeLabelsSizesAndKnownMediaTypes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {R"({"label":"artifact-007","size_bytes":12,"media_type":"text/csv"})",
       "artifact-007 · text/csv · 12 B"},
      {R"({"label":"artifact-007","size_bytes":12,"media_type":"TEXT/CSV"})",
       "artifact-007 · 12 B"},
      {R"({"label":"artifact-3","size_bytes":5,"media_type":7})", "artifact-3 · 5 B"},
      {R"({"label":"artifact-18446744073709551615","size_bytes":1})",
       "artifact-18446744073709551615 · 1 B"},
      {R"({"label":"artifact-18446744073709551616","size_bytes":1})", std::nullopt},
      {R"({"label":"artifact-0","size_bytes":12})", std::nullopt},
      {R"({"label":"artifact-","size_bytes":12})", std::nullopt},
      {R"({"label":"artifact-1a","size_bytes":12})", std::nullopt},
      {R"({"label":"Artifact-1","size_bytes":12})", std::nullopt},
      {R"({"label":"artifact-1","size_bytes":0})", std::nullopt},
      {R"({"label":"artifact-1","size_bytes":1.5})", std::nullopt},
      {R"({"label":"artifact-1"})", std::nullopt},
      {R"("artifact-1")", std::nullopt},
  };
  for (const auto& [entry, line] : cases) {
    // Names the entry in a failure message, since the rows share one expectation.
    SCOPED_TRACE(entry);
    EXPECT_EQ(safe_artifact_detail(js(entry)), line);
  }
}

TEST(HeldOutput, PreviewReadsOnlyTheLatestRequiredEventAndItsHandle) {
  // Four of the seven categories are unusable: "Names" has a capital, "x-y" a hyphen, "count" is
  // negative and "ok" a fraction. The other three come out sorted by name, not in the order sent.
  constexpr std::string_view kComplete =
      R"({"handle":"h1","action_hash":"abc","value_count":4,"output_size_bytes":900,
          "category_counts":{"pii_email":3,"Names":2,"x-y":1,"count":-1,"ok":1.5,"b":1,"a":2},
          "artifacts":[{"label":"artifact-1","size_bytes":3},{"label":"bad","size_bytes":3},7]})";
  auto p = local_release_preview({required(kComplete)});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->categories, "a 2, b 1, pii_email 3");
  // Counts all the entries sent, usable or not. Three are held but one line can be shown, so the
  // count may exceed the number of details.
  EXPECT_EQ(p->artifact_count, 3u);
  EXPECT_EQ(p->artifact_details, (std::vector<std::string>{"artifact-1 · 3 B"}));
  EXPECT_EQ(p->value_count, 4u);
  EXPECT_EQ(p->output_size_bytes, 900u);
  EXPECT_FALSE(p->requested);
  EXPECT_FALSE(p->decision);

  // The latest one lacks value_count: no preview, the earlier one is not tried.
  auto broken = required(R"({"handle":"h2","action_hash":"x","output_size_bytes":1,
                             "category_counts":{}})");
  // The helper gives both events sequence 1; raising this one makes it the latest.
  broken.seq = 2;
  EXPECT_FALSE(local_release_preview({required(kComplete), broken}));
  // In turn: no handle, no category_counts, and a negative value_count. Each alone is enough to
  // give no preview.
  for (
      const auto* bad :
      {R"({"action_hash":"x","value_count":1,"output_size_bytes":1,"category_counts":{}})",
       R"({"handle":"h","action_hash":"x","value_count":1,"output_size_bytes":1})",
       R"({"handle":"h","action_hash":"x","value_count":-1,"output_size_bytes":1,"category_counts":{}})"})
    EXPECT_FALSE(local_release_preview({required(bad)})) << bad;

  // Requested and resolved count only for the preview's handle; a resolution
  // without a decision reads as failed.
  auto other_requested =
      event(2, "step.local_release_requested", std::nullopt, R"({"handle":"h9"})");
  auto other_resolved = event(3, "step.local_release_resolved", std::nullopt,
                              R"({"handle":"h9","decision":"approved"})");
  // Both later events name h9, while the preview belongs to h1, so they change neither the request
  // flag nor the decision.
  p = local_release_preview({required(kComplete), other_requested, other_resolved});
  EXPECT_FALSE(p->requested);
  EXPECT_FALSE(p->decision);
  p = local_release_preview(
      {required(kComplete),
       event(2, "step.local_release_requested", std::nullopt, R"({"handle":"h1"})"),
       event(3, "step.local_release_resolved", std::nullopt, R"({"handle":"h1"})")});
  EXPECT_TRUE(p->requested);
  EXPECT_EQ(p->decision, "failed");
  // Built from the passage id and the action hash alone, with no time or attempt number, so
  // sending the same output again repeats the key.
  EXPECT_EQ(local_release_key("p1", "abc"), "local-release:p1:abc");
}

// The service is a pointer, so the defaulted comparison looks at its address and not at the state
// of the fake.
struct HostProps {
  testing::FakePassageDetails* service;
  PassageDetailsProps drawer;
  bool operator==(const HostProps&) const = default;
};

// The calls are provided in a scope above the drawer, where it can look them up. The suspense
// boundary gives "waiting" as what to draw while content inside it is pending.
Node host(Scope& cx, const HostProps& p) {
  provide_context(cx, p.service->calls());
  return suspense(h("p").child("waiting"), PassageDetails(p.drawer));
}

// Members are destroyed in reverse order, so the app goes first and the signals and the service it
// uses outlive it.
struct ReleaseTest : ::testing::Test {
  testing::FakePassageDetails service;
  Signal<std::optional<std::string>> passage_id{std::optional<std::string>("p1")};
  realtime::TurnsSignal turns{realtime::TurnList{}};
  Signal<bool> streaming{false};
  Signal<bool> open{true};
  std::unique_ptr<TestApp> app;

  void SetUp() override {
    app = std::make_unique<TestApp>(
        component(host, HostProps{&service, {passage_id, turns, streaming, open, Callback<>()}}));
  }
  // Answers the drawer's fetch with the whole event list, not with an addition to it. A fetch has
  // to be under way: the first comes from mounting, later ones from the two-second tick or a
  // delivered request.
  void show(std::vector<api::PassageEventView> events) {
    service.answer(testing::passage("p1", "running"), std::move(events));
    app->settle();
  }
  // Null when no button has exactly this label, which is the case while a request is being sent
  // and after a decision.
  const DomNode* button() { return app->by_role("button", "Request owner release"); }
  // Returns empty text when the line is not drawn, so a test can compare the result without
  // checking for null.
  std::string state_line() {
    const auto lines = find_all_by_class(app->dom().body(), "passage-local-release-state");
    return lines.empty() ? std::string() : lines[0]->text_content();
  }
  // The handle is fixed to h1, the one held_output(1) uses. Feedback counts only for the handle it
  // names.
  api::LocalReleaseView delivery(std::string how) {
    api::LocalReleaseView v;
    v.handle = "h1";
    v.delivery = std::move(how);
    return v;
  }
};

TEST_F(ReleaseTest, SectionShowsTheHeldFactsAndSafeArtifactLines) {
  show({held_output(1)});
  const auto section = find_all_by_class(app->dom().body(), "passage-local-release");
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0]->attr("aria-label"), "Output held at the Station");
  const auto facts = find_all_by_tag(*section[0], "dd");
  // Six facts in a fixed order: categories, values, total size, artifact count, artifact lines,
  // action hash. The hash "abc" is the one that returns in the idempotency key.
  ASSERT_EQ(facts.size(), 6u);
  EXPECT_EQ(facts[0]->text_content(), "pii_email 2");
  EXPECT_EQ(facts[1]->text_content(), "2");
  EXPECT_EQ(facts[2]->text_content(), "640 B");
  EXPECT_EQ(facts[3]->text_content(), "1");
  EXPECT_EQ(facts[4]->text_content(), "artifact-1 · text/csv · 12 B");
  EXPECT_EQ(facts[5]->text_content(), "abc");
}

TEST_F(ReleaseTest, ReleasedAfterADeliveredRequest) {
  show({held_output(1)});
  app->click(button());
  app->settle();
  ASSERT_EQ(service.release_inputs.size(), 1u);
  EXPECT_EQ(service.release_inputs[0],
            (api::LocalReleaseRequestInput{"h1", "local-release:p1:abc"}));
  EXPECT_EQ(service.log.back(), "release p1");
  // The same control under another label while the request runs, which is why button() would not
  // find it now.
  const auto* sending = app->by_role("button", "Sending request…");
  ASSERT_TRUE(sending);
  EXPECT_TRUE(sending->has_attr("disabled"));
  // A click on the disabled button must not send a second request; the count on the next line
  // stays at one.
  app->click(sending);
  EXPECT_EQ(service.release_inputs.size(), 1u);

  // Taken before the answer, so the check below counts only the fetch that the answer itself
  // causes.
  const auto fetches = service.fetches();
  service.release.answer(delivery("delivered"));
  app->settle();
  EXPECT_EQ(state_line(), "Delivered to the Station. Waiting for its owner.");
  EXPECT_EQ(service.fetches(), fetches + 1);  // fetched at once, not at the next tick
  // The service's requested event arrives: the feedback is still looked at first.
  show({held_output(1),
        event(2, "step.local_release_requested", std::nullopt, R"({"handle":"h1"})")});
  EXPECT_EQ(state_line(), "Delivered to the Station. Waiting for its owner.");

  // Moves to the next tick, which starts the fetch that the following show() answers.
  app->advance(2000ms);
  app->settle();
  show({held_output(1),
        event(2, "step.local_release_requested", std::nullopt, R"({"handle":"h1"})"),
        event(3, "step.local_release_resolved", std::nullopt,
              R"({"handle":"h1","decision":"approved"})")});
  // The decision takes precedence over the feedback of the delivered request, which is still held
  // for the same handle.
  EXPECT_EQ(state_line(), "Owner approved. Passage is resuming.");
  EXPECT_TRUE(
      find_all_by_class(app->dom().body(), "passage-local-release-state")[0]->has_class("pass"));
  // Decided: nothing waits any more.
  EXPECT_EQ(find_all_by_class(app->dom().body(), "chat-sr-only")[0]->text_content(), "Act");
}

TEST_F(ReleaseTest, KeptOutputAndOtherDecisionsShowTheirLines) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"denied", "The output was not released."},
      {"expired",
       "The owner review expired. Request a new release if the output is still available."},
      {"effect_unknown",
       "The Station cannot prove the release result. Do not retry until its status is reconciled."},
      {"station_error",
       "The Station could not complete this release. Check its status before retrying."},
  };
  for (const auto& [decision, line] : cases) {
    SCOPED_TRACE(decision);
    // There is no requested event in the list: a resolution for the preview's handle is enough to
    // show its line.
    show({held_output(1), event(2, "step.local_release_resolved", std::nullopt,
                                R"({"handle":"h1","decision":")" + decision + R"("})")});
    EXPECT_EQ(state_line(), line);
    EXPECT_TRUE(find_all_by_class(app->dom().body(), "passage-local-release-state")[0]->has_class(
        "refuse"));
    // A resolved output offers no button, whichever of these four decisions it carries.
    EXPECT_FALSE(button());
    // Brings the next fetch, so that the next row has something to answer.
    app->advance(2000ms);
    app->settle();
  }
}

TEST_F(ReleaseTest, AFailedSendBringsTheButtonBackWithAnErrorAndNoReload) {
  show({held_output(1)});
  app->click(button());
  app->settle();
  const auto fetches = service.fetches();
  service.release.answer(std::unexpected(api::ServiceCallError{}));
  app->settle();
  // A request that was not sent has changed nothing at the service, so no fetch follows, unlike
  // after a delivered one.
  EXPECT_EQ(service.fetches(), fetches);
  ASSERT_TRUE(button());
  EXPECT_FALSE(button()->has_attr("disabled"));
  EXPECT_EQ(app->by_role("alert")->text_content(), "The release request could not be sent.");
  // Clicking again clears the error while the new request runs.
  app->click(button());
  app->settle();
  EXPECT_FALSE(app->by_role("alert"));
  // Index 1 is the second send. It has the key of the first, because the passage and the action
  // hash are unchanged.
  EXPECT_EQ(service.release_inputs[1].idempotency_key, "local-release:p1:abc");
  service.release.answer(delivery("pending_reconnect"));
  app->settle();
  EXPECT_EQ(state_line(), "Queued safely. It will be delivered when the Station reconnects.");
}

TEST_F(ReleaseTest, FeedbackForAnEarlierHandleNoLongerApplies) {
  show({held_output(1)});
  app->click(button());
  app->settle();
  service.release.answer(delivery("recorded"));
  app->settle();
  EXPECT_EQ(state_line(), "Request recorded. Waiting for the Station connection or owner.");
  // A second output with its own handle and hash is held now. The stored feedback names h1, so the
  // line disappears and the button offers a request for h2.
  show({held_output(1), held_output(2, "h2", "def")});
  ASSERT_TRUE(button());
  EXPECT_EQ(state_line(), "");
}

}  // namespace passage_release_test
}  // namespace tarno::ui::chat
