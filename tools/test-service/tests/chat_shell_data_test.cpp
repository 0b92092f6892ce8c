// What the chat page loads from the local service: the eight loaders' calls, the stored
// history, the conversations a New action creates and the environments a Task may use.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "client.hpp"
#include "temp_folder.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;

// One token serves all the calls, and the conversations are kept because the passages are matched
// against them further down.
TEST(ChatShellData, EveryLoaderAnswersTheDemoMemberWithBothGroups) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());

  const auto conversations = client(api::chat_list_conversations, demo);
  ASSERT_TRUE(conversations) << conversations.error().display_text();
  EXPECT_GE(conversations->size(), 3u);
  const auto models = client(api::list_models, demo);
  ASSERT_TRUE(models);
  EXPECT_FALSE(models->empty());
  ASSERT_TRUE(client(api::get_policy, demo));
  const auto settings = client(api::chat_settings, demo);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->enabled);
  const auto flags = client(api::chat_feature_flags, demo);
  ASSERT_TRUE(flags);
  EXPECT_TRUE(std::ranges::any_of(*flags, [](const auto& f) { return f.key == "passages" && f.enabled; }));
  const auto knowledge = client(api::chat_list_knowledge, demo);
  ASSERT_TRUE(knowledge);
  EXPECT_FALSE(knowledge->empty());
  // The empty list asks for no capability, and 2 is the protocol asked for.
  const auto environments =
      client(api::chat_eligible_environments, demo, std::vector<std::string>{}, std::uint16_t{2});
  ASSERT_TRUE(environments) << environments.error().display_text();
  EXPECT_FALSE(environments->empty());
  const auto passages = client(api::chat_list_passages, demo, std::uint64_t{100});
  ASSERT_TRUE(passages);
  ASSERT_FALSE(passages->empty());

  // Every Passage belongs to one listed conversation: the Task group has one entry, the Chat
  // group the rest.
  std::set<std::string> task_ids;
  // The set folds repeated ids together, so many passages of one conversation leave a single
  // entry.
  for (const auto& p : *passages) task_ids.insert(p.conversation_id);
  // This must stop the test on failure, as the next line dereferences the first id.
  ASSERT_EQ(task_ids.size(), 1u);
  // The search compares each conversation's id with the one the passages share.
  const auto task = std::ranges::find(*conversations, *task_ids.begin(), &api::ConversationView::id);
  ASSERT_NE(task, conversations->end());
  EXPECT_EQ(task->title, "Tidy the release notes");

  // Each stored conversation has a history.
  for (const auto& c : *conversations) {
    const auto history = client(api::chat_messages, demo, c.id);
    ASSERT_TRUE(history) << c.title;
    EXPECT_GE(history->size(), 2u) << c.title;
  }
}

TEST(ChatShellData, EnvironmentsFollowTheCapabilitiesAndProtocolAskedFor) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  // With no capability asked for, this is the widest list for the protocol. Each entry must pair a
  // chamber with its own station, owned by the member.
  const auto all = client(api::chat_eligible_environments, demo, std::vector<std::string>{},
                          std::uint16_t{2});
  ASSERT_TRUE(all);
  for (const auto& e : *all) {
    EXPECT_EQ(e.chamber.station_id, e.station.id);
    EXPECT_TRUE(e.station.owned);
    EXPECT_EQ(e.chamber.state, "active");
  }
  // Asking for a capability narrows the list: each environment returned must have it among its
  // chamber's own.
  const auto writing = client(api::chat_eligible_environments, demo,
                              std::vector<std::string>{"filesystem.write"}, std::uint16_t{2});
  ASSERT_TRUE(writing);
  for (const auto& e : *writing)
    EXPECT_NE(std::ranges::find(e.chamber.capabilities, "filesystem.write"), e.chamber.capabilities.end());
  // A capability that no chamber has gives an empty list, not a failed call.
  const auto unknown = client(api::chat_eligible_environments, demo,
                              std::vector<std::string>{"no.such.capability"}, std::uint16_t{2});
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
  // The same holds for a protocol number that no environment meets: the call succeeds with nothing
  // in it.
  const auto future = client(api::chat_eligible_environments, demo, std::vector<std::string>{},
                             std::uint16_t{9});
  ASSERT_TRUE(future);
  EXPECT_TRUE(future->empty());
  // This second member signs in with the same password, and the same request that fills the demo
  // member's list gives an empty one here.
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  EXPECT_TRUE(client(api::chat_eligible_environments, locked, std::vector<std::string>{},
                     std::uint16_t{2})
                  ->empty());
}

TEST(ChatShellData, ANewConversationIsUntitledListedFirstAndKeptForTheServicesLife) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  // The call names only a model, so the title starts empty until the rename below sets it.
  const auto created = client(api::chat_create_conversation, demo, "mistral/mistral-small-latest");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->title, "");
  EXPECT_TRUE(created->writable);
  const auto list = client(api::chat_list_conversations, demo);
  ASSERT_TRUE(list);
  // The new conversation comes ahead of the stored ones, which is why front() finds it here and
  // again after the rename.
  EXPECT_EQ(list->front().id, created->id);
  // Unlike the stored conversations, a new one starts with no messages, and asking for them still
  // succeeds.
  EXPECT_TRUE(client(api::chat_messages, demo, created->id)->empty());
  ASSERT_TRUE(client(api::chat_rename_conversation, demo, created->id, "Named"));
  EXPECT_EQ(client(api::chat_list_conversations, demo)->front().title, "Named");
}

// A state file from before the Task conversation gains the demo conversations once.
TEST(ChatShellData, AnOlderStateFileGainsTheDemoConversationsOnce) {
  // Declared first so that the folder outlives both the service that writes the state file and
  // those that read it back.
  testing::TempFolder folder;
  const auto file = folder.path() / "state.json";
  // Kept outside the block because the later services start from the same file and must accept
  // this password, so it has to survive the restart.
  std::string password;
  {
    // The service lives only in this block, so it has stopped before its file is read and
    // rewritten below.
    auto service = Service::start({.state_file = file});
    ASSERT_TRUE(service);
    password = (*service)->demo_password();
  }
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  auto old = nlohmann::json::parse(text.str());
  // A reference into the document, so the edits below change what is written back.
  auto& conversations = old["conversations"];
  // Checked before the erase, which starts from the second element and so needs at least one to be
  // there.
  ASSERT_EQ(conversations.size(), 4u);
  conversations.erase(conversations.begin() + 1, conversations.end());  // the welcome one stays
  conversations[0].erase("task");
  // Together with the missing conversations and the removed "task" key, the lower version makes
  // the file look like one written earlier.
  old["seed_version"] = 3;
  // The temporary stream closes at the end of this statement, so the whole text is in the file
  // before the next service opens it.
  std::ofstream(file, std::ios::trunc) << old.dump(2);

  // The first start finds one conversation and adds three, making four. The second finds those
  // four and must add none; seeding again would show up as a larger count.
  for (int start = 0; start < 2; ++start) {
    auto service = Service::start({.state_file = file});
    ASSERT_TRUE(service);
    Client client((*service)->origin());
    const auto demo = sign_in(client, kDemoEmail, password);
    const auto list = client(api::chat_list_conversations, demo);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 4u);
    const auto passages = client(api::chat_list_passages, demo, std::uint64_t{100});
    ASSERT_TRUE(passages && !passages->empty());
    // The passages must point at a conversation that is in the list, so the Task conversation has
    // to come back under the id they use.
    EXPECT_NE(std::ranges::find(*list, passages->front().conversation_id, &api::ConversationView::id),
              list->end());
  }
}

}  // namespace
}  // namespace tarno::test_service
