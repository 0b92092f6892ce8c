/*
 * Builds canned API views and a scripted service for tests that mount the chat shell.
 * FakeShellService turns its result fields into three call tables, and provide_shell_calls puts
 * those tables in context around a child node. A shell loader logs its name, then answers with a
 * copy of its field or parks a closure in `waiting` until release(). Because a field is read at
 * the moment of the call, a test sets it before mounting. The tables capture the service's
 * address, so the service has to stay in place and outlive the page that uses it.
 */
#pragma once

// A chat shell service that answers from the test: the eight loaders answer
// at once from the fields below unless `held` names them, and creations wait
// in `created` until the test answers them.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_session.hpp"
#include "pending_call.hpp"
#include "reactive/reactive.hpp"
#include "ui/chat/composer/composer_calls.hpp"
#include "ui/chat/shell/conversation_calls.hpp"
#include "ui/chat/shell/shell_calls.hpp"

namespace tarno::ui::testing {

inline api::ConversationView shell_conversation(std::string id, std::string title,
                                                std::string model = "mistral/mistral-small-latest",
                                                std::string status = "ready",
                                                bool writable = true) {
  // The values are positional, so they must follow the member order of ConversationView; two
  // swapped strings would still compile.
  return api::ConversationView{std::move(id), std::move(title), std::move(model), std::move(status),
                               "private",     writable,         "2026-12-01T10:00:00Z"};
}

inline api::ModelView catalogue_model(std::string provider, std::string name, double input = 0.2,
                                      double output = 0.6, std::string jurisdiction = "EU") {
  api::ModelView m;
  m.provider = std::move(provider);
  m.model = std::move(name);
  // Compared before the next line moves `jurisdiction` away, because a moved-from string has no
  // value to rely on.
  m.owner_is_eu = jurisdiction == "EU";
  m.jurisdiction = std::move(jurisdiction);
  m.connected = true;
  m.kind = "chat";
  m.input_eur_per_mtok = input;
  m.output_eur_per_mtok = output;
  m.supports_tools = true;
  return m;
}

inline api::PassageView passage_of(std::string conversation_id) {
  api::PassageView p;
  // Built before the move below; passage_of("b") gives the id "p-b".
  p.id = "p-" + conversation_id;
  p.conversation_id = std::move(conversation_id);
  return p;
}

inline api::ServiceCallError shell_failure(std::string message = "boom") {
  return api::ServiceCallError::server(std::move(message), 500);
}

struct FakeShellService {
  template <class T>
  using Result = api::CallResult<T>;
  // These fields hold a value or an error, so assigning std::unexpected(shell_failure()) to one
  // makes its loader fail.
  Result<std::vector<api::ConversationView>> conversations = std::vector<api::ConversationView>{};
  Result<std::vector<api::ModelView>> models =
      std::vector<api::ModelView>{catalogue_model("mistral", "mistral-small-latest")};
  Result<api::PolicyView> policy = api::PolicyView{};
  Result<api::ChatSettingsView> settings = testing::settings(true);
  Result<std::vector<api::FeatureFlagView>> flags = std::vector<api::FeatureFlagView>{flag("passages")};
  Result<std::vector<api::EligibleEnvironmentView>> environments =
      std::vector<api::EligibleEnvironmentView>{};
  Result<std::vector<api::ChatDocView>> knowledge = std::vector<api::ChatDocView>{};
  Result<std::vector<api::PassageView>> passages = std::vector<api::PassageView>{};

  // Loaders named here wait until release().
  std::set<std::string> held;
  std::vector<std::function<void()>> waiting;
  std::vector<std::string> loads;  // loader names, in call order
  Pending<Result<api::ConversationView>> created;
  std::vector<std::string> create_models;
  std::vector<std::string> histories;  // conversations whose messages the open pane asked for

  void release() {
    // The list is taken out before it is run: an answer may start another held loader, which would
    // otherwise grow the vector being iterated. `held` is left as it is, so a loader named there
    // waits again the next time it is called.
    auto now = std::move(waiting);
    waiting.clear();
    for (auto& answer : now) answer();
  }

  template <class T>
  CallFuture<T> answer(const std::string& name, const Result<T>& result) {
    loads.push_back(name);
    if (!held.contains(name)) return reactive::ready_future(result);
    auto [promise, future] = reactive::make_promise<Result<T>>();
    waiting.push_back([promise, result]() mutable { promise.resolve(result); });
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(future);
  }

  chat::ShellCalls calls() {
    return chat::ShellCalls{
        .conversations = [this] { return answer("conversations", conversations); },
        .models = [this] { return answer("models", models); },
        .policy = [this] { return answer("policy", policy); },
        .settings = [this] { return answer("settings", settings); },
        .feature_flags = [this] { return answer("flags", flags); },
        .environments = [this] { return answer("environments", environments); },
        .knowledge = [this] { return answer("knowledge", knowledge); },
        .passages = [this] { return answer("passages", passages); },
        .create_conversation =
            [this](std::string model) {
              create_models.push_back(model);
              return created.next();
            },
    };
  }

  // The composer's loaders: the shell's flags, no Skills, no recommendations.
  chat::ComposerCalls composer_calls() {
    // These loaders bypass answer(), so `held` does not delay them and `loads` does not count
    // them. That keeps `loads` a record of the shell's own calls.
    return chat::ComposerCalls{
        .feature_flags = [this] { return reactive::ready_future(flags); },
        .selectable_skills =
            [] {
              return reactive::ready_future(Result<std::vector<api::SelectableSkillView>>(
                  std::vector<api::SelectableSkillView>{}));
            },
        .recommendations =
            [](chat::RecommendationQuery) {
              return reactive::ready_future(Result<std::vector<api::ReliabilityRecommendationView>>(
                  std::vector<api::ReliabilityRecommendationView>{}));
            },
        .passage_action =
            [](auto&&...) {
              return reactive::ready_future(Result<api::PassageView>(api::PassageView{}));
            },
    };
  }

  // The open conversation's calls: an empty history, every action answered.
  chat::ConversationCalls conversation_calls() {
    // One variadic lambda serves four calls whatever arguments they take, and a default
    // Result<void> means success.
    const auto done = [](auto&&...) { return reactive::ready_future(Result<void>()); };
    return chat::ConversationCalls{
        .messages =
            [this](std::string id) {
              histories.push_back(id);
              return reactive::ready_future(
                  Result<std::vector<api::ChatMessageView>>(std::vector<api::ChatMessageView>{}));
            },
        .list_passages = [this](std::uint64_t) { return reactive::ready_future(passages); },
        .rename = done,
        .set_visibility = done,
        .cleanup = done,
        .remove = done,
    };
  }
};

struct ShellCallsProps {
  // Compared by address, so changing the service's fields does not make two props differ.
  FakeShellService* service;
  reactive::Node child;
  bool operator==(const ShellCallsProps&) const = default;
};

inline reactive::Node provide_shell_calls(reactive::Scope& cx, const ShellCallsProps& p) {
  reactive::provide_context(cx, p.service->calls());
  reactive::provide_context(cx, p.service->conversation_calls());
  reactive::provide_context(cx, p.service->composer_calls());
  return p.child;
}

}  // namespace tarno::ui::testing
