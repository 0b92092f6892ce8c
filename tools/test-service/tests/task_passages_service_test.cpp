// The local service's Task preparation calls through the API client: one Passage per creation
// key, contract revisions with their hashes, acceptance of exactly the drafted revision, a
// policy simulation and plan for the demo data, and starting or scheduling the Passage once.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "chat_socket.hpp"
#include "client.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "ui/chat/composer/task_contract.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;

// A contract draft as the composer writes it: the cloud, no Skills, started after review;
// or the demo Station's "Projects" Chamber with a write capability and a schedule.
json::Value draft_of(const std::string& outcome, const std::string& chamber_id = {}) {
  // The cloud values are filled in first, and a Chamber id then replaces the environment and adds
  // the rest. An empty id silently gives a cloud draft, so a caller that wants a Station must make
  // sure its id was found.
  ui::chat::TaskContractDraft d;
  d.intended_outcome = outcome;
  d.model_policy = "tarno/auto";
  d.environment = {std::nullopt, "cloud_only", std::nullopt};
  // The 20 and the 40'000 come back from the simulation as the action and token ceilings, so the
  // first test has to change along with them.
  d.budget = {20, std::nullopt, 900'000, 40'000};
  if (!chamber_id.empty()) {
    d.environment = {chamber_id, "station", kDemoStationId};
    d.required_capabilities = {"filesystem.read", "filesystem.write"};
    // From the outside in, the braces are the list of rules, one rule, and that rule's list of
    // choices.
    d.approval_rules = {{{"once", "passage"}, "filesystem.write", "user"}};
    // The first argument comes back as not_before_ms in the schedule that the Station test
    // creates.
    d.timing = ui::chat::contract_timing(4'000'000'000'000, 3'600'000, 900'000, "normal", "expire");
  }
  d.source_ids = {"doc-1"};
  return json::to_value(d).value();
}

// Each test has its own Service. The order of the members matters: the conversation is fetched
// with the client and the token, so it must stay below both.
struct TaskPassages : ::testing::Test {
  std::unique_ptr<Service> service = [] {
    auto s = Service::start({});
    if (!s) std::abort();
    return std::move(*s);
  }();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());
  // Takes the first conversation in the member's list, or an empty string if the call fails or the
  // list is empty.
  std::string conversation = [this] {
    auto list = client(api::chat_list_conversations, token);
    return list && !list->empty() ? list->front().id : std::string();
  }();

  // Reads the conversation member at the time of the call, so a test that assigns another
  // conversation first gets its Passage there. On failure the test is marked failed and an empty
  // view is returned.
  api::PassageView create(const std::string& key) {
    auto made = client(api::chat_create_passage, token, api::NewPassageView{conversation, key});
    EXPECT_TRUE(made) << made.error().display_text();
    return made ? *made : api::PassageView{};
  }
  // Revision and hash of a drafted contract.
  std::pair<std::uint32_t, std::string> draft(const std::string& id, const json::Value& body) {
    // Drafting again adds a revision, so each call to this helper changes which contract can be
    // accepted. A failed call gives revision 0 and an empty hash.
    auto contract = client(api::chat_draft_passage_contract, token, id, body);
    EXPECT_TRUE(contract) << contract.error().display_text();
    if (!contract) return {};
    const auto& c = contract->contract.tree();
    // The service must hand back the body exactly as it was sent.
    EXPECT_EQ(c["body"], body.tree());
    return {c["revision"].get<std::uint32_t>(), c["contract_hash"].get<std::string>()};
  }
  // Returns the result unchecked, because tests use it for refusals as well as successes. It
  // always leaves the optional argument after the action empty; the cancel call further down needs
  // that argument and so calls the client directly.
  api::CallResult<api::PassageView> act(const std::string& id, const std::string& action,
                                        std::optional<std::uint32_t> revision,
                                        const std::string& key) {
    return client(api::chat_passage_action, token, id, action, std::optional<std::string>{},
                  revision, key);
  }
  // Gives an empty string when the call fails or no Chamber has the name.
  std::string chamber_named(const std::string& name) {
    auto chambers = client(api::chat_list_chambers, token, std::string(kDemoStationId));
    if (!chambers) return {};
    for (const auto& c : *chambers)
      if (c.name == name) return c.id;
    return {};
  }
};

TEST_F(TaskPassages, ACloudTaskGoesFromCreationToAQueuedPassage) {
  const auto passage = create("task:c:1:10");
  EXPECT_EQ(passage.state, "draft");
  EXPECT_EQ(passage.conversation_id, conversation);
  EXPECT_EQ(create("task:c:1:10").id, passage.id);  // the same key, the same Passage
  // The conversation is the same, so it is the key that separates the two Passages.
  EXPECT_NE(create("task:c:2:10").id, passage.id);

  const auto [revision, hash] = draft(passage.id, draft_of("Tidy the notes"));
  EXPECT_EQ(revision, 1u);
  EXPECT_EQ(hash.size(), 64u);
  // The body is the same as before, yet the revision and the hash both change. The hash therefore
  // depends on more than the body, and differing hashes don't mean differing contents.
  const auto redrafted = draft(passage.id, draft_of("Tidy the notes"));
  EXPECT_EQ(redrafted.first, 2u);
  EXPECT_NE(redrafted.second, hash);

  // Only the latest revision can be accepted; a repeat of the key answers again.
  EXPECT_FALSE(act(passage.id, "accept", revision, "k:accept"));
  // The refused attempt above used this same key, so a refusal doesn't use the key up.
  ASSERT_TRUE(act(passage.id, "accept", redrafted.first, "k:accept"));
  ASSERT_TRUE(act(passage.id, "accept", redrafted.first, "k:accept"));

  // The hash of the first, unaccepted revision is refused; simulation needs the hash of the
  // accepted one.
  EXPECT_FALSE(client(api::chat_simulate_passage_plan, token, passage.id, hash));
  auto simulation = client(api::chat_simulate_passage_plan, token, passage.id, redrafted.second);
  ASSERT_TRUE(simulation) << simulation.error().display_text();
  EXPECT_TRUE(simulation->eligible);
  // Both ceilings come straight from the budget in draft_of.
  EXPECT_EQ(simulation->action_ceiling, 20u);
  EXPECT_EQ(simulation->token_ceiling, 40'000u);

  auto plan = client(api::chat_generate_passage_plan, token, passage.id, redrafted.second,
                     std::string("k:plan"));
  ASSERT_TRUE(plan) << plan.error().display_text();
  const auto& steps = plan->plan.tree()["steps"];
  ASSERT_EQ(steps.size(), 2u);  // the sources, then the result
  // Steps are numbered from 1, while the array is indexed from 0.
  EXPECT_EQ(steps[0]["seq"], 1);
  EXPECT_EQ(steps[1]["input"]["tool"], "model.respond");
  EXPECT_EQ(plan->contract_hash, redrafted.second);
  auto again = client(api::chat_generate_passage_plan, token, passage.id, redrafted.second,
                      std::string("k:plan"));
  ASSERT_TRUE(again);
  // The whole plan is compared, not just an id, so the repeated key must return the first plan
  // unchanged.
  EXPECT_EQ(*again, *plan);

  auto started = act(passage.id, "start", std::nullopt, "k:start");
  ASSERT_TRUE(started) << started.error().display_text();
  EXPECT_EQ(started->state, "queued");
  EXPECT_TRUE(act(passage.id, "start", std::nullopt, "k:start"));  // a repeated confirmation
  // Once the Passage is queued its contract is fixed, and a new draft is refused.
  EXPECT_FALSE(client(api::chat_draft_passage_contract, token, passage.id, draft_of("Later")));
}

TEST_F(TaskPassages, AStationTaskIsSimulatedAgainstItsChamberAndScheduledOnce) {
  const std::string projects = chamber_named("Projects");
  // Without this check a missing Chamber would turn the draft into a cloud one, and the test would
  // go on with the wrong environment.
  ASSERT_FALSE(projects.empty());
  const auto passage = create("task:c:3:5");
  const auto [revision, hash] = draft(passage.id, draft_of("Sort", projects));
  ASSERT_TRUE(act(passage.id, "accept", revision, "s:accept"));
  auto simulation = client(api::chat_simulate_passage_plan, token, passage.id, hash);
  ASSERT_TRUE(simulation);
  EXPECT_TRUE(simulation->eligible);
  // A warning doesn't block the Task: it is eligible and has a warning at the same time.
  EXPECT_FALSE(simulation->warnings.empty());  // the write needs the user's approval
  auto plan =
      client(api::chat_generate_passage_plan, token, passage.id, hash, std::string("s:plan"));
  ASSERT_TRUE(plan);
  // The plan lists the actions the service then runs on the Station, one step each, in order.
  nlohmann::json listed = nlohmann::json::array();
  // Reduces a step to number, tool and capability. value() supplies an empty string for a step
  // without a capability, where operator[] on a const object needs the key to exist.
  for (const auto& step : plan->plan.tree()["steps"])
    listed.push_back({step["seq"], step["input"]["tool"], step.value("capability", "")});
  // Comparing whole arrays also checks the count and the order. Two steps may share one
  // capability, as the two writes do.
  EXPECT_EQ(listed, nlohmann::json::parse(R"([[1, "fs.list", "filesystem.read"],
                                              [2, "fs.read", "filesystem.read"],
                                              [3, "fs.write", "filesystem.write"],
                                              [4, "fs.write", "filesystem.write"]])"));

  // A schedule names both the revision and the hash of the accepted contract, while a start above
  // passes neither.
  const api::CreatePassageScheduleInput input{revision, hash, "s:schedule"};
  auto scheduled = client(api::chat_create_passage_schedule, token, passage.id, input);
  ASSERT_TRUE(scheduled) << scheduled.error().display_text();
  EXPECT_EQ(scheduled->revision, 1u);
  EXPECT_EQ(scheduled->kind, "scheduled");
  EXPECT_EQ(scheduled->contract_hash, hash);
  ASSERT_TRUE(scheduled->timing);
  EXPECT_EQ(scheduled->timing->tree()["not_before_ms"], 4'000'000'000'000);
  // The same input and key return the schedule already made, so a resend doesn't schedule the Task
  // twice.
  auto repeated = client(api::chat_create_passage_schedule, token, passage.id, input);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->id, scheduled->id);
}

TEST_F(TaskPassages, ACapabilityTheEnvironmentLacksMakesTheTaskIneligible) {
  const auto passage = create("task:c:4:5");
  auto body = draft_of("Write files");
  // Written into the JSON after draft_of, so the environment stays cloud_only while the contract
  // asks for a write. The demo Chamber in the test above is eligible with the same capability.
  body.tree()["required_capabilities"] = nlohmann::json::array({"filesystem.write"});
  const auto [revision, hash] = draft(passage.id, body);
  // Acceptance succeeds although the Task can't run. The missing capability shows in the
  // simulation, and the plan and the start are then refused.
  ASSERT_TRUE(act(passage.id, "accept", revision, "i:accept"));
  auto simulation = client(api::chat_simulate_passage_plan, token, passage.id, hash);
  ASSERT_TRUE(simulation);
  EXPECT_FALSE(simulation->eligible);
  EXPECT_EQ(simulation->missing_capabilities, std::vector<std::string>{"filesystem.write"});
  EXPECT_FALSE(
      client(api::chat_generate_passage_plan, token, passage.id, hash, std::string("i:plan")));
  EXPECT_FALSE(act(passage.id, "start", std::nullopt, "i:start"));
  // A draft Passage can be discarded.
  auto cancelled = client(api::chat_passage_action, token, passage.id, std::string("cancel"),
                          std::optional<std::string>("draft"), std::optional<std::uint32_t>{},
                          std::string("i:discard"));
  ASSERT_TRUE(cancelled);
  // The cancel passes "draft" and succeeds, so neither the acceptance nor the refused start moved
  // the Passage out of that state.
  EXPECT_EQ(cancelled->state, "cancelled");
}

TEST_F(TaskPassages, AnotherMembersPassageIsNotFound) {
  const auto passage = create("task:c:5:5");
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  // Calls the client directly because the draft helper uses the demo member's token and expects
  // success.
  auto seen = client(api::chat_draft_passage_contract, locked, passage.id, draft_of("x"));
  ASSERT_FALSE(seen);
  // The same code as for something that doesn't exist, so the other member can't tell that the
  // Passage is there.
  EXPECT_EQ(seen.error().code, 404);
}

// A Task started in a new, untitled conversation leaves its message there and names the
// conversation after it, and the conversation's open chat hears the title: reopened, the
// conversation shows the message, and New Task no longer takes it for an empty one to reuse.
TEST_F(TaskPassages, AStartedTaskLeavesItsMessageAndATitleInItsConversation) {
  const auto created =
      client(api::chat_create_conversation, token, std::string("mistral/mistral-small-latest"));
  ASSERT_TRUE(created) << created.error().display_text();
  EXPECT_EQ(created->title, "");
  // Must come before create(), which reads this member; otherwise the Passage would belong to the
  // conversation the fixture picked.
  conversation = created->id;
  // Opened before the Task starts, so the chat is already listening when the title is set.
  testing::ChatSocket chat(service->port(), conversation, token);

  const std::string outcome =
      "Summarise my notes folder and list what changed this week, newest first, in a table.";
  const auto passage = create("task:new:1");
  const auto [revision, hash] = draft(passage.id, draft_of(outcome));
  ASSERT_TRUE(act(passage.id, "accept", revision, "n:accept"));
  ASSERT_TRUE(client(api::chat_simulate_passage_plan, token, passage.id, hash));
  // The same order as in the first test: accept, simulate, plan, then start.
  ASSERT_TRUE(
      client(api::chat_generate_passage_plan, token, passage.id, hash, std::string("n:plan")));
  ASSERT_TRUE(act(passage.id, "start", std::nullopt, "n:start"));
  ASSERT_TRUE(act(passage.id, "start", std::nullopt, "n:start"));  // a repeat adds nothing

  const auto messages = client(api::chat_messages, token, conversation);
  ASSERT_TRUE(messages) << messages.error().display_text();
  // One message after two starts with the same key shows that the repeat didn't post it again.
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(messages->front().role, "user");
  // The message keeps the full outcome; the shortening applies to the title alone.
  EXPECT_EQ(messages->front().content.tree(), outcome);
  // The title is the first 57 characters of the outcome, up to the end of "week". The comma after
  // it is dropped and an ellipsis added.
  const std::string title = "Summarise my notes folder and list what changed this week\u2026";
  const auto list = client(api::chat_list_conversations, token);
  ASSERT_TRUE(list);
  const auto listed = std::ranges::find(*list, conversation, &api::ConversationView::id);
  // Fatal, because the next line dereferences the iterator.
  ASSERT_NE(listed, list->end());
  EXPECT_EQ(listed->title, title);
  const auto heard = chat.next_of("title_updated");
  ASSERT_TRUE(heard) << "the open chat was not told the title";
  // The socket must carry the same shortened title as the list, so an open chat and a fresh
  // listing agree.
  EXPECT_EQ((*heard)["title"], title);
}

}  // namespace
}  // namespace tarno::test_service
