/*
 * Binds the Skills pages' call table to a session and finds the table for a component. skill_calls
 * wraps each endpoint in a function that adds the session's token, so callers pass only their own
 * arguments. use_skill_calls is the way in for components: it prefers a table already in context
 * and builds one from the session otherwise.
 */
#include "ui/chat/skills/skill_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

// Each function keeps its own copy of the session and asks it for the token inside the body, when
// the call is made and not when the table is built. The designated initialisers must follow the
// order of the members in SkillCalls, so a new call goes at the same place in both.
SkillCalls skill_calls(const api::Session& s) {
  return SkillCalls{
      .list_skills = [s] { return fetch(api::chat_list_skills, s.token()); },
      .get_skill = [s](std::string id) { return fetch(api::chat_get_skill, s.token(), id); },
      .create_skill =
          [s](api::NewSkillView input) { return fetch(api::chat_create_skill, s.token(), input); },
      .revoke_skill = [s](std::string id) { return fetch(api::chat_revoke_skill, s.token(), id); },
      .skill_versions =
          [s](std::string id) { return fetch(api::chat_skill_versions, s.token(), id); },
      .trusted_evaluations =
          [s](std::string version_id) {
            return fetch(api::chat_trusted_skill_evaluations, s.token(), version_id);
          },
      .evaluations =
          [s](std::string version_id) {
            return fetch(api::chat_skill_evaluations, s.token(), version_id);
          },
      .skill_proposals =
          [s](std::uint64_t limit) { return fetch(api::chat_skill_proposals, s.token(), limit); },
      .feature_flags = [s] { return fetch(api::chat_feature_flags, s.token()); },
      .account = [s] { return fetch(api::account, s.token()); },
      .list_stations = [s] { return fetch(api::chat_list_stations, s.token()); },
      .list_chambers =
          [s](std::string station_id) {
            return fetch(api::chat_list_chambers, s.token(), station_id);
          },
      .skill_bindings =
          [s](std::string kind, std::string id) {
            return fetch(api::chat_skill_bindings, s.token(), kind, id);
          },
      .upload_version =
          [s](std::string skill_id, std::string archive) {
            // The archive text goes on as it was given; any encoding has to be done before this
            // call.
            return fetch(api::chat_upload_skill_version, s.token(), skill_id, archive);
          },
      .transition_version =
          [s](std::string version_id, api::SkillVersionTransitionView t) {
            return fetch(api::chat_transition_skill_version, s.token(), version_id, t);
          },
      .transition_proposal =
          [s](std::string proposal_id, api::SkillProposalTransitionView t) {
            return fetch(api::chat_transition_skill_proposal, s.token(), proposal_id, t);
          },
      .create_binding =
          [s](api::NewSkillBindingView input) {
            return fetch(api::chat_create_skill_binding, s.token(), input);
          },
      .set_binding_enabled =
          [s](std::string binding_id, bool enabled) {
            // Passes the wanted state, not a toggle, so repeating the call asks for the same state
            // again.
            return fetch(api::chat_set_skill_binding_enabled, s.token(), binding_id, enabled);
          },
      .retarget_binding =
          [s](std::string binding_id, std::string version_id) {
            return fetch(api::chat_retarget_skill_binding, s.token(), binding_id, version_id);
          },
      .delete_binding =
          [s](std::string binding_id) {
            return fetch(api::chat_delete_skill_binding, s.token(), binding_id);
          },
  };
}

// Returns a copy, which components capture by value in their handlers and loaders, so these don't
// depend on the context pointer. The table in context is checked first; otherwise a provided one
// would be ignored wherever a session exists too.
SkillCalls use_skill_calls(reactive::Scope& cx) {
  if (auto* calls = reactive::use_context<SkillCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return skill_calls(*session);
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
