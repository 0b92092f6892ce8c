#pragma once

// The service calls of the chat shell, as futures: its eight loaders and the
// creation of a conversation. Each reads the session token when it starts.
// The signed-in frame's session provides them; tests provide their own in
// context.

#include <functional>
#include <string>
#include <vector>

#include "api/records/conversation.hpp"
#include "api/records/environment.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "api/records/passage.hpp"
#include "api/records/runner_flags.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct ShellCalls {
  std::function<CallFuture<std::vector<api::ConversationView>>()> conversations;
  std::function<CallFuture<std::vector<api::ModelView>>()> models;
  std::function<CallFuture<api::PolicyView>()> policy;
  std::function<CallFuture<api::ChatSettingsView>()> settings;
  std::function<CallFuture<std::vector<api::FeatureFlagView>>()> feature_flags;
  // Every environment, whatever its capabilities, speaking protocol 2 or later.
  std::function<CallFuture<std::vector<api::EligibleEnvironmentView>>()> environments;
  std::function<CallFuture<std::vector<api::ChatDocView>>()> knowledge;
  // The latest 100.
  std::function<CallFuture<std::vector<api::PassageView>>()> passages;
  std::function<CallFuture<api::ConversationView>(std::string model)> create_conversation;
};

ShellCalls shell_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session or the
// signed-in console session in context. Throws when there is none.
ShellCalls use_shell_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
