// The open conversation's actions: the menu, rename, make private, clear and
// delete, the two-click arming and its 3-second expiry, and a failure of any
// call said in the notice line.

#include "ui/chat/shell/conversation_actions.hpp"

#include <gtest/gtest.h>

#include "conversation_fakes.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/shell/conversation_copy.hpp"

namespace tarno::ui::chat {
namespace conversation_actions_test {

using namespace tarno::reactive;
using namespace tarno::ui::testing;
using std::chrono::milliseconds;

// Each test acts through the page and then decides how the pending call ends. The state between a
// click and its answer can therefore be checked as well as the outcome. The log shows what was
// sent, and notice(), transcript() and the router's path show what the page made of the answer.
class ConversationActionsTest : public ::testing::Test {
 protected:
  // The page's first loads are answered before a test begins: passages, then the link, then two
  // messages. The log is cleared last, so a test can compare the whole log with what its own
  // clicks sent.
  void SetUp() override {
    app.mount(component(conversation_host, WorldProps{&w}));
    w.service.passages.answer(std::vector<api::PassageView>{});
    app.settle();
    w.link.open();
    w.service.messages.answer(
        std::vector{message("user", "Keep this"), message("assistant", "Kept.")});
    app.settle();
    w.service.log.clear();
  }
  const DomNode* actions_button() { return app.by_id("chat-conversation-actions"); }
  // Null while the menu is closed, which the tests use as the check for closed.
  const DomNode* menu() { return app.by_id("chat-conversation-menu"); }
  // Labels in page order, so index 2 is the clear item and index 3 the delete item. It searches
  // inside menu(), so the menu must be open.
  std::vector<std::string> item_labels() {
    std::vector<std::string> out;
    for (const auto* item : Within(menu()).all_by_role("menuitem"))
      out.push_back(item->text_content());
    return out;
  }
  // The button toggles, so a click on an open menu would close it and disarm its items. The check
  // lets choose() run twice in a row on an armed item.
  void open_menu() {
    if (!menu()) app.click(actions_button());
  }
  // Finds the item by the text it shows now. A confirming click must therefore name the armed
  // text, such as "Clear all messages?", and fails to find it if the arming has ended.
  void choose(std::string_view label) {
    open_menu();
    app.click(Within(menu()).by_text(label));
  }
  // Ends the pending rename, visibility, cleanup or delete call, then settles so the page has
  // reacted before the next check. An empty {} is success and std::unexpected is failure.
  void answer(Nothing result) {
    w.service.changes.answer(std::move(result));
    app.settle();
  }
  // Null when no element has the class, so it also serves to check that something is gone.
  const DomNode* first(std::string_view cls) {
    auto all = find_all_by_class(app.dom().body(), cls);
    return all.empty() ? nullptr : all.front();
  }
  // Joins class and text so that one comparison covers both tone and wording, as in "chat-notice
  // ok | Message content cleared.".
  std::string notice() {
    const auto* node = first("chat-notice");
    return node ? node->attr("class").value_or("") + " | " + node->text_content()
                : std::string("(none)");
  }
  // Reads through the lookup at once, so the conversation must still be mounted.
  std::string transcript() { return app.by_id("chat-transcript")->text_content(); }

  // Declared before app because members are destroyed in reverse order: the mounted host keeps a
  // pointer to this world, so app has to go first.
  ConversationWorld w;
  TestApp app;
};

TEST_F(ConversationActionsTest, TheMenuOpensWithItsItemsAndItsKeyScriptAndClosesFromTheScrim) {
  EXPECT_EQ(actions_button()->attr("aria-expanded"), "false");
  EXPECT_EQ(menu(), nullptr);
  app.click(actions_button());
  EXPECT_EQ(actions_button()->attr("aria-expanded"), "true");
  ASSERT_NE(menu(), nullptr);
  EXPECT_EQ(item_labels(), (std::vector<std::string>{"Rename", "Make private", "Clear messages",
                                                     "Delete conversation"}));
  for (const auto* item : Within(menu()).all_by_role("menuitem"))
    EXPECT_FALSE(item->has_attr("disabled"));
  EXPECT_NE(app.dom().find_script("tarnoKeys"), nullptr);

  // Counted before the click, so the last script is known to come from closing the menu and not
  // from opening it.
  const auto scripts = app.dom().scripts().size();
  app.click(first("chat-action-menu-scrim"));
  EXPECT_EQ(menu(), nullptr);
  ASSERT_GT(app.dom().scripts().size(), scripts);
  EXPECT_EQ(app.dom().scripts().back().script, kFocusActionsScript);
}

TEST_F(ConversationActionsTest, RenameSendsTheTrimmedTitleAndShowsItInHeaderAndList) {
  choose("Rename");
  EXPECT_EQ(menu(), nullptr);
  const auto* field = first("chat-title-input");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value(), "Budget review");
  EXPECT_EQ(field->attr("maxlength"), "128");
  app.type(field, "   ");
  app.click(app.by_text("Save"));
  EXPECT_TRUE(w.service.log.empty());  // blanks only: nothing sent, the field stays
  ASSERT_NE(first("chat-title-input"), nullptr);

  // The log puts the title in brackets, so a blank left at either end would show. This round
  // submits with Enter, the blank one with Save.
  app.type(first("chat-title-input"), "  Q4 budget  ");
  app.keydown(first("chat-title-input"), "Enter");
  EXPECT_EQ(w.service.log, std::vector<std::string>{"rename c1 [Q4 budget]"});
  // Until this answer the field stays open. Success closes it and reports the title through
  // ChatListSync, whose callback changes the list that the header is then drawn from.
  answer({});
  EXPECT_EQ(first("chat-title-input"), nullptr);
  EXPECT_EQ(first("chat-topbar-h")->text_content(), "Q4 budget");
  EXPECT_EQ(w.synced, (std::vector<std::pair<std::string, std::string>>{{"c1", "Q4 budget"}}));
  EXPECT_EQ(w.list.peek()[0].title, "Q4 budget");
}

TEST_F(ConversationActionsTest, ARenamedConversationThatTheListLacksKeepsItsNewTitle) {
  // With an empty list the host passes no conversation record, and the header falls back to "New
  // chat".
  w.list.set({});
  app.settle();
  EXPECT_EQ(first("chat-topbar-h")->text_content(), "New chat");
  choose("Rename");
  app.type(first("chat-title-input"), "Fresh start");
  app.click(app.by_text("Save"));
  answer({});
  // The callback finds no entry to rename, so the list cannot supply this title. The component has
  // to keep it itself.
  EXPECT_EQ(first("chat-topbar-h")->text_content(), "Fresh start");
  EXPECT_EQ(w.synced, (std::vector<std::pair<std::string, std::string>>{{"c1", "Fresh start"}}));
}

TEST_F(ConversationActionsTest, AFailedRenameIsSaidAndKeepsTheFieldWithTheTypedText) {
  choose("Rename");
  app.type(first("chat-title-input"), "Q4 budget");
  app.click(app.by_text("Save"));
  answer(std::unexpected(failure("title taken")));
  EXPECT_EQ(notice(), "chat-notice err | Could not rename the conversation. title taken");
  ASSERT_NE(first("chat-title-input"), nullptr);
  EXPECT_EQ(first("chat-title-input")->value(), "Q4 budget");
  // The list is told of a title only after the service accepts it.
  EXPECT_TRUE(w.synced.empty());

  // The kept text is sent again without retyping.
  app.click(app.by_text("Save"));
  answer({});
  EXPECT_EQ(notice(), "(none)");  // the retry's success ends the stale failure
}

TEST_F(ConversationActionsTest, EscapeClosesTheRenameFieldAndTheRecordsTitleComesBack) {
  choose("Rename");
  app.type(first("chat-title-input"), "half typed");
  app.keydown(first("chat-title-input"), "Escape");
  EXPECT_EQ(first("chat-title-input"), nullptr);
  EXPECT_TRUE(w.service.log.empty());
  // Reopening fills the field from the record again, so the dropped draft must not survive the
  // Escape.
  choose("Rename");
  EXPECT_EQ(first("chat-title-input")->value(), "Budget review");
}

TEST_F(ConversationActionsTest, MakePrivateSendsOnceAndIsSkippedWhenAlreadyPrivate) {
  choose("Make private");
  EXPECT_EQ(menu(), nullptr);
  EXPECT_EQ(w.service.log, std::vector<std::string>{"visibility c1 private"});
  answer({});
  // The host's record does not change after the first success, so the component must remember it.
  // The menu still closes, but the log stays at one entry.
  choose("Make private");
  EXPECT_EQ(menu(), nullptr);
  EXPECT_EQ(w.service.log.size(), 1u);
}

TEST_F(ConversationActionsTest, AFailedMakePrivateIsSaidAndMayBeTriedAgain) {
  choose("Make private");
  answer(std::unexpected(failure("not the owner")));
  EXPECT_EQ(notice(), "chat-notice err | Could not make the conversation private. not the owner");
  // Only a success counts as private. After a failure the same click sends a second call.
  choose("Make private");
  EXPECT_EQ(w.service.log.size(), 2u);
}

TEST_F(ConversationActionsTest, ClearArmsForThreeSecondsThenConfirmsAndEmptiesTheTranscript) {
  choose("Clear messages");
  EXPECT_EQ(item_labels()[2], "Clear all messages?");  // armed, menu still open
  // 2900 ms is just inside the 3000 ms arming, and the further 200 ms make 3100, just past it. The
  // expiry sends nothing.
  app.advance(milliseconds(2900));
  EXPECT_EQ(item_labels()[2], "Clear all messages?");
  app.advance(milliseconds(200));
  EXPECT_EQ(item_labels()[2], "Clear messages");
  EXPECT_TRUE(w.service.log.empty());

  choose("Clear messages");
  choose("Clear all messages?");
  EXPECT_EQ(menu(), nullptr);
  EXPECT_EQ(w.service.log, std::vector<std::string>{"cleanup c1"});
  // The messages stay until the service confirms, so a failed clear loses nothing on screen.
  EXPECT_NE(transcript().find("Keep this"), std::string::npos);
  answer({});
  EXPECT_EQ(transcript().find("Keep this"), std::string::npos);
  EXPECT_EQ(notice(), "chat-notice ok | Message content cleared.");

  choose("Delete conversation");  // arming Delete keeps the notice
  EXPECT_EQ(notice(), "chat-notice ok | Message content cleared.");
  choose("Clear messages");  // arming Clear removes it
  EXPECT_EQ(notice(), "(none)");
}

TEST_F(ConversationActionsTest, AFailedClearSaysWhyAndKeepsTheTranscript) {
  struct Case {
    std::string error;
    std::string shown;
  };
  // The second case has an empty error text: the notice then ends at its full stop, with no
  // trailing blank. Each round arms afresh, because the confirming click has closed the menu.
  for (const auto& c :
       {Case{"store locked", "chat-notice err | Could not clear messages. store locked"},
        Case{"", "chat-notice err | Could not clear messages."}}) {
    choose("Clear messages");
    choose("Clear all messages?");
    answer(std::unexpected(failure(c.error)));
    EXPECT_EQ(notice(), c.shown);
    EXPECT_NE(transcript().find("Keep this"), std::string::npos);
  }
}

TEST_F(ConversationActionsTest, AtMostOneItemIsArmedAndClosingTheMenuDisarmsBoth) {
  choose("Clear messages");
  // Arming the second item returns the first to its plain label, so a single click can confirm
  // only the item chosen last.
  choose("Delete conversation");
  EXPECT_EQ(item_labels(), (std::vector<std::string>{"Rename", "Make private", "Clear messages",
                                                     "Delete this conversation?"}));
  app.click(actions_button());  // closes
  app.click(actions_button());  // opens again
  EXPECT_EQ(item_labels(), (std::vector<std::string>{"Rename", "Make private", "Clear messages",
                                                     "Delete conversation"}));
  EXPECT_TRUE(w.service.log.empty());
}

TEST_F(ConversationActionsTest, ARearmingMayLastLessThanThreeSeconds) {
  choose("Delete conversation");
  // The first arming ends at 3000 ms. The second starts at 2000 and would last until 5000 by
  // itself, but at 3500 it is already over, after about 1000 ms. Closing the menu disarms the item
  // without stopping its timer.
  app.advance(milliseconds(2000));
  app.click(actions_button());
  choose("Delete conversation");
  app.advance(milliseconds(1500));  // the first arming's timer ends this one too
  EXPECT_EQ(item_labels()[3], "Delete conversation");
}

TEST_F(ConversationActionsTest, AConfirmedDeleteLeavesForTheIndexPage) {
  choose("Delete conversation");
  EXPECT_TRUE(w.service.log.empty());
  choose("Delete this conversation?");
  EXPECT_EQ(w.service.log, std::vector<std::string>{"delete c1"});
  // The page leaves only on the service's success, so the path is unchanged while the call is
  // pending.
  EXPECT_EQ(w.router.path().peek(), "/chat/app/conversations/c1");
  answer({});
  EXPECT_EQ(w.router.path().peek(), "/chat/app");
  EXPECT_TRUE(w.synced.empty());
}

TEST_F(ConversationActionsTest, AFailedDeleteIsSaidAndStays) {
  choose("Delete conversation");
  choose("Delete this conversation?");
  answer(std::unexpected(failure("conversation is locked")));
  EXPECT_EQ(w.router.path().peek(), "/chat/app/conversations/c1");
  EXPECT_EQ(notice(),
            "chat-notice err | Could not delete the conversation. conversation is locked");
}

TEST_F(ConversationActionsTest, ALeftPageIgnoresALateAnswer) {
  choose("Delete conversation");
  choose("Delete this conversation?");
  // Mounting another page leaves the router alone, so the path still names c1 and a navigation by
  // the late success would show in the last check.
  app.mount(h("p").child("elsewhere"));
  answer({});
  EXPECT_EQ(w.router.path().peek(), "/chat/app/conversations/c1");
}

TEST(ConversationCopy, EveryLanguageHasEveryText) {
  using conversation_copy::ConversationCopy;
  // Pointers to members let one loop read every text of every language.
  constexpr std::string_view ConversationCopy::*fields[] = {
      &ConversationCopy::loading_messages,
      &ConversationCopy::failed_to_load,
      &ConversationCopy::station_available,
      &ConversationCopy::station_unavailable,
      &ConversationCopy::contract,
      &ConversationCopy::passage_details,
      &ConversationCopy::more_actions,
      &ConversationCopy::rename,
      &ConversationCopy::make_private,
      &ConversationCopy::clear_messages,
      &ConversationCopy::clear_confirm,
      &ConversationCopy::delete_conversation,
      &ConversationCopy::delete_confirm,
      &ConversationCopy::title_placeholder,
      &ConversationCopy::save,
      &ConversationCopy::cleared,
      &ConversationCopy::clear_failed,
      &ConversationCopy::rename_failed,
      &ConversationCopy::private_failed,
      &ConversationCopy::delete_failed,
  };
  // Ties the list above to the struct: 20 entries match a struct of 20 string_views. A text added
  // to the struct but not listed here stops the build instead of going unchecked.
  static_assert(sizeof(ConversationCopy) ==
                sizeof(fields) / sizeof(fields[0]) * sizeof(std::string_view));
  for (const auto lang : i18n::all_langs)
    for (const auto field : fields)
      EXPECT_FALSE((i18n::copy_for(lang, conversation_copy::TABLE).*field).empty())
          << i18n::lang_code(lang);
}

}  // namespace conversation_actions_test
}  // namespace tarno::ui::chat
