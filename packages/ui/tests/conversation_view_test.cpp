/*
 * Checks how the conversation view settles on an open passage, a default model and a notice, by
 * calling plain functions on hand-built values without mounting anything. The default model drives
 * later decisions: an empty one makes the conversation read-only and, when chat is otherwise
 * usable, brings up the model policy notice. The table cases do not depend on each other's order.
 */
#include "ui/chat/shell/conversation_view.hpp"

#include <gtest/gtest.h>

#include "conversation_fakes.hpp"

namespace tarno::ui::chat {
namespace conversation_view_test {

using namespace tarno::ui::testing;

TEST(OpenPassage, TakesTheFirstStillOpenPassageOfThisConversation) {
  struct Case {
    const char* name;
    Passages lookup;
    std::optional<std::string> expected;
  };
  // A draft counts as open, so p4 is chosen although p5 is already running: list order decides,
  // not how far a passage has come. A failed lookup gives the same empty result as a lookup with
  // no passages.
  const std::vector<Case> cases{
      {"failed lookup", std::unexpected(failure("down")), std::nullopt},
      {"none", std::vector<api::PassageView>{}, std::nullopt},
      {"another conversation's only", std::vector{passage("p1", "c2", "running")}, std::nullopt},
      {"ended ones are passed over",
       std::vector{passage("p1", "c1", "sealed"), passage("p2", "c1", "cancelled"),
                   passage("p3", "c1", "rolled_back"), passage("p4", "c1", "draft"),
                   passage("p5", "c1", "running")},
       "p4"},
      {"ids compare exactly", std::vector{passage("p1", "C1", "running")}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        open_passage_of(c.lookup, "c1").transform([](const api::PassageView& p) { return p.id; }),
        c.expected)
        << c.name;
}

TEST(ConversationDefaultModel, TheRecordsModelOnlyWhenThePolicyLetsItThrough) {
  auto p = ConversationWorld::base_props();
  p.models = {chat_model("openai", "gpt-4o"), chat_model("mistral", "mistral-small-latest")};
  // Marks just the first model as US, so the EU policy set below blocks the record's own model and
  // leaves the mistral one to fall back on.
  p.models[0].jurisdiction = "US";
  p.conversation = conversation("c1", "t", "openai/gpt-4o");
  EXPECT_EQ(conversation_default_model(p), "openai/gpt-4o");

  api::PolicyView eu;
  eu.allowed_jurisdictions = {"EU"};
  eu.on_violation = "block";
  p.policy = eu;
  EXPECT_EQ(conversation_default_model(p), "mistral/mistral-small-latest");

  // With the mistral model gone, the blocked one is all that is left. The default becomes an empty
  // string, and the conversation turns read-only.
  p.models.pop_back();
  EXPECT_EQ(conversation_default_model(p), "");
  EXPECT_TRUE(conversation_read_only(p, conversation_default_model(p)));
}

TEST(ConversationNotice, NamesTheNoticeAboveTheComposer) {
  using Props = ActiveConversationProps;
  // Builds the expected notice; the two flags say whether the availability is unknown and whether
  // the reader is an admin.
  const auto availability = [](bool unknown, bool admin) {
    return ConversationNotice(ChatAvailabilityNoticeProps{
        "chat-conversation-availability", {}, false, unknown, admin, false});
  };
  struct Case {
    const char* name;
    std::function<void(Props&)> change;
    std::string default_model;
    ConversationNotice expected;
  };
  const std::vector<Case> cases{
      {"usable with a model", [](Props&) {}, "m/x", std::monostate{}},
      {"usable without a model", [](Props&) {}, "",
       ChatModelPolicyNoticeProps{"chat-conversation-availability", false}},
      {"chat off", [](Props& p) { p.chat_enabled = false; }, "m/x", availability(false, false)},
      {"policy failed",
       [](Props& p) {
         p.policy_unavailable = true;
         p.is_admin = true;
       },
       "m/x", availability(true, true)},
      {"settings failed",
       [](Props& p) {
         // A failed settings load makes the availability unknown even though chat_enabled is
         // false. The empty default model does not matter here, because the availability notice
         // comes before the model notice.
         p.chat_enabled = false;
         p.settings_unavailable = true;
       },
       "", availability(true, false)},
      {"chat off while the policy failed",
       [](Props& p) {
         // Here chat is known to be off, so the policy failure does not turn the notice into an
         // unknown one.
         p.chat_enabled = false;
         p.policy_unavailable = true;
       },
       "m/x", availability(false, false)},
  };
  for (const auto& c : cases) {
    auto p = ConversationWorld::base_props();
    c.change(p);
    EXPECT_EQ(conversation_notice(p, c.default_model), c.expected) << c.name;
  }
}

}  // namespace conversation_view_test
}  // namespace tarno::ui::chat
