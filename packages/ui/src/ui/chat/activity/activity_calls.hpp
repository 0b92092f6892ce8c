#pragma once

// The service calls of the Activity page, as futures. Each reads the session
// token when it starts. The signed-in frame's session provides them; tests
// provide their own in context.

#include <functional>
#include <vector>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "api/records/station.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct ActivityCalls {
  template <class T>
  using List = CallFuture<std::vector<T>>;

  std::function<List<api::FeatureFlagView>()> feature_flags;
  std::function<List<api::PassageView>(std::uint64_t limit)> list_passages;
  std::function<List<api::GateView>(std::uint64_t limit)> assigned_gates;
  std::function<List<api::PassageRecoveryView>(std::uint64_t limit)> list_recoveries;
  std::function<List<api::StationView>()> list_stations;
  std::function<List<api::SkillView>()> list_skills;
  std::function<List<api::SkillProposalView>(std::uint64_t limit)> skill_proposals;
};

ActivityCalls activity_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
ActivityCalls use_activity_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
