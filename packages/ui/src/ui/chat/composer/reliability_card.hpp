#pragma once

// One advisory reliability recommendation as a card: the Station and Chamber,
// the evidence band and the figures of the last window. A click picks the
// card's environment; nothing is sent and nothing is chosen automatically.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records/reliability.hpp"
#include "api/records/skill_selectable.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

// "59s", "1m 0s", "1h 0m", "1d 1h"; "N/A" when absent.
std::string compact_duration(std::optional<std::uint64_t> ms);
// "97.50%" of basis points; "N/A" when absent.
std::string rate_text(std::optional<std::uint16_t> bps);

struct ReliabilityCardProps {
  api::ReliabilityRecommendationView recommendation;
  std::vector<api::SelectableSkillView> selected_skills;
  reactive::Signal<std::string> environment_key;
  reactive::Signal<std::optional<std::string>> task_error;
  i18n::Lang lang = i18n::Lang::En;
  bool locked = false;  // the Task inputs are locked
  bool operator==(const ReliabilityCardProps&) const = default;
};

reactive::Node reliability_card(reactive::Scope& cx, const ReliabilityCardProps& p);
reactive::Node ReliabilityCard(ReliabilityCardProps props);

}  // namespace tarno::ui::chat
