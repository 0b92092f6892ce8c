// The Passage page's calls on the local service, through the API client: the demo Passages load
// the way the page loads them, and each change (lifecycle actions, verification, recovery
// reviews, schedule cancellation, custody, Skill proposal) checks what it expects, answers a
// repeated key with its first answer, and lasts across a restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/records/change_journal.hpp"
#include "client.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "test_service/seed_passages.hpp"
#include "test_service/service.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;

// The ids of the seeded Passages as std::string, the form that the client calls, the comparisons
// and the joined file names and keys below need.
const std::string kRunning(kRunningPassageId);
const std::string kPaused(kPausedPassageId);
const std::string kVerifying(kVerifyingPassageId);
const std::string kSealed(kSealedPassageId);
const std::string kScheduled(kScheduledPassageId);

// Looks a value up by JSON pointer and gives a shared null when the path is absent, so a missing
// member fails a comparison instead of throwing. The result refers into the value passed in, which
// must outlive it. The size of the null is 0, and turning it into a string throws.
const nlohmann::json& at(const json::Value& value, const char* pointer) {
  static const nlohmann::json missing;
  const nlohmann::json::json_pointer p(pointer);
  return value.tree().contains(p) ? value.tree().at(p) : missing;
}

// What the page loads for one Passage, in its order and under its conditions.
struct PageData {
  api::PassageView passage;
  std::vector<api::PassageContractView> contracts;
  std::vector<api::PassageEventView> events;
  std::vector<api::ChangeJournalEntryView> changes;
  std::vector<api::PassageRecoveryView> recoveries;
  // Filled whenever the load succeeds, even for a Passage without a schedule, whose overview has
  // the state "none". It is empty only after load gave up early.
  std::optional<api::PassageScheduleOverviewView> schedule;
  std::vector<api::PassageHandoffView> handoffs;
  // Present only for a sealed Passage, since the service refuses the call in the other states.
  std::optional<api::SealView> seal;
  // Present only once a contract has been accepted and a plan could be read.
  std::optional<api::PassagePlanView> plan;
  // This and the environments are asked for only while the Passage is paused, the state in which
  // custody can move.
  std::optional<api::PassageCustodyPreviewView> preview;
  std::vector<api::EligibleEnvironmentView> environments;
};

// Each test gets a service of its own with newly seeded Passages, so a test may pause, seal or
// cancel them without touching the next one. The members depend on each other in the order they
// are declared.
struct PassagePage : ::testing::Test {
  std::unique_ptr<Service> service = testing::started();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());

  // Makes seven calls for every Passage, then those that its state and contracts allow. The
  // function returns a value and so cannot use ASSERT: on a failure it marks the test failed and
  // returns what it has, which callers must expect to be empty.
  PageData load(const std::string& id) {
    PageData d;
    auto passage = client(api::chat_get_passage, token, id);
    auto contracts = client(api::chat_passage_contracts, token, id);
    auto events = client(api::chat_passage_events, token, id, std::int64_t{0});
    auto changes =
        client(api::chat_passage_changes, token, id, std::int64_t{0}, std::uint64_t{200});
    auto recoveries = client(api::chat_list_passage_recoveries, token, id);
    auto schedule = client(api::chat_get_passage_schedule, token, id);
    auto handoffs = client(api::chat_list_passage_handoffs, token, id);
    EXPECT_TRUE(passage && contracts && events && changes && recoveries && schedule && handoffs)
        << id;
    if (!passage || !contracts || !events || !changes || !recoveries || !schedule || !handoffs)
      return d;
    // The values go in by position and must follow the order of the fields in PageData. The last
    // four are the conditional ones and start empty.
    d = {*passage,  *contracts, *events, *changes, *recoveries, *schedule,
         *handoffs, {},         {},      {},       {}};
    if (d.passage.state == "sealed") {
      auto seal = client(api::chat_passage_seal, token, id);
      EXPECT_TRUE(seal) << seal.error().display_text();
      if (seal) d.seal = *seal;
    }
    // One accepted contract is enough to ask for the plan. A refusal is not a failure here: the
    // plan just stays empty, and tests that need it check for it.
    if (std::ranges::any_of(d.contracts,
                            [](const auto& c) { return c.accepted_at_ms.has_value(); }))
      if (auto plan = client(api::chat_get_passage_plan, token, id)) d.plan = *plan;
    // A refused preview is passed over too, for instance when a handoff is already in flight, and
    // then no environments are asked for.
    if (d.passage.state == "paused")
      if (auto preview = client(api::chat_preview_passage_handoff, token, id)) {
        d.preview = *preview;
        std::vector<std::string> capabilities;
        // The capabilities come from the last contract in the list, which must therefore not be
        // empty. If the contract names none, the loop runs over a null, does nothing, and the call
        // goes out with an empty list.
        for (const auto& c : at(d.contracts.back().contract, "/body/required_capabilities"))
          capabilities.push_back(c.get<std::string>());
        auto environments =
            client(api::chat_eligible_environments, token, capabilities, std::uint16_t{2});
        EXPECT_TRUE(environments);
        if (environments) d.environments = *environments;
      }
    return d;
  }

  // Sends a lifecycle action for the signed-in member. The expected state is what the caller
  // believes the Passage is in: a wrong one is refused, and none skips that check. The key makes a
  // repeat give the first answer. No contract revision is sent, so accepting a contract calls the
  // client directly.
  api::CallResult<api::PassageView> act(const std::string& id, const std::string& action,
                                        std::optional<std::string> expected,
                                        const std::string& key) {
    return client(api::chat_passage_action, token, id, action, expected,
                  std::optional<std::uint32_t>{}, key);
  }
};

// The status of a refused call.
template <class T>
unsigned refused(const api::CallResult<T>& result) {
  // A call that succeeds is marked as a failure here and gives 0, which no expected status equals,
  // so the caller's comparison fails as well and shows which case it was.
  EXPECT_FALSE(result);
  return result ? 0u : result.error().code;
}

TEST_F(PassagePage, TheActivityListLinksEveryDemoPassageInItsState) {
  const auto list = client(api::chat_list_passages, token, std::uint64_t{100});
  ASSERT_TRUE(list);
  const std::pair<std::string, std::string> expected[] = {{kRunning, "running"},
                                                          {kPaused, "paused"},
                                                          {kVerifying, "verifying"},
                                                          {kSealed, "sealed"},
                                                          {kScheduled, "scheduled"}};
  for (const auto& [id, state] : expected) {
    const auto it = std::ranges::find(*list, id, &api::PassageView::id);
    ASSERT_NE(it, list->end()) << id;
    EXPECT_EQ(it->state, state);
  }
  // A sealed Passage known through its Gate loads too, with its Seal and nothing prepared.
  const auto gate_sealed = std::ranges::find_if(*list, [](const api::PassageView& p) {
    // Leaves out the five Passages checked above, so the one found is sealed without being one of
    // the prepared demo Passages.
    return p.state == "sealed" && std::ranges::find(kDemoPassageIds, p.id) == kDemoPassageIds.end();
  });
  ASSERT_NE(gate_sealed, list->end());
  const auto d = load(gate_sealed->id);
  EXPECT_TRUE(d.contracts.empty() && d.changes.empty());
  ASSERT_TRUE(d.seal);
  // One hash only, for the action of the single Gate through which this Passage is known.
  EXPECT_EQ(at(d.seal->seal, "/manifest/action_hashes").size(), 1u);
}

TEST_F(PassagePage, TheRunningPassageHasItsContractPlanEventsAndChanges) {
  const auto d = load(kRunning);
  ASSERT_EQ(d.contracts.size(), 1u);
  EXPECT_TRUE(d.contracts[0].accepted_at_ms);
  ASSERT_TRUE(d.plan);
  // The plan is tied to the contract it was made for by that contract's hash.
  EXPECT_EQ(d.plan->contract_hash, at(d.contracts[0].contract, "/contract_hash"));
  EXPECT_EQ(at(d.plan->plan, "/steps").size(), 4u);
  // Numbered from 1 without gaps, the preparation first.
  ASSERT_FALSE(d.events.empty());
  // The index counts from 0 and the sequence from 1, so the event at index 0 must have sequence 1.
  // A gap or a swap breaks every comparison after it.
  for (std::size_t i = 0; i < d.events.size(); ++i) EXPECT_EQ(d.events[i].seq, std::int64_t(i + 1));
  EXPECT_EQ(d.events.front().event_type, "passage.created");
  ASSERT_EQ(d.changes.size(), 3u);
  for (std::size_t i = 0; i < d.changes.size(); ++i) {
    EXPECT_EQ(api::change_entry_sequence(d.changes[i]), std::int64_t(i + 1));
    EXPECT_TRUE(api::change_entry_selectable(d.changes[i]));
    EXPECT_FALSE(api::change_entry_hash(d.changes[i]).empty());
  }
  EXPECT_EQ(d.schedule->state, "none");
  EXPECT_FALSE(d.preview);
  // The journal pages by sequence.
  const auto later =
      client(api::chat_passage_changes, token, kRunning, std::int64_t{1}, std::uint64_t{1});
  ASSERT_TRUE(later);
  // Asked for at most one entry after sequence 1. Of the three changes that leaves only the
  // second, which shows that the start is exclusive and the limit is kept.
  ASSERT_EQ(later->size(), 1u);
  EXPECT_EQ(api::change_entry_sequence(later->front()), 2);
}

TEST_F(PassagePage, ThePausedPassageOffersCustodyToAnotherStation) {
  const auto d = load(kPaused);
  ASSERT_TRUE(d.preview);
  EXPECT_EQ(d.preview->source_station_id, kOfficeStationId);
  EXPECT_EQ(d.preview->accepted_contract_hash, d.passage.current_contract_hash);
  ASSERT_EQ(d.preview->remaining_step_ids.size(), 2u);
  // The pointer counts from 0, so this is the plan's third step: the two steps before it are not
  // among those that remain to be handed over.
  EXPECT_EQ(d.preview->remaining_step_ids[0], at(d.plan->plan, "/steps/2/id"));
  ASSERT_FALSE(d.environments.empty());
  const auto& target = d.environments.front();
  // The eligible environments must not offer the station that already holds the Passage.
  EXPECT_NE(target.station.id, d.preview->source_station_id);

  // Names only the first of the two remaining steps. The caller has to state the whole remainder
  // as it knows it, so a partial list is a conflict, as it would be if the Passage had moved on in
  // the meantime.
  api::InitiatePassageHandoffInput wrong{
      target.station.id,   target.chamber.id,     {d.preview->remaining_step_ids[0]},
      "passage-custody:1", "station_maintenance", std::nullopt};
  EXPECT_EQ(refused(client(api::chat_initiate_passage_handoff, token, kPaused, wrong)), 409u);
  // The copy keeps the same key. The refused request did not use it up, so the corrected one can
  // go through with it.
  auto input = wrong;
  input.expected_remaining_step_ids = d.preview->remaining_step_ids;
  const auto offered = client(api::chat_initiate_passage_handoff, token, kPaused, input);
  ASSERT_TRUE(offered) << offered.error().display_text();
  EXPECT_EQ(offered->status, "offered");
  EXPECT_EQ(offered->source_station_id, kOfficeStationId);
  EXPECT_EQ(offered->accepted_contract_hash, d.passage.current_contract_hash);
  // While it is in flight there is no preview.
  EXPECT_EQ(refused(client(api::chat_preview_passage_handoff, token, kPaused)), 409u);
  // A running Passage is known but in the wrong state, hence 409, while an id that does not exist
  // gives 404.
  EXPECT_EQ(refused(client(api::chat_preview_passage_handoff, token, kRunning)), 409u);
  EXPECT_EQ(refused(client(api::chat_preview_passage_handoff, token, std::string("nope"))), 404u);
}

TEST_F(PassagePage, TheVerifyingPassageWaitsForTheRequestersReview) {
  const auto d = load(kVerifying);
  const auto account = client(api::account, token);
  ASSERT_TRUE(account);
  // The requester must be the signed-in member, because the review below is assigned to "user" and
  // this member is the one who will submit it.
  EXPECT_EQ(at(d.passage.requester, "/id"), account->user_id);
  const auto& criteria = at(d.contracts.back().contract, "/body/verification");
  // The iterator points into the contract held by d, so d has to stay alive for as long as it is
  // used.
  const auto review = std::ranges::find_if(
      criteria, [](const auto& c) { return c.value("method", "") == "human_review"; });
  ASSERT_NE(review, criteria.end());
  EXPECT_EQ(review->value("required_reviewer", ""), "user");
}

TEST_F(PassagePage, TheSealedPassageHasItsSealAndCommittedHandoff) {
  const auto d = load(kSealed);
  ASSERT_TRUE(d.seal);
  const auto& manifest = at(d.seal->seal, "/manifest");
  EXPECT_EQ(manifest["action_hashes"].size(), 3u);
  // The manifest's count is compared with the changes that load fetched, at most 200 of them, so
  // the two agree only while the seeded journal is no longer than that.
  EXPECT_EQ(manifest["change_count"], d.changes.size());
  ASSERT_EQ(manifest["verification"].size(), 2u);
  for (const auto& entry : manifest["verification"]) {
    EXPECT_EQ(entry["outcome"], "passed");
    EXPECT_EQ(entry["evidence_hash"].get<std::string>().size(), 64u);
  }
  // The Passage and its Seal have to point at each other: the id on the Passage is the one inside
  // the Seal.
  EXPECT_EQ(d.passage.seal_id, at(d.seal->seal, "/id"));
  ASSERT_EQ(d.handoffs.size(), 1u);
  EXPECT_EQ(d.handoffs[0].status, "committed");
  EXPECT_EQ(d.handoffs[0].timeline.size(), 4u);
  EXPECT_TRUE(d.handoffs[0].commit_hash);

  const auto exported = client(api::chat_export_passage_seal, token, kSealed);
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->filename, "tarno-seal-" + kSealed + ".json");
  const auto file = nlohmann::json::parse(exported->json);
  // The exported file wraps the same Seal that the page shows, unchanged, and adds the Passage id
  // beside it.
  EXPECT_EQ(file["seal"], d.seal->seal.tree());
  EXPECT_EQ(file["passage_id"], kSealed);
  // Only a sealed Passage has a Seal.
  EXPECT_EQ(refused(client(api::chat_passage_seal, token, kRunning)), 409u);
  EXPECT_EQ(refused(client(api::chat_export_passage_seal, token, kVerifying)), 409u);
}

TEST_F(PassagePage, TheScheduledPassageHasTwoRevisionsBoundToTheStationPolicy) {
  const auto d = load(kScheduled);
  ASSERT_TRUE(d.schedule);
  const auto& s = *d.schedule;
  EXPECT_EQ(s.state, "scheduled");
  ASSERT_EQ(s.revisions.size(), 2u);
  // Revisions are linked backwards: the second names the id of the first. They are numbered from
  // 1, so current revision 2 is the entry at index 1, and its hash is the overview's current hash.
  EXPECT_EQ(s.revisions[1].supersedes, s.revisions[0].id);
  EXPECT_EQ(s.current_revision, 2u);
  EXPECT_EQ(s.current_hash, s.revisions[1].schedule_hash);
  ASSERT_TRUE(s.revisions[1].timing);
  EXPECT_TRUE(at(*s.revisions[1].timing, "/availability/policy_revision").is_number_unsigned());
  EXPECT_TRUE(at(*s.revisions[1].timing, "/availability/policy_hash").is_string());
  // The overview's start time is not a value of its own but the earliest start in the timing of
  // the current revision.
  EXPECT_EQ(s.scheduled_at_ms, at(*s.revisions[1].timing, "/not_before_ms").get<std::int64_t>());
  EXPECT_LT(*s.scheduled_at_ms, *s.deadline_at_ms);
  // The second revision follows a redrafted contract.
  ASSERT_EQ(d.contracts.size(), 2u);
  EXPECT_EQ(s.revisions[1].contract_hash, d.passage.current_contract_hash);
}

TEST_F(PassagePage, PauseAndResumeRoundTripAndARepeatedKeyAnswersTheFirstResult) {
  const auto paused = act(kRunning, "pause", "running", "passage:r:pause:1");
  ASSERT_TRUE(paused) << paused.error().display_text();
  EXPECT_EQ(paused->state, "paused");
  ASSERT_TRUE(load(kRunning).preview);  // now custody could move
  // Sent without an expected state, so the action is judged only by whether a paused Passage can
  // resume.
  const auto resumed = act(kRunning, "resume", std::nullopt, "passage:r:resume:2");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->state, "running");
  // The Passage is running again, so the expected state holds and a new pause would go through.
  // Only the remembered key stops that: the answer says "paused" while the Passage stays running,
  // and the last event is still the resumption.
  const auto again = act(kRunning, "pause", "running", "passage:r:pause:1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state, "paused");  // the first answer, not a second pause
  EXPECT_EQ(client(api::chat_get_passage, token, kRunning)->state, "running");
  const auto events = client(api::chat_passage_events, token, kRunning, std::int64_t{0});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->back().event_type, "passage.resumed");
}

TEST_F(PassagePage, LifecycleActionsRefuseWhatTheyDoNotExpect) {
  struct Case {
    std::string id, action;
    std::optional<std::string> expected;
    std::string key;
    unsigned status;
  };
  // Sets up the cases: it leaves the running Passage paused and uses up the key "k:used".
  ASSERT_TRUE(act(kRunning, "pause", "running", "k:used"));
  // Each row fails for one reason. Resuming with "k:used" would suit the paused Passage, so its
  // 409 comes from the key alone. Pausing the paused one states the right expected state, so its
  // 409 comes from the action. Malformed requests give 400, and an unknown Passage 404.
  const Case cases[] = {
      {kRunning, "pause", "running", "k:stale", 409},         // it is paused now
      {kRunning, "resume", std::nullopt, "k:used", 409},      // the key was for another request
      {kPaused, "pause", "paused", "k:twice", 409},           // already paused
      {kScheduled, "rollback", "scheduled", "k:early", 409},  // nothing ran yet
      {kSealed, "cancel", "sealed", "k:late", 409},           // sealed is final
      {kPaused, "resume", std::nullopt, "", 400},             // no key
      {kPaused, "explode", std::nullopt, "k:what", 400},
      {"00000000-0000-4000-8000-000000000000", "pause", std::nullopt, "k:who", 404},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refused(act(c.id, c.action, c.expected, c.key)), c.status)
        << c.action << " " << c.key;
  // Reads both Passages again to show that the refusals changed nothing: each is in the state it
  // had before the cases ran.
  EXPECT_EQ(client(api::chat_get_passage, token, kRunning)->state, "paused");
  EXPECT_EQ(client(api::chat_get_passage, token, kPaused)->state, "paused");
}

TEST_F(PassagePage, RollingBackRestoresTheChanges) {
  // The rollback below expects "cancelled", so the cancellation has to come first and succeed.
  ASSERT_EQ(act(kPaused, "cancel", "paused", "k:cancel")->state, "cancelled");
  const auto rolled = act(kPaused, "rollback", "cancelled", "k:rollback");
  ASSERT_TRUE(rolled);
  EXPECT_EQ(rolled->state, "rolled_back");
  const auto changes =
      client(api::chat_passage_changes, token, kPaused, std::int64_t{0}, std::uint64_t{200});
  ASSERT_TRUE(changes && !changes->empty());
  for (const auto& c : *changes) {
    // Every change in the journal must be restored, not only the latest one, and each must carry
    // the hash of its result.
    EXPECT_EQ(api::change_entry_recovery_state(c), "restored");
    EXPECT_TRUE(api::change_entry_result_hash(c));
  }
  // A new key and no expected state leave only one reason to refuse: a rolled back Passage cannot
  // be cancelled.
  EXPECT_EQ(refused(act(kPaused, "cancel", std::nullopt, "k:cancel-again")), 409u);
}

TEST_F(PassagePage, APassedReviewSealsTheVerifyingPassage) {
  const auto d = load(kVerifying);
  const std::string hash = at(d.contracts.back().contract, "/contract_hash");
  auto input = [&](std::string contract, std::string criterion, std::string outcome,
                   std::string summary, std::string key) {
    return api::HumanVerificationInput{contract, criterion, outcome, summary, std::nullopt, key};
  };
  // Starting from a valid review, each row spoils one value: the contract hash, the criterion, the
  // summary, the outcome word or the key. A summary of spaces, tabs and line breaks counts as
  // empty, and "pass" is not taken for "passed". None of these may change the Passage, since the
  // valid review follows.
  const std::pair<api::HumanVerificationInput, unsigned> refusals[] = {
      {input("0000", "decisions-covered", "passed", "ok", "v:1"), 409},
      {input(hash, "summary-written", "passed", "ok", "v:2"), 404},  // not a human review
      {input(hash, "decisions-covered", "passed", " \n\t ", "v:3"), 400},
      {input(hash, "decisions-covered", "pass", "ok", "v:4"), 400},
      {input(hash, "decisions-covered", "passed", "ok", ""), 400},
  };
  for (const auto& [in, status] : refusals)
    EXPECT_EQ(refused(client(api::chat_submit_human_verification, token, kVerifying, in)), status)
        << in.idempotency_key;
  EXPECT_EQ(refused(client(api::chat_submit_human_verification, token, kRunning,
                           input(hash, "decisions-covered", "passed", "ok", "v:5"))),
            409u);

  // The spaces before the summary and the line break after it are there to be trimmed: the Seal
  // below must hold the sentence without them.
  const auto done = client(api::chat_submit_human_verification, token, kVerifying,
                           input(hash, "decisions-covered", "passed",
                                 "  Every decision is in the summary.\n", "human-verification:1"));
  ASSERT_TRUE(done) << done.error().display_text();
  // This was the last open criterion, so the passed review seals the Passage in the same call and
  // the answer already shows it.
  EXPECT_EQ(done->state, "sealed");
  const auto sealed = load(kVerifying);
  ASSERT_TRUE(sealed.seal);
  const auto& entries = at(sealed.seal->seal, "/manifest/verification");
  ASSERT_EQ(entries.size(), 2u);
  // The human review is the second of the two entries.
  EXPECT_EQ(entries[1]["criterion_id"], "decisions-covered");
  EXPECT_EQ(entries[1]["summary"], "Every decision is in the summary.");
  EXPECT_EQ(at(sealed.seal->seal, "/manifest/action_hashes").size(), 3u);
  EXPECT_EQ(sealed.events.back().event_type, "passage.sealed");
  // The same key answers the same; a second review is refused.
  EXPECT_EQ(client(api::chat_submit_human_verification, token, kVerifying,
                   input(hash, "decisions-covered", "passed", "again", "human-verification:1")),
            done);
  // The repeat above has another summary and still gets the first answer, because its key is
  // known. With a new key it is a second review, and a sealed Passage takes none.
  EXPECT_EQ(
      refused(client(api::chat_submit_human_verification, token, kVerifying,
                     input(hash, "decisions-covered", "passed", "again", "human-verification:2"))),
      409u);
}

TEST_F(PassagePage, AFailedReviewFailsThePassage) {
  const auto d = load(kVerifying);
  const auto failed =
      client(api::chat_submit_human_verification, token, kVerifying,
             api::HumanVerificationInput{
                 at(d.contracts.back().contract, "/contract_hash"), "decisions-covered", "failed",
                 "Two decisions are missing.", std::nullopt, "human-verification:9"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, "failed");
  // A failed Passage ends without a Seal, so asking for one is a conflict, as it is for a running
  // Passage.
  EXPECT_EQ(refused(client(api::chat_passage_seal, token, kVerifying)), 409u);
}

TEST_F(PassagePage, ARecoveryReviewIsRequestedAndCancelled) {
  const auto d = load(kPaused);
  // The third change comes before the first, out of journal order, so the comparison further down
  // shows that the review keeps the order of the selection.
  const std::vector<std::string> ids{api::change_entry_id(d.changes[2]),
                                     api::change_entry_id(d.changes[0])};
  const api::CreatePassageRecoveryInput input{ids, "passage-recovery:1", 600000};
  // Refused: a running Passage, nothing selected, an unknown change.
  EXPECT_EQ(refused(client(api::chat_create_passage_recovery, token, kRunning, input)), 409u);
  // An empty selection is a malformed request, hence 400, while an unknown change id below is a
  // 404.
  EXPECT_EQ(refused(client(api::chat_create_passage_recovery, token, kPaused,
                           api::CreatePassageRecoveryInput{{}, "passage-recovery:2", 600000})),
            400u);
  EXPECT_EQ(
      refused(client(api::chat_create_passage_recovery, token, kPaused,
                     api::CreatePassageRecoveryInput{{"nope"}, "passage-recovery:3", 600000})),
      404u);

  const auto review = client(api::chat_create_passage_recovery, token, kPaused, input);
  ASSERT_TRUE(review) << review.error().display_text();
  EXPECT_EQ(review->selected_entry_ids, ids);
  EXPECT_EQ(review->target_count, 2u);
  EXPECT_EQ(review->station_id, kOfficeStationId);
  // The review records the hash of the last journal entry, not of a selected one, and so fixes the
  // state of the whole journal it was made against.
  EXPECT_EQ(review->expected_journal_head, api::change_entry_hash(d.changes.back()));
  EXPECT_EQ(review->expires_at_ms - review->issued_at_ms, 600000);
  EXPECT_TRUE(api::recovery_cancellable(*review));
  // The whole review must be equal, times included, so the repeated key returned the stored one
  // and did not make another.
  EXPECT_EQ(client(api::chat_create_passage_recovery, token, kPaused, input), review);
  // A change under review cannot be selected again.
  EXPECT_EQ(
      refused(client(api::chat_create_passage_recovery, token, kPaused,
                     api::CreatePassageRecoveryInput{{ids[0]}, "passage-recovery:4", 600000})),
      409u);
  const auto listed = load(kPaused);
  ASSERT_EQ(listed.recoveries.size(), 1u);
  // Entry 0 was selected and is marked as requested, while entry 1 was not and can still be chosen
  // for another review.
  EXPECT_EQ(api::change_entry_recovery_state(listed.changes[0]), "requested");
  EXPECT_TRUE(api::change_entry_selectable(listed.changes[1]));
  const auto activity = client(api::chat_list_activity_recoveries, token, std::uint64_t{100});
  ASSERT_TRUE(activity);
  EXPECT_NE(std::ranges::find(*activity, review->id, &api::PassageRecoveryView::id),
            activity->end());

  // The hash is checked before the review is cancelled: a stale one is a conflict, and the review
  // stays open for the valid call below.
  EXPECT_EQ(refused(client(api::chat_cancel_passage_recovery, token, kPaused, review->id,
                           api::CancelPassageRecoveryInput{"stale"})),
            409u);
  EXPECT_EQ(refused(client(api::chat_cancel_passage_recovery, token, kPaused, std::string("nope"),
                           api::CancelPassageRecoveryInput{review->review_hash})),
            404u);
  const auto cancelled = client(api::chat_cancel_passage_recovery, token, kPaused, review->id,
                                api::CancelPassageRecoveryInput{review->review_hash});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, "cancelled");
  EXPECT_EQ(cancelled->timeline.back().event_type, "cancelled");
  EXPECT_FALSE(api::recovery_cancellable(*cancelled));
  // The same hash as in the call that succeeded, but the review has ended, so a second
  // cancellation is refused.
  EXPECT_EQ(refused(client(api::chat_cancel_passage_recovery, token, kPaused, review->id,
                           api::CancelPassageRecoveryInput{review->review_hash})),
            409u);
  const auto after = load(kPaused);
  // Cancelling frees the changes again: those that were under review can be selected as before.
  EXPECT_TRUE(std::ranges::all_of(after.changes, api::change_entry_selectable));
}

TEST_F(PassagePage, TheScheduleIsCancelledAtTheRevisionAndHashExpected) {
  // Copies the overview out of the temporary that load returns, so it stays usable after this
  // statement and keeps the values from before the cancellation.
  const auto s = *load(kScheduled).schedule;
  const std::uint32_t revision = *s.current_revision;
  const std::string hash = *s.current_hash;
  // The hash is the current one and only the revision is old: 2 - 1 = 1. The next call has it the
  // other way round, so revision and hash are each shown to be checked.
  EXPECT_EQ(refused(client(api::chat_cancel_passage_schedule, token, kScheduled, revision - 1,
                           api::CancelPassageScheduleInput{hash, "passage-schedule-cancel:1"})),
            409u);
  EXPECT_EQ(refused(client(api::chat_cancel_passage_schedule, token, kScheduled, revision,
                           api::CancelPassageScheduleInput{"stale", "passage-schedule-cancel:2"})),
            409u);
  const api::CancelPassageScheduleInput input{hash, "passage-schedule-cancel:3"};
  const auto cancelled =
      client(api::chat_cancel_passage_schedule, token, kScheduled, revision, input);
  ASSERT_TRUE(cancelled) << cancelled.error().display_text();
  EXPECT_EQ(cancelled->kind, "cancelled");
  // Cancelling does not remove a revision but adds one: after revision 2 comes revision 3, of the
  // kind "cancelled", which supersedes the second.
  EXPECT_EQ(cancelled->revision, revision + 1);
  EXPECT_EQ(cancelled->supersedes, s.revisions.back().id);
  // Revision 2 is no longer current, so as a new request this would be refused. The known key
  // makes it answer the first result.
  EXPECT_EQ(client(api::chat_cancel_passage_schedule, token, kScheduled, revision, input),
            cancelled);
  const auto after = load(kScheduled);
  EXPECT_EQ(after.schedule->state, "cancelled");
  EXPECT_EQ(after.schedule->current_hash, cancelled->schedule_hash);
  EXPECT_FALSE(after.schedule->scheduled_at_ms);
  EXPECT_EQ(after.passage.state, "draft");  // prepared again, to start or schedule anew
  // The running Passage has no schedule to cancel, so it answers with a conflict.
  EXPECT_EQ(refused(client(api::chat_cancel_passage_schedule, token, kRunning, std::uint32_t{1},
                           api::CancelPassageScheduleInput{hash, "passage-schedule-cancel:4"})),
            409u);
}

TEST_F(PassagePage, CancellingAScheduledPassageEndsItsSchedule) {
  // Cancels the Passage itself, not its schedule. The Passage ends as "cancelled", where
  // cancelling only the schedule takes it back to "draft".
  ASSERT_EQ(act(kScheduled, "cancel", "scheduled", "passage:s:cancel:1")->state, "cancelled");
  const auto s = load(kScheduled).schedule;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, "cancelled");
  // The two seeded revisions stay, and the cancellation adds a third that supersedes the second,
  // just as cancelling the schedule directly does.
  ASSERT_EQ(s->revisions.size(), 3u);
  EXPECT_EQ(s->revisions.back().supersedes, s->revisions[1].id);
}

TEST_F(PassagePage, ASealedPassageIsProposedAsASkillVersion) {
  const auto skills = client(api::chat_list_skills, token);
  ASSERT_TRUE(skills);
  const auto notes =
      std::ranges::find(*skills, std::string("release-notes"), &api::SkillView::slug);
  ASSERT_NE(notes, skills->end());
  // The key is built from the Passage, the Skill and the version, so each different proposal has
  // its own key and the same proposal made again has the same one.
  auto input = [&](std::string skill, std::string version) {
    return api::NewPassageSkillProposalView{
        skill, version, "passage-skill-proposal:" + kSealed + ":" + skill + ":" + version};
  };
  // A version needs three numbers and no leading "v", so "1.2" and "v1.2.0" are malformed. "1.1.0"
  // is well formed but taken, which is a conflict.
  const std::pair<api::NewPassageSkillProposalView, unsigned> refusals[] = {
      {input(notes->id, "1.2"), 400},
      {input(notes->id, "v1.2.0"), 400},
      {input(notes->id, "1.1.0"), 409},  // the Skill has that version
      {input("no-such-skill", "1.2.0"), 404},
  };
  for (const auto& [in, status] : refusals)
    EXPECT_EQ(refused(client(api::chat_propose_passage_as_skill, token, kSealed, in)), status)
        << in.semantic_version;
  // Skill and version are both acceptable here, so the refusal comes from the Passage, which is
  // not sealed yet.
  EXPECT_EQ(refused(client(api::chat_propose_passage_as_skill, token, kRunning,
                           input(notes->id, "1.2.0"))),
            409u);

  // A pre-release suffix is allowed: "1.2.0-rc.1" is a version of its own and does not collide
  // with the versions the Skill has.
  const auto proposal =
      client(api::chat_propose_passage_as_skill, token, kSealed, input(notes->id, "1.2.0-rc.1"));
  ASSERT_TRUE(proposal) << proposal.error().display_text();
  EXPECT_EQ(proposal->skill_id, notes->id);
  EXPECT_TRUE(proposal->content_hash.starts_with("sha256:"));
  EXPECT_EQ(
      client(api::chat_propose_passage_as_skill, token, kSealed, input(notes->id, "1.2.0-rc.1")),
      proposal);
  const auto proposals = client(api::chat_skill_proposals, token, std::uint64_t{100});
  ASSERT_TRUE(proposals);
  const auto listed =
      std::ranges::find(*proposals, proposal->proposal_id, &api::SkillProposalView::id);
  ASSERT_NE(listed, proposals->end());
  EXPECT_EQ(listed->source_passage_id, kSealed);
}

// Follows a Passage made through the API, without seeded data, from an empty one to a queued one.
// The order is fixed: draft the contract, accept it, generate the plan for its hash, then start.
TEST_F(PassagePage, AComposedTaskPassageAnswersThePageCalls) {
  const auto conversations = client(api::chat_list_conversations, token);
  ASSERT_TRUE(conversations && !conversations->empty());
  const auto made = client(api::chat_create_passage, token,
                           api::NewPassageView{conversations->front().id, "task:page:1"});
  ASSERT_TRUE(made);
  const auto id = made->id;
  const auto empty = load(id);
  EXPECT_TRUE(empty.contracts.empty());
  EXPECT_EQ(empty.schedule->state, "none");
  // Without a plan the call answers 404, which is why load asks for it only after a contract was
  // accepted.
  EXPECT_EQ(refused(client(api::chat_get_passage_plan, token, id)), 404u);
  const auto body = json::Value(nlohmann::json{{"intended_outcome", "Say hello"},
                                               {"model_policy", "tarno/auto"},
                                               {"environment", {{"kind", "cloud_only"}}},
                                               {"timing", nullptr}});
  const auto contract = client(api::chat_draft_passage_contract, token, id, body);
  ASSERT_TRUE(contract);
  // Calls the client directly because accepting names the contract revision, here 1 for the first
  // draft, and act sends none.
  ASSERT_TRUE(client(api::chat_passage_action, token, id, std::string("accept"),
                     std::optional<std::string>{}, std::optional<std::uint32_t>(1),
                     std::string("task:page:1:accept")));
  const std::string hash = at(contract->contract, "/contract_hash");
  const auto plan = client(api::chat_generate_passage_plan, token, id, hash, std::string("p"));
  ASSERT_TRUE(plan);
  // Starting only queues the Passage; it is not running yet when the call answers.
  ASSERT_EQ(act(id, "start", std::nullopt, "task:page:1:start")->state, "queued");
  const auto started = load(id);
  EXPECT_EQ(started.plan, plan);
  EXPECT_EQ(started.contracts.size(), 1u);
  EXPECT_EQ(started.events.back().event_type, "passage.queued");
  // A queued Passage can be paused as well, without having run.
  EXPECT_EQ(act(id, "pause", "queued", "passage:x:pause:1")->state, "paused");
}

TEST(PassagePageState, ChangesLastAcrossARestart) {
  testing::TempFolder folder;
  const auto file = folder.path() / "local-service.json";
  std::string password;
  {
    // The inner scope ends the first service before the second one reads the same file. The
    // password is kept outside it because the second sign-in uses it again.
    auto service = Service::start({.state_file = file});
    ASSERT_TRUE(service);
    password = (*service)->demo_password();
    Client client((*service)->origin());
    const auto token = sign_in(client, kDemoEmail, password);
    ASSERT_TRUE(client(api::chat_passage_action, token, kRunning, std::string("pause"),
                       std::optional<std::string>("running"), std::optional<std::uint32_t>{},
                       std::string("k:1")));
  }
  auto service = Service::start({.state_file = file});
  ASSERT_TRUE(service);
  Client client((*service)->origin());
  const auto token = sign_in(client, kDemoEmail, password);
  // The pause was answered before the first service ended, so the new one must find it in the file
  // and not go back to the seeded "running".
  EXPECT_EQ(client(api::chat_get_passage, token, kRunning)->state, "paused");
  // The demo Passages are seeded once, with the same ids.
  const auto list = client(api::chat_list_passages, token, std::uint64_t{100});
  ASSERT_TRUE(list);
  // A second seeding would show up as a count of 2, and new ids on each start as a count of 0.
  EXPECT_EQ(std::ranges::count(*list, kSealed, &api::PassageView::id), 1);
}

TEST(PassagePageState, AnotherMembersPassageIsNotFound) {
  auto service = testing::started();
  Client client(service->origin());
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  // The locked member is signed in, so the refusal is about the Passage: it reads as not found on
  // each of these calls, though its owner can load it.
  EXPECT_EQ(refused(client(api::chat_passage_contracts, locked, kRunning)), 404u);
  EXPECT_EQ(refused(client(api::chat_get_passage_schedule, locked, kScheduled)), 404u);
  EXPECT_EQ(refused(client(api::chat_passage_seal, locked, kSealed)), 404u);
  // A token that nobody holds is refused as not signed in, with 401, before the question of who
  // owns the Passage comes up.
  EXPECT_EQ(refused(client(api::chat_passage_contracts, std::string("tok-nobody"), kRunning)),
            401u);
}

}  // namespace
}  // namespace tarno::test_service
