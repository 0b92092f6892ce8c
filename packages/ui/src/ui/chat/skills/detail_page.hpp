#pragma once

// The page of one Skill. The workbench part checks the Skill features
// against the catalogue's flags (waiting for them while they load, showing
// their failure); the content loads the Skill and lays out its facts, the
// upload, the versions, the proposals, the bindings and the revocation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records/runner_flags.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::chat {

// The feature keys a Skill of `scope` needs; both without a known scope.
std::vector<std::string> skill_feature_keys(const std::optional<std::string>& scope);

// The keys keeping those features from being usable, each once, in order.
std::vector<std::string> missing_skill_feature_keys(const std::vector<api::FeatureFlagView>& flags,
                                                    const std::optional<std::string>& scope);

struct SkillDetailWorkbenchProps {
  std::string skill_id;
  // The catalogue's flags: none while loading, else the flags or the
  // failure's text.
  Loaded<std::vector<api::FeatureFlagView>> flags;
  std::optional<std::string> scope;
  reactive::Signal<std::uint64_t> reload;
  bool operator==(const SkillDetailWorkbenchProps&) const = default;
};

reactive::Node skill_detail_workbench(reactive::Scope& cx, const SkillDetailWorkbenchProps& p);

inline reactive::Node SkillDetailWorkbench(SkillDetailWorkbenchProps p) {
  return reactive::component(skill_detail_workbench, std::move(p));
}

struct SkillDetailContentProps {
  std::string skill_id;
  reactive::Signal<std::uint64_t> reload;
  bool operator==(const SkillDetailContentProps&) const = default;
};

reactive::Node skill_detail_content(reactive::Scope& cx, const SkillDetailContentProps& p);

inline reactive::Node SkillDetailContent(SkillDetailContentProps p) {
  return reactive::component(skill_detail_content, std::move(p));
}

}  // namespace tarno::ui::chat
