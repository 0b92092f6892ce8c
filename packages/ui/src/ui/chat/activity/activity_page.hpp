#pragma once

// The Activity page: everything in motion for the signed-in user (assigned
// Gates, recovery reviews, open and sealed Passages, Stations, Skills and
// their proposals) on one page, narrowed by filter chips and refreshed every
// ten seconds in place.

#include <cstdint>
#include <string_view>
#include <vector>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "api/records/station.hpp"
#include "api/transport.hpp"
#include "reactive/future.hpp"
#include "reactive/node.hpp"
#include "ui/chat/activity/activity_calls.hpp"

namespace tarno::ui::chat {

inline constexpr std::uint64_t kActivityListLimit = 100;
inline constexpr std::string_view kActivityGatesNoticeId = "activity-gates-unavailable";

struct ActivityLists {
  std::vector<api::PassageView> passages;
  std::vector<api::GateView> gates;
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<api::StationView> stations;
  std::vector<api::SkillView> skills;
  std::vector<api::SkillProposalView> proposals;
  bool operator==(const ActivityLists&) const = default;
};

// One load of the page: the flags, then the lists one call after another.
// Passages and (when the flags allow them) assigned Gates fail the lists; the
// side lists fall back to empty.
struct ActivityLoad {
  api::CallResult<std::vector<api::FeatureFlagView>> flags;
  api::CallResult<ActivityLists> lists;
};
reactive::Future<ActivityLoad> load_activity(ActivityCalls calls);

// Whether the "durable_gates" flag and every flag it requires are on.
bool activity_gates_available(const api::CallResult<std::vector<api::FeatureFlagView>>& flags);

// How many entries the filter would show; "all" counts as never empty.
std::size_t activity_filter_count(const ActivityLists& lists, std::string_view filter);

reactive::Node activity_workbench_page(reactive::Scope& cx);
inline reactive::Node ActivityWorkbenchPage() { return reactive::component(activity_workbench_page); }

}  // namespace tarno::ui::chat
