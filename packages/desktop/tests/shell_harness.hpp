#pragma once

// The signed-in layout in the in-memory document, as the root mounts it but with the router, the
// Station supervisor (the station package's fixture: a scripted runtime and service), the
// web-console handover and, when a test gives one, the chat shell's service in the test's hands.
// HOME is a folder of the test's own, holding the session token.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/token_storage.hpp"
#include "chat_shell_fakes.hpp"
#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/shell/authed_chat.hpp"
#include "desktop/shell/console_handover.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "json/value.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station/config/config_file.hpp"
#include "supervisor_fixture.hpp"
#include "ui/chat/gates/gate_calls.hpp"
#include "ui/chat/passage_page/passage_page_calls.hpp"
#include "ui/chat/shell/conversation_calls.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/stations/station_calls.hpp"
#include "ui/i18n/lang.hpp"
#include "ui/session_calls.hpp"

namespace tarno::desktop::shell::testing {

using namespace tarno::reactive;

inline ui::SessionCalls signed_in_service() {
  api::AccountView account;
  account.email = "ada@example.eu";
  account.full_name = "Ada Lovelace";
  api::ChatSettingsView settings;
  settings.enabled = true;
  return ui::SessionCalls{
      .chat_settings =
          [settings] { return ready_future(api::CallResult<api::ChatSettingsView>(settings)); },
      .chat_feature_flags =
          [] {
            return ready_future(api::CallResult<std::vector<api::FeatureFlagView>>(
                std::vector<api::FeatureFlagView>{{"passages", true, {}},
                                                  {"durable_gates", true, {}},
                                                  {"stations_ui", true, {}},
                                                  {"private_skills", true, {}},
                                                  {"organization_skills", true, {}}}));
          },
      .chat_assigned_gates =
          [](std::uint64_t) {
            return ready_future(
                api::CallResult<std::vector<api::GateView>>(std::vector<api::GateView>{}));
          },
      .sign_out = [] {},
      .account = [account] { return ready_future(api::CallResult<api::AccountView>(account)); },
      .list_orgs =
          [] {
            return ready_future(
                api::CallResult<std::vector<api::OrgView>>(std::vector<api::OrgView>{}));
          },
  };
}

// The Station page's checks answer at once, so no probe of this computer runs.
inline station_page::StationPageServices quiet_station_page() {
  station_page::StationPageServices services;
  services.local_config = [] { return station::local_config(); };
  services.rollout = [](const api::Session&) {
    return ready_future(station_page::RolloutResult(station::AdvancedRollout{}));
  };
  services.members = [](const api::Session&) {
    return ready_future(station_page::MembersResult(std::vector<api::MemberView>{}));
  };
  services.capability_health = [](std::vector<std::string>) {
    return ready_future(station_page::CapabilityHealthResult(std::unexpected(std::string("off"))));
  };
  services.local_model_health = [](std::optional<station::LocalModelConfig>) {
    return ready_future(station_page::ModelHealthResult(std::nullopt));
  };
  services.pick_folder = [](std::string, auto done) { done(std::nullopt); };
  return services;
}

struct Shell {
  Router router{{"/*path"}, "/"};
  StationBridgeServices services;
  station_page::StationPageServices page_services = quiet_station_page();
  std::vector<std::string> handed_over;  // paths given to the web console
  std::vector<std::string> asked;        // "{what} {id}": the ids the routed pages asked for
  std::optional<desktop_intent::DesktopIntentContext> intents;
  // When set, the chat shell's loaders and conversation creation answer from it; else they fail
  // at once, with no service configured.
  ui::testing::FakeShellService* chat = nullptr;
};

struct ShellProps {
  Shell* shell;
  bool operator==(const ShellProps&) const = default;
};

inline constexpr const char* kGatePassage = "0b7a5c1e-8f2d-4c3b-9a6e-1d2f3a4b5c6d";

// The pages' service calls as a signed-out session makes them (no service answers here), noting
// which Station, Skill or conversation a page asked for.
inline void provide_page_calls(Scope& cx, Shell* shell) {
  const api::Session session;
  const auto noted = [shell](std::string what, auto inner) {
    return [shell, what, inner](std::string id) {
      shell->asked.push_back(what + " " + id);
      return inner(std::move(id));
    };
  };
  auto stations = ui::chat::station_calls(session);
  stations.get_station = noted("station", stations.get_station);
  auto skills = ui::chat::skill_calls(session);
  skills.get_skill = noted("skill", skills.get_skill);
  // An empty catalogue loads, so a Skill's page goes on to ask for its Skill.
  skills.list_skills = [] {
    return ready_future(
        api::CallResult<std::vector<api::SkillView>>(std::vector<api::SkillView>{}));
  };
  skills.feature_flags = signed_in_service().chat_feature_flags;
  skills.account = signed_in_service().account;
  auto conversations = ui::chat::conversation_calls(session);
  conversations.messages = noted("conversation", conversations.messages);
  // Every Gate is pending and bound to kGatePassage with an action hash of "a"s.
  ui::chat::GateCalls gates = ui::chat::gate_calls(session);
  gates.get_gate = noted("gate", [](std::string id) {
    api::GateView view;
    view.gate = json::Value(nlohmann::json{
        {"id", id},
        {"status", "pending"},
        {"binding", {{"passage_id", kGatePassage}, {"action_hash", std::string(64, 'a')}}}});
    return ready_future(api::CallResult<api::GateView>(std::move(view)));
  });
  // Every Passage is running, with nothing recorded yet.
  auto passages = ui::chat::passage_page_calls(session);
  passages.feature_flags = signed_in_service().chat_feature_flags;
  passages.account = signed_in_service().account;
  passages.get_passage = noted("passage", [](std::string id) {
    api::PassageView view;
    view.id = std::move(id);
    view.state = "running";
    return ready_future(api::CallResult<api::PassageView>(std::move(view)));
  });
  const auto none = []<class T>(T) {
    return
        [](auto&&...) { return ready_future(api::CallResult<std::vector<T>>(std::vector<T>{})); };
  };
  passages.contracts = none(api::PassageContractView{});
  passages.events = none(api::PassageEventView{});
  passages.changes = none(api::ChangeJournalEntryView{});
  passages.gates = none(api::GateView{});
  provide_context(cx, std::move(passages));
  provide_context(cx, std::move(gates));
  provide_context(cx, std::move(stations));
  provide_context(cx, std::move(skills));
  provide_context(cx, std::move(conversations));
}

inline Node shell_root(Scope& cx, const ShellProps& p) {
  provide_context(cx, signed_in_service());
  ui::i18n::provide_console_lang(cx);
  p.shell->intents = desktop_intent::provide_context(cx);
  provide_context(cx, p.shell->router);
  provide_context(cx, p.shell->services);
  provide_context(cx, p.shell->page_services);
  provide_page_calls(cx, p.shell);  // hooks: every render; the first value stays
  if (p.shell->chat) provide_context(cx, p.shell->chat->calls());
  provide_context(cx, ConsoleHandover{[shell = p.shell](const std::string& path) {
                    shell->handed_over.push_back(path);
                  }});
  ui::console::AuthServices auth;
  auth.validate = [](api::SecretText) { return ready_future(api::CallResult<bool>(true)); };
  return component(authed_chat, AuthedChatProps{auth});
}

// A supervisor fixture with HOME of its own and the bridge's services pointing at it.
class ShellTest : public station::testing::SupervisorFixture {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("HOME")) saved_home_ = value;
    std::filesystem::create_directories(dir_.path() / "home");
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    shell_.services.supervisor = [this] { return supervisor_; };
    // Counted: the resume task holds the calls until it ends, and must end before the fixture.
    shell_.services.service_calls = [this](const api::Session&) {
      ++*calls_held_;
      return std::shared_ptr<station::StationServiceCalls>(
          &service_, [held = calls_held_](auto*) { --*held; });
    };
  }
  void TearDown() override {
    app_.reset();  // unmounts the bridge while the fixture still lives
    const auto until = std::chrono::steady_clock::now() + station::testing::kPatience;
    while (*calls_held_ > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(*calls_held_, 0) << "a resume task outlived the test";
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  void sign_in_and_mount() {
    ASSERT_TRUE(api::storage::store("tok"));
    app_.emplace(component(shell_root, ShellProps{&shell_}));
  }
  TestApp& app() { return *app_; }

  // Settles until `done` holds; the resume runs on a thread of its own.
  template <class F>
  bool settle_until(F done) {
    return tarno::desktop::testing::settle_until(*app_, std::move(done));
  }

  void navigate(std::string path) {
    ASSERT_TRUE(shell_.router.push(std::move(path)));
    app_->settle();
  }

  Shell shell_;
  std::shared_ptr<std::atomic<int>> calls_held_ = std::make_shared<std::atomic<int>>(0);
  std::optional<TestApp> app_;
  std::optional<std::string> saved_home_;
};

}  // namespace tarno::desktop::shell::testing
