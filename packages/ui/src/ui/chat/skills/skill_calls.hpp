/*
 * Declares the table of functions through which the Skills pages reach the service, so that a page
 * depends on a set of replaceable calls and not on a session. Reads and changes each return a
 * future, whose answer holds the result or an error. A component gets its table from
 * use_skill_calls and copies it into the callbacks that need it.
 */
#pragma once

// The service calls of the Skills pages, as futures. Each reads the session
// token when it starts. The signed-in frame's session provides them; tests
// provide their own in context.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/endpoint.hpp"
#include "api/records/account.hpp"
#include "api/records/chamber.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "api/records/skill_evaluation.hpp"
#include "api/records/skill_proposal.hpp"
#include "api/records/station.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
// Declared only, as a reference is all this header needs; the source file includes the full type.
class Session;
}

namespace tarno::ui::chat {

// A call that answers with a whole list at once.
template <class T>
using CallList = CallFuture<std::vector<T>>;

// The members are plain std::function objects and empty by default; calling one that was not set
// throws std::bad_function_call. A table made by hand must therefore fill each call its component
// makes. The order of the members matters to skill_calls, which names them in sequence.
struct SkillCalls {
  // Catalogue and detail
  std::function<CallList<api::SkillView>()> list_skills;
  std::function<CallFuture<api::SkillView>(std::string id)> get_skill;
  std::function<CallFuture<api::SkillView>(api::NewSkillView input)> create_skill;
  // The answer carries no record, only success or failure.
  std::function<CallFuture<void>(std::string id)> revoke_skill;
  std::function<CallList<api::SkillVersionView>(std::string skill_id)> skill_versions;
  std::function<CallList<api::TrustedSkillEvaluationView>(std::string version_id)>
      trusted_evaluations;
  std::function<CallList<api::SkillEvaluationView>(std::string version_id)> evaluations;
  std::function<CallList<api::SkillProposalView>(std::uint64_t limit)> skill_proposals;
  std::function<CallList<api::FeatureFlagView>()> feature_flags;
  std::function<CallFuture<api::AccountView>()> account;
  std::function<CallList<api::StationView>()> list_stations;
  std::function<CallList<api::ChamberView>(std::string station_id)> list_chambers;
  std::function<CallList<api::SkillBindingView>(std::string kind, std::string id)> skill_bindings;
  // Changes
  std::function<CallFuture<api::UploadedSkillVersionView>(std::string skill_id,
                                                          std::string archive_base64)>
      upload_version;
  std::function<CallFuture<api::SkillVersionView>(std::string version_id,
                                                  api::SkillVersionTransitionView transition)>
      transition_version;
  // The proposal row ignores the returned record beyond its success and loads the whole detail
  // again.
  std::function<CallFuture<api::SkillProposalView>(std::string proposal_id,
                                                   api::SkillProposalTransitionView transition)>
      transition_proposal;
  std::function<CallFuture<api::SkillBindingView>(api::NewSkillBindingView input)> create_binding;
  std::function<CallFuture<api::SkillBindingView>(std::string binding_id, bool enabled)>
      set_binding_enabled;
  std::function<CallFuture<api::SkillBindingView>(std::string binding_id, std::string version_id)>
      retarget_binding;
  std::function<CallFuture<void>(std::string binding_id)> delete_binding;
};

// The table may outlive the reference passed in, since its functions hold copies of the session.
SkillCalls skill_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
SkillCalls use_skill_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
