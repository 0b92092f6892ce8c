/*
 * Starts the local service for each test and drives it through the API client, covering sign-in,
 * what one member sees of another, Passage handoffs, the state file and scripted answers. A test
 * builds its Client from the service's origin, gets a token from sign_in or console_signup, and
 * passes that token to the later calls. Results are checked before they are dereferenced, because
 * a refused call carries an error in place of a value. The tests that use a state file declare
 * their TempFolder before the service, so the service is destroyed first and the folder after it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "client.hpp"
#include "temp_folder.hpp"
#include "test_service/service.hpp"
#include "test_service/state_file.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;
using testing::TempFolder;

// Reads in binary mode so that the text compares byte for byte with what was written. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns a pointer into the list that was passed in, or null when no entry has the id. The
// pointer is good only while that list lives and is not changed, so callers keep the list in a
// variable of their own.
const api::ConversationView* find(const std::vector<api::ConversationView>& list,
                                  const std::string& id) {
  const auto it = std::ranges::find(list, id, &api::ConversationView::id);
  return it == list.end() ? nullptr : &*it;
}

// Needs no state file: the service seeds its demo data at the start. The exact counts below, three
// members and four conversations, are tied to that seed and change with it.
TEST(LocalService, DemoMemberSeesTheDemoOrganisationModelsAndConversation) {
  auto service = started();
  Client client(service->origin());
  EXPECT_FALSE(service->demo_password().empty());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(client(api::validate_session, token), true);

  const auto account = client(api::account, token);
  ASSERT_TRUE(account) << account.error().display_text();
  EXPECT_EQ(account->email, kDemoEmail);
  EXPECT_EQ(account->org_name, "Demo Organisation");
  EXPECT_TRUE(api::is_org_admin(*account));

  const auto orgs = client(api::list_orgs, token);
  ASSERT_TRUE(orgs);
  ASSERT_EQ(orgs->size(), 1u);
  EXPECT_EQ(orgs->front().id, account->org_id);
  const auto members = client(api::list_members, token);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);  // with the two members that use a second factor
  EXPECT_EQ(members->front().user_id, account->user_id);
  EXPECT_TRUE(client(api::get_policy, token));

  const auto models = client(api::list_models, token);
  ASSERT_TRUE(models);
  EXPECT_GE(models->size(), 2u);
  // The default model is one string, while the model list keeps provider and model apart. The
  // check joins them with a slash, so a provider "mistral" with the model "mistral-small-latest"
  // matches the default "mistral/mistral-small-latest".
  const auto settings = client(api::chat_settings, token);
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->default_model);
  EXPECT_TRUE(std::ranges::any_of(*models, [&](const api::ModelView& m) {
    return m.provider + "/" + m.model == *settings->default_model;
  }));
  EXPECT_TRUE(client(api::chat_feature_flags, token));
  EXPECT_TRUE(client(api::chat_list_knowledge, token));
  EXPECT_TRUE(client(api::chat_list_runners, token));

  const auto conversations = client(api::chat_list_conversations, token);
  ASSERT_TRUE(conversations);
  ASSERT_EQ(conversations->size(), 4u);
  const auto messages = client(api::chat_messages, token, conversations->front().id);
  ASSERT_TRUE(messages) << messages.error().display_text();
  EXPECT_FALSE(messages->empty());
}

TEST(LocalService, RefusesCallsWithoutASession) {
  auto service = started();
  Client client(service->origin());
  // An empty token is an ordinary question to the session check, which answers false. The account
  // call below treats the same token as an error.
  EXPECT_EQ(client(api::validate_session, ""), false);
  // A missing token and an unknown one must read the same to the caller, down to the full display
  // text that wraps the service's message.
  for (const auto& token : {std::string(), std::string("tok-unknown")}) {
    const auto account = client(api::account, token);
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().display_text(),
              "error running server function: not signed in (details: None)");
  }
  const auto wrong = client(api::console_login, kDemoEmail, "not the password");
  ASSERT_FALSE(wrong);
  // The email exists and only the password is wrong, yet the message names both, so it does not
  // tell which of the two failed.
  EXPECT_EQ(wrong.error().message, "invalid email or password");
}

TEST(LocalService, ConversationsBelongToTheirMember) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto other = client(api::console_signup, "other@example.com", "pw");
  ASSERT_TRUE(other);

  const auto created =
      client(api::chat_create_conversation, *other, "mistral/mistral-small-latest");
  ASSERT_TRUE(created) << created.error().display_text();
  EXPECT_EQ(created->visibility, "private");
  EXPECT_TRUE(created->writable);
  const auto mine = client(api::chat_list_conversations, *other);
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 1u);
  // Compares the whole view, so the list must give back every compared field just as the create
  // call answered it, not only the id.
  EXPECT_EQ(mine->front(), *created);

  // Another member neither sees nor changes it.
  const auto theirs = client(api::chat_list_conversations, demo);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(find(*theirs, created->id), nullptr);
  const auto renamed = client(api::chat_rename_conversation, demo, created->id, "Mine now");
  ASSERT_FALSE(renamed);
  // For a member who does not own it, the conversation is reported as not found rather than as
  // forbidden.
  EXPECT_EQ(renamed.error().code, 404);

  ASSERT_TRUE(client(api::chat_delete_conversation, *other, created->id));
  EXPECT_TRUE(client(api::chat_list_conversations, *other)->empty());
  // Deleting takes the messages along: the owner's own token no longer reads them.
  EXPECT_FALSE(client(api::chat_messages, *other, created->id));
}

// Walks one handoff from its offer to its cancellation. Nothing here creates a Passage first: the
// id is a literal, and the handoffs are kept under it for the member who asks.
TEST(LocalService, CustodyHandoffsStartOfferedAndCancelOnlyWithTheirOffer) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const std::string passage = "7d0c4b1e-2a3f-4c5d-8e9f-0a1b2c3d4e5f";
  // The steps are given as step-b, step-a, and the answer below has them sorted as step-a, step-b.
  // The last value is the lifetime in milliseconds: 600000 is ten minutes, and it must equal the
  // expiry time less the issue time.
  api::InitiatePassageHandoffInput input{"target-station",     "target-chamber",
                                         {"step-b", "step-a"}, "passage-custody:1",
                                         "owner_request",      600000};

  const auto started_handoff = client(api::chat_initiate_passage_handoff, demo, passage, input);
  ASSERT_TRUE(started_handoff) << started_handoff.error().display_text();
  EXPECT_EQ(started_handoff->status, "offered");
  EXPECT_EQ(started_handoff->from_epoch + 1, started_handoff->to_epoch);
  EXPECT_EQ(started_handoff->allowed_remaining_step_ids,
            (std::vector<std::string>{"step-a", "step-b"}));
  EXPECT_EQ(started_handoff->expires_at_ms - started_handoff->issued_at_ms, 600000);
  ASSERT_EQ(started_handoff->timeline.size(), 1u);
  EXPECT_EQ(started_handoff->timeline[0].event_type, "offered");
  EXPECT_EQ(started_handoff->offer_hash.size(), 64u);

  // The same request again is the same handoff; another one waits for it to end.
  const auto repeated = client(api::chat_initiate_passage_handoff, demo, passage, input);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->id, started_handoff->id);
  // Only the key changes, which makes this a new request. The first handoff is still offered, so
  // the new one meets a conflict.
  input.idempotency_key = "passage-custody:2";
  const auto second = client(api::chat_initiate_passage_handoff, demo, passage, input);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, 409);
  // The first handoff is still open here, yet the answer is 400 and not 409: an unknown reason
  // code is found before the conflict is looked at.
  input.reason_code = "because";
  EXPECT_EQ(client(api::chat_initiate_passage_handoff, demo, passage, input).error().code, 400);

  // A cancellation has to name the hash of the offer it means to end. Any other value is a
  // conflict and leaves the handoff offered, which the next call depends on.
  const auto stale = client(api::chat_cancel_passage_handoff, demo, passage, started_handoff->id,
                            api::CancelPassageHandoffInput{"not-the-offer"});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, 409);
  const auto cancelled =
      client(api::chat_cancel_passage_handoff, demo, passage, started_handoff->id,
             api::CancelPassageHandoffInput{started_handoff->offer_hash});
  ASSERT_TRUE(cancelled) << cancelled.error().display_text();
  EXPECT_EQ(cancelled->status, "cancelled");
  ASSERT_EQ(cancelled->timeline.size(), 2u);
  EXPECT_EQ(cancelled->timeline[1].sequence, 2u);
  // The hash is right this time, but the handoff has already ended, so cancelling twice is a
  // conflict and not a repeat of the first answer.
  EXPECT_EQ(client(api::chat_cancel_passage_handoff, demo, passage, started_handoff->id,
                   api::CancelPassageHandoffInput{started_handoff->offer_hash})
                .error()
                .code,
            409);

  const auto listed = client(api::chat_list_passage_handoffs, demo, passage);
  ASSERT_TRUE(listed);
  // One entry shows two things: a cancelled handoff stays in the list, and the requests refused
  // above left nothing behind.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *cancelled);
  const auto other = client(api::console_signup, "other@example.com", "pw");
  ASSERT_TRUE(other);
  EXPECT_TRUE(client(api::chat_list_passage_handoffs, *other, passage)->empty());
}

TEST(LocalService, MalformedArgumentsAreAnArgumentsError) {
  auto service = started();
  Client client(service->origin());
  // A body without the members the call reads.
  const auto probe =
      api::endpoint<api::ConversationView>("/api/chat/conversations/create", api::text("token"));
  // The probe goes to the real path for creating a conversation but sends only the token, so the
  // service reaches the missing model while it reads the arguments. The error must name that field
  // and be of the Args kind.
  const auto result = client(probe, "t");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, api::ServiceCallErrorKind::Args);
  EXPECT_NE(result.error().message.find("missing field `model`"), std::string::npos)
      << result.error().message;
}

TEST(LocalService, RestartWithTheStateFileFindsWhatWasCreated) {
  TempFolder folder;
  // The subfolder "state" does not exist yet in the new temporary folder, so the service has to
  // create it before it can save.
  const auto file = folder.path() / "state" / "local-service.json";
  std::string token;
  std::string id;
  std::string password;
  {
    // The inner scope destroys the first service before the second one opens the same file. What
    // the later checks need is copied out to the strings declared above.
    auto service = started({.state_file = file});
    password = service->demo_password();
    Client client(service->origin());
    auto signed_up = client(api::console_signup, "keeper@example.com", "secret");
    ASSERT_TRUE(signed_up);
    token = *signed_up;
    const auto created =
        client(api::chat_create_conversation, token, "mistral/mistral-large-latest");
    ASSERT_TRUE(created);
    id = created->id;
    // The quotation marks in the title have to be escaped in the JSON file and come back unchanged
    // after the restart.
    ASSERT_TRUE(client(api::chat_rename_conversation, token, id, "Kept \"across\" restarts"));
  }
  auto service = started({.state_file = file});
  EXPECT_EQ(service->demo_password(), password);
  Client client(service->origin());
  // Signing in after the restart gives the very token handed out before it, so the session is part
  // of what the file keeps.
  EXPECT_EQ(sign_in(client, "keeper@example.com", "secret"), token);
  const auto list = client(api::chat_list_conversations, token);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, id);
  EXPECT_EQ(list->front().title, "Kept \"across\" restarts");
  EXPECT_EQ(list->front().model, "mistral/mistral-large-latest");
  // The demo data is not seeded a second time.
  const auto demo = sign_in(client, kDemoEmail, password);
  EXPECT_EQ(client(api::chat_list_conversations, demo)->size(), 4u);
}

TEST(LocalService, StateFileIsPrivateAndReplacedWhole) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  auto service = started({.state_file = file});
  Client client(service->origin());
  const auto token = client(api::console_signup, "writer@example.com", "pw");
  ASSERT_TRUE(token);
  // Each of these changes has to be saved before it is answered, so the file is replaced several
  // times before the folder is listed.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client(api::chat_create_conversation, *token, "m"));

  // Only the file itself is left: every temporary file was renamed over it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and write
  // and gives group and others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto stored = load_state(file);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(*stored);
  EXPECT_EQ((*stored)->conversations.size(), 9u);  // the four demo conversations and five more
}

TEST(LocalService, AStateFileThatDoesNotReadStopsTheStartAndIsKept) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  // Three ways not to read: JSON that breaks off, valid JSON that is an array and not an object,
  // and no text at all. The last shows that an empty file is not taken for a missing one, which
  // would start a new state.
  for (const std::string text : {"{\"organisations\": [", "[]", ""}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the service opens the file.
    std::ofstream(file, std::ios::binary) << text;
    const auto service = Service::start(Options{.state_file = file});
    ASSERT_FALSE(service) << "started from " << text;
    EXPECT_NE(service.error().find(file.string()), std::string::npos) << service.error();
    EXPECT_EQ(file_text(file), text);
  }
}

TEST(LocalService, AChangeThatCannotBeSavedFailsAndLeavesNoTrace) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  auto service = started({.state_file = file});
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  // A folder in the file's place: nothing can be renamed over it.
  std::filesystem::remove(file);
  // The folder inside makes the one named state.json non-empty, so a rename of a file onto it
  // fails. The state file has to be removed first, since a directory cannot be created where a
  // file is.
  std::filesystem::create_directories(file / "occupied");

  const auto created = client(api::chat_create_conversation, token, "m");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, 500);
  EXPECT_NE(created.error().message.find("could not save"), std::string::npos);
  // The failed change must be gone from memory as well: a fifth conversation here would be one
  // that a restart loses.
  EXPECT_EQ(client(api::chat_list_conversations, token)->size(), 4u);  // the demo ones only
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});  // no temporary file is left
}

}  // namespace
}  // namespace tarno::test_service

namespace tarno::test_service {
namespace {

TEST(LocalService, SecondFactorMembersGetTheirOutcomeAndNoToken) {
  auto service = Service::start();
  ASSERT_TRUE(service);
  testing::Client client((*service)->origin());
  const auto password = (*service)->demo_password();
  const auto mfa = client(api::console_login, std::string(kDemoMfaEmail), password);
  ASSERT_TRUE(mfa);
  EXPECT_TRUE(std::holds_alternative<api::LoginMfa>(mfa->value));
  const auto enroll = client(api::console_login, std::string(kDemoEnrollEmail), password);
  ASSERT_TRUE(enroll);
  EXPECT_TRUE(std::holds_alternative<api::LoginEnroll>(enroll->value));
  // The password is checked before the second factor: a wrong one fails the call, and the caller
  // never learns that this member uses one.
  const auto wrong = client(api::console_login, std::string(kDemoMfaEmail), std::string("x"));
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace tarno::test_service

namespace tarno::test_service {
namespace {

// A failure scripted behind the service's own answer reaches the second call to the path.
TEST(LocalService, AScriptedFailureCanWaitBehindTheServicesOwnAnswer) {
  auto service = started();
  Client client(service->origin());
  const auto token = sign_in(client, kDemoEmail, service->demo_password());
  Answer own;
  // This entry makes the service give its own answer and still takes up one place in the script
  // for the path. Entries are used in order: the first call gets the real account, the second the
  // 503, and the third finds the script used up and gets the real account again.
  own.own = true;
  service->script("/api/admin/account/get", own);
  service->script("/api/admin/account/get",
                  {.status = 503, .body = R"({"message":"unavailable","code":503})"});
  const auto first = client(api::account, token);
  ASSERT_TRUE(first) << first.error().display_text();
  EXPECT_EQ(first->email, kDemoEmail);
  const auto second = client(api::account, token);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "unavailable");
  EXPECT_TRUE(client(api::account, token));
}

}  // namespace
}  // namespace tarno::test_service
