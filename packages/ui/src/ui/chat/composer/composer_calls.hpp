#pragma once

// The service calls of the composer, as futures: its three loaders and the
// release of a discarded draft Passage. Each reads the session token when it
// starts. The signed-in frame's session provides them; tests provide their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records/passage.hpp"
#include "api/records/reliability.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill_selectable.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct RecommendationQuery {
  std::vector<std::string> capabilities;
  std::optional<std::string> passage_id;
  bool operator==(const RecommendationQuery&) const = default;
};

struct ComposerCalls {
  std::function<CallFuture<std::vector<api::FeatureFlagView>>()> feature_flags;
  std::function<CallFuture<std::vector<api::SelectableSkillView>>()> selectable_skills;
  // Minimum protocol version 2, a 30-day window, as of now.
  std::function<CallFuture<std::vector<api::ReliabilityRecommendationView>>(RecommendationQuery)>
      recommendations;
  std::function<CallFuture<api::PassageView>(std::string id, std::string action,
                                             std::optional<std::string> expected_state,
                                             std::optional<std::uint32_t> revision,
                                             std::string idempotency_key)>
      passage_action;
};

ComposerCalls composer_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
ComposerCalls use_composer_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
