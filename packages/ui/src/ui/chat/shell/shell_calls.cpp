/*
 * Binds the chat shell's service calls to a session and chooses which set a component gets.
 * shell_calls wraps each endpoint in a closure that asks for the token when invoked, and
 * use_shell_calls looks the set up from context.
 */
#include "ui/chat/shell/shell_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

ShellCalls shell_calls(const api::Session& s) {
  // Each closure captures the session by value, so the returned calls don't depend on the
  // reference passed in.
  return ShellCalls{
      .conversations = [s] { return fetch(api::chat_list_conversations, s.token()); },
      .models = [s] { return fetch(api::list_models, s.token()); },
      .policy = [s] { return fetch(api::get_policy, s.token()); },
      .settings = [s] { return fetch(api::chat_settings, s.token()); },
      .feature_flags = [s] { return fetch(api::chat_feature_flags, s.token()); },
      .environments =
          [s] {
            return fetch(api::chat_eligible_environments, s.token(), std::vector<std::string>{},
                         std::uint16_t{2});
          },
      .knowledge = [s] { return fetch(api::chat_list_knowledge, s.token()); },
      .passages = [s] { return fetch(api::chat_list_passages, s.token(), std::uint64_t{100}); },
      .create_conversation =
          [s](std::string model) {
            return fetch(api::chat_create_conversation, s.token(), model);
          },
  };
}

ShellCalls use_shell_calls(reactive::Scope& cx) {
  // Provided calls win over a session, so a context holding both uses the provided ones and builds
  // nothing from the session.
  if (auto* calls = reactive::use_context<ShellCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return shell_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
