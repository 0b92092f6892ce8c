/*
 * Builds the composer's service calls from a session, or takes ones already provided in context.
 * Each call holds its own copy of the session, so it can run after the render that made it, and
 * asks for the token at the moment it is called.
 */
#include "ui/chat/composer/composer_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

namespace {
constexpr std::uint16_t kMinimumProtocolVersion = 2;
constexpr std::uint16_t kWindowDays = 30;
}  // namespace

ComposerCalls composer_calls(const api::Session& s) {
  return ComposerCalls{
      .feature_flags = [s] { return fetch(api::chat_feature_flags, s.token()); },
      .selectable_skills = [s] { return fetch(api::chat_selectable_skills, s.token()); },
      .recommendations =
          [s](RecommendationQuery q) {
            // The empty optional is the point in time, left open to mean now; the passage id may
            // be empty too, when no Passage is prepared.
            return fetch(api::chat_eligible_environments_recommended, s.token(), q.capabilities,
                         kMinimumProtocolVersion, kWindowDays, std::optional<std::int64_t>{},
                         q.passage_id);
          },
      .passage_action =
          [s](std::string id, std::string action, std::optional<std::string> expected_state,
              std::optional<std::uint32_t> revision, std::string key) {
            return fetch(api::chat_passage_action, s.token(), id, action, expected_state, revision,
                         key);
          },
  };
}

ComposerCalls use_composer_calls(reactive::Scope& cx) {
  // Provided calls win before the session is looked up, so a test that supplies them needs no
  // session.
  if (auto* calls = reactive::use_context<ComposerCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return composer_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
