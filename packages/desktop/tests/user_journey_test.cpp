// The whole user journey against the local service: the demo member signs in, a chat reply
// streams over the chat socket, this computer becomes a Station with one Chamber through its
// Station page, the service sends it an "fs.read" of a file in that Chamber, the Station's
// signed result arrives and verifies with the file's content, and the Activity page shows the
// Passage sealed. The Station's credentials need a store, so this runs only inside
// scripts/with-secret-service.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/station_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "json/write.hpp"
#include "local_service.hpp"
#include "reactive/reactive.hpp"
#include "reactive/router.hpp"
#include "reactive/test_app.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/supervisor/owner_reviews.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station_page/station_dom.hpp"
#include "test_service/state.hpp"
#include "ui/chat/activity/activity_page.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"
#include "ui/shell_data.hpp"

namespace tarno::desktop {
namespace user_journey_test {

namespace fs = std::filesystem;
using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;
using testing::local_service;

constexpr auto kPatience = std::chrono::seconds(30);

// Settles the app until `done` holds, for answers that arrive on threads of their own.
template <class F>
bool settle_until(TestApp& app, F done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    app.settle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

template <class T, class Start>
api::CallResult<T> answer_of(Start start) {
  std::promise<api::CallResult<T>> promise;
  start([&promise](api::CallResult<T> answer) { promise.set_value(std::move(answer)); });
  return promise.get_future().get();
}

struct ThisStation {
  std::string station_id;
  std::string chamber_id;
};

struct StationPageProps {
  std::string token;
  shell::StationBridgeServices* bridge;
  fs::path folder;
  bool operator==(const StationPageProps&) const = default;
};

// This computer's Station page, signed in, with the live supervisor's operations; the folder
// picker answers with `folder`, the local checks with nothing to enable.
Node station_page_host(Scope& cx, const StationPageProps& p) {
  ui::i18n::provide_console_lang(cx);
  provide_context(cx, *p.bridge);
  auto& console = provide_context(cx, ui::console::ConsoleSession());
  if (cx.first_render()) console.sign_in(p.token);
  auto services = station_page::StationPageServices::live();
  services.rollout = [](const api::Session&) {
    return ready_future(station_page::RolloutResult(station::AdvancedRollout{}));
  };
  services.members = [](const api::Session&) {
    return ready_future(station_page::MembersResult(std::vector<api::MemberView>{}));
  };
  services.capability_health = [](std::vector<std::string>) {
    const chat_runner::providers::LocalCapabilityStatus off{"not checked", false, 1};
    return ready_future(station_page::CapabilityHealthResult(
        chat_runner::providers::LocalCapabilityHealth{off, off, off}));
  };
  services.local_model_health = [](std::optional<station::LocalModelConfig>) {
    return ready_future(station_page::ModelHealthResult(std::nullopt));
  };
  services.pick_folder = [folder = p.folder](std::string, auto done) { done(folder); };
  provide_context(cx, services);
  return component(station_page::StationPage);
}

// Makes this computer a Station with one Chamber over `folder` as its owner does: the Station
// page's wizard, then "Make Station Available", until the active Station's panel shows.
std::expected<ThisStation, std::string> make_this_computer_a_station(
    station::StationSupervisor& supervisor, const api::Session& session, const fs::path& folder) {
  using station_page::testing::field;
  using station_page::testing::option_input;
  shell::StationBridgeServices bridge;
  bridge.supervisor = [supervisor] { return supervisor; };
  TestApp page(component(station_page_host,
                         StationPageProps{std::string(session.token().view()), &bridge, folder}));
  const auto next = [&] { page.click(page.by_role("button", "Continue")); };
  page.type(field(page.dom().body(), "Station name"), "Studio");
  next();
  page.type(field(page.dom().body(), "Chamber name"), folder.filename().string());
  page.click(page.by_role("button", "Choose Folder"));
  next();
  page.change(option_input(page.dom().body(), "Read files"), "Read files", true);
  next();
  next();  // Data handling: saves the Chamber
  next();  // Sharing
  next();  // Availability
  page.click(page.by_role("button", "Make Station Available"));
  const bool active = settle_until(page, [&] {
    return !find_all_by_class(page.dom().body(), "station-active-grid").empty() &&
           supervisor.lifecycle().try_lock().has_value() &&
           page.by_role("button", "Starting…") == nullptr;
  });
  if (!active) return std::unexpected("the Station never became active:\n" + page.html());
  const auto config = station::load_config(*station::config_dir());
  if (!config || !config->runner_id || config->chambers.size() != 1)
    return std::unexpected("no Station with one Chamber was stored");
  return ThisStation{*config->runner_id, config->chambers[0].id.to_string()};
}

struct ChatState {
  TurnsSignal turns{TurnList{}};
  Signal<bool> online{false};
  Signal<bool> streaming{false};
  Signal<std::string> title{std::string()};
  ChatSender sender;
};

struct ChatProps {
  ChatState* state;
  std::string conversation_id;
  ChatLinkServices services;
  bool operator==(const ChatProps& o) const { return state == o.state; }
};

Node chat_host(Scope& cx, const ChatProps& p) {
  provide_context(cx, p.services);
  return ChatRealtimeBridge({p.conversation_id,
                             p.state->turns,
                             p.state->online,
                             p.state->streaming,
                             p.state->title,
                             {},
                             component(
                                 +[](Scope& cx2, const ChatProps& q) {
                                   if (auto* sender = use_context<ChatSender>(cx2))
                                     q.state->sender = *sender;
                                   return fragment({});
                                 },
                                 p)});
}

struct ActivityProps {
  const api::Session* session;
  ui::ShellData* shell;
  Router* router;
  bool operator==(const ActivityProps&) const = default;
};

Node activity_host(Scope& cx, const ActivityProps& p) {
  provide_context(cx, *p.session);
  provide_context(cx, *p.shell);
  provide_context(cx, *p.router);
  return suspense(h("p").child("suspended"), ui::chat::ActivityWorkbenchPage());
}

class UserJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    local_service().serve_stations(true);
    serving_ = true;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    std::string pattern = (fs::temp_directory_path() / "tarno-journey-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    auto reviews = station::refusing_owner_reviews();
    supervisor_.emplace(std::make_shared<station::ProductionStationRuntime>(reviews->approvals()),
                        reviews, false, station::SupervisorHooks::production());
  }

  void TearDown() override {
    if (supervisor_) {
      EXPECT_TRUE(supervisor_->shutdown_and_join());
    }
    if (serving_) local_service().serve_stations(false);
    if (home_.empty()) return;
    if (auto config = station::load_config(*station::config_dir()); config && config->runner_id)
      (void)station::delete_native_token(*config->runner_id);
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  bool serving_ = false;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  fs::path home_;
  std::optional<station::StationSupervisor> supervisor_;
};

TEST_F(UserJourney, SignInChatBecomeAStationAndSeeTheSealedReadOnTheActivityPage) {
  auto& service = local_service();

  // Sign in as the demo member.
  api::Session session;
  const auto login = answer_of<api::LoginOutcome>([&](auto done) {
    api::console_login(std::string(test_service::kDemoEmail), service.demo_password(),
                       std::move(done));
  });
  ASSERT_TRUE(login) << login.error().display_text();
  ASSERT_TRUE(std::holds_alternative<api::LoginToken>(login->value));
  ASSERT_TRUE(session.sign_in(api::SecretText(std::get<api::LoginToken>(login->value).token)));
  const auto account =
      answer_of<api::AccountView>([&](auto done) { session.account(std::move(done)); });
  ASSERT_TRUE(account) << account.error().display_text();

  // A chat reply streams in over the chat socket, word by word.
  const auto conversations = answer_of<std::vector<api::ConversationView>>(
      [&](auto done) { session.chat_list_conversations(std::move(done)); });
  ASSERT_TRUE(conversations && !conversations->empty());
  service.sockets().set_chat_token_delay(std::chrono::milliseconds(40));
  ChatState chat;
  ChatLinkServices services = ChatLinkServices::live();
  services.token = [&session] { return session.token(); };
  TestApp chat_app(component(chat_host, ChatProps{&chat, conversations->front().id, services}));
  const std::string message = "hello from the whole journey";
  auto cell = append_turn(chat.turns, ChatTurn::user(message));
  chat.streaming.set(true);
  chat.sender.send(UserMessage{message, std::nullopt, "quick"}, cell);
  std::vector<std::string> seen;
  ASSERT_TRUE(settle_until(chat_app, [&] {
    const auto turns = turn_values(chat.turns);
    if (turns.size() == 2 && (seen.empty() || seen.back() != turns[1].text))
      seen.push_back(turns[1].text);
    return !chat.streaming.peek();
  })) << "the reply never completed";
  service.sockets().set_chat_token_delay(std::chrono::milliseconds(0));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), message);
  EXPECT_GT(seen.size(), 2u) << "the reply arrived whole instead of streaming";
  EXPECT_FALSE(turn_values(chat.turns).back().error);

  // This computer becomes a Station with one Chamber holding a file.
  const auto folder = home_ / "Notes";
  fs::create_directories(folder);
  std::ofstream(folder / "plan.txt") << "Ship the journey.\n";
  const auto station = make_this_computer_a_station(*supervisor_, session, folder);
  ASSERT_TRUE(station) << station.error();

  // The service reads the file through the Station; the signed result verifies.
  const auto read = service.read_on_station({station->station_id, station->chamber_id, "plan.txt"});
  ASSERT_TRUE(read) << read.error();
  const auto body = nlohmann::json::parse(json::to_text(read->result.result).value());
  EXPECT_EQ(body["outcome"]["status"], "completed");
  EXPECT_EQ(body["output"]["content"], "Ship the journey.\n");
  EXPECT_EQ(body["station_id"], station->station_id);

  // The Activity page shows the Passage among the seals.
  ui::ShellData shell;
  shell.account.set(ui::Loaded<api::AccountView>(std::in_place, *account));
  Router router{{"/chat/app/*rest"}, "/chat/app/activity"};
  TestApp activity(component(activity_host, ActivityProps{&session, &shell, &router}));
  const auto href = "/chat/app/passages/" + read->passage_id;
  const DomNode* sealed_section = nullptr;
  ASSERT_TRUE(settle_until(activity, [&] {
    for (const auto* s : find_all_by_class(activity.dom().body(), "workbench-activity-section")) {
      for (const auto* a : find_all_by_tag(*s, "a")) {
        if (a->attr("href") == href) sealed_section = s;
      }
    }
    return sealed_section != nullptr;
  })) << activity.html();
  EXPECT_EQ(find_all_by_tag(*sealed_section, "h2").at(0)->text_content(), "Seal");
}

}  // namespace user_journey_test
}  // namespace tarno::desktop
