// The pure parts of the conversation list: what the open conversation is
// given, a new title for one entry, and the reuse rule.

#include <gtest/gtest.h>

#include "chat_shell_fakes.hpp"
#include "reactive/test_app.hpp"
#include "ui/console/auth.hpp"
#include "ui/chat/shell/open_conversation.hpp"
#include "ui/chat/shell/thread_groups.hpp"

namespace tarno::ui::chat {
namespace conversation_list_test {

using testing::shell_conversation;

// The id "a" appears twice, so the title First shows that the lookup stops at the first match.
// policy_failed reaches the props as policy_unavailable, while the settings flag is not set here
// and has to stay false.
TEST(OpenConversationProps, CopiesTheFirstMatchingEntryAndPassesTheLoadsOn) {
  const std::vector list{shell_conversation("a", "First"), shell_conversation("a", "Second"),
                         shell_conversation("b", "B")};
  ShellLoads loads;
  loads.models = {testing::catalogue_model("mistral", "x")};
  loads.policy = api::PolicyView{};
  loads.knowledge = {api::ChatDocView{"d", "Doc", 1, "ready", ""}};
  loads.chat_enabled = true;
  loads.policy_failed = true;
  loads.tasks_available = true;
  const auto p = active_conversation_props("a", list, loads, true);
  EXPECT_EQ(p.conversation_id, "a");
  ASSERT_TRUE(p.conversation);
  EXPECT_EQ(p.conversation->title, "First");
  EXPECT_EQ(p.models, loads.models);
  EXPECT_EQ(p.policy, loads.policy);
  EXPECT_EQ(p.knowledge, loads.knowledge);
  EXPECT_TRUE(p.chat_enabled && p.policy_unavailable && p.tasks_available && p.is_admin);
  EXPECT_FALSE(p.settings_unavailable);
  // An id absent from the list leaves the conversation empty instead of falling back to another
  // entry.
  EXPECT_FALSE(active_conversation_props("zz", list, loads, false).conversation);
}

// retitle edits the list in place and returns whether it found the id. A later duplicate of the id
// keeps its own title.
TEST(Retitle, OnlyTheFirstEntryWithTheIdChanges) {
  std::vector list{shell_conversation("a", "One"), shell_conversation("b", "Two"),
                   shell_conversation("a", "Three")};
  EXPECT_TRUE(retitle(list, "a", "Renamed"));
  EXPECT_EQ(list[0].title, "Renamed");
  EXPECT_EQ(list[2].title, "Three");
  // Comparing with a copy of the whole list catches a miss that alters any entry, not just a
  // title.
  const auto before = list;
  EXPECT_FALSE(retitle(list, "missing", "x"));
  EXPECT_EQ(list, before);
}

// The first qualifying entry wins: a space and a tab count as blank, so b is taken before the
// empty-titled c. The blank ro is skipped because it is not writable, and stored text such as New
// chat or PERSON_1 is not blank. Without a candidate the result is nullopt.
TEST(ReusableConversation, WritableWithABlankStoredTitleOnly) {
  const std::vector<std::pair<std::vector<api::ConversationView>, std::optional<std::string>>>
      cases{
          {{shell_conversation("a", "Report"), shell_conversation("b", " \t"),
            shell_conversation("c", "")},
           "b"},
          {{shell_conversation("ro", "", "m", "ready", false), shell_conversation("w", "")}, "w"},
          {{shell_conversation("named", "New chat"), shell_conversation("masked", "PERSON_1")},
           std::nullopt},
          {{}, std::nullopt},
      };
  for (const auto& [list, expected] : cases) EXPECT_EQ(reusable_conversation(list), expected);
}

// Turns the result of use_shell_calls into text the test can look up; one missing loader is enough
// to give "none".
reactive::Node calls_probe(reactive::Scope& cx) {
  const auto calls = use_shell_calls(cx);
  return reactive::h("p").child(calls.conversations && calls.create_conversation ? "calls" : "none");
}

reactive::Node signed_in_frame(reactive::Scope& cx) {
  reactive::provide_context(cx, console::ConsoleSession());
  return reactive::component(calls_probe);
}

// The signed-in frame holds its session as the console session, not as an api::Session.
TEST(ShellCallsInContext, TheConsoleSessionGivesTheLoaders) {
  reactive::TestApp app(reactive::component(signed_in_frame));
  EXPECT_NE(app.by_text("calls"), nullptr);
}

}  // namespace conversation_list_test
}  // namespace tarno::ui::chat
