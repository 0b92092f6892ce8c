#pragma once

// The composer's own cells and what one render derives from them, shared by the
// dock, the Task panel, the review dialog and the Task steps. The cells live as
// long as the composer; the Task panel and the dialog have none of their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records/environment.hpp"
#include "api/records/passage.hpp"
#include "api/records/reliability.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill_selectable.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/composer/composer_props.hpp"
#include "ui/chat/composer/task_limits.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::reactive {
class Scope;
}

namespace tarno::ui::chat {

// What the primary action does: send a chat message ("quick") or prepare a
// Task ("agent").
enum class ChatIntent { Chat, Task };
std::string_view wire_mode(ChatIntent intent);

// Written once the contract has been accepted, so a retry of the same inputs
// resumes at the policy simulation.
struct PassagePreparationCheckpoint {
  std::string passage_id;
  std::string contract_hash;
  std::string review_key;
  std::uint32_t contract_revision = 0;
  bool operator==(const PassagePreparationCheckpoint&) const = default;
};

struct PreparedPassage {
  std::string review_key;
  std::string passage_id;
  std::string contract_hash;
  std::uint32_t contract_revision = 0;
  std::string passage_key;
  api::PassagePolicySimulationView simulation;
  std::optional<api::PassagePlanView> plan;  // present exactly when eligible
  bool operator==(const PreparedPassage&) const = default;
};

// (review key, Passage-creation key) of the last creation key made.
using PassageRequestKey = std::pair<std::string, std::string>;

struct ComposerCells {
  reactive::Signal<std::string> message_text;
  reactive::Signal<ChatIntent> intent;
  reactive::Signal<std::string> environment_key;  // "cloud" or "station:{}:chamber:{}"
  reactive::Signal<std::vector<std::string>> selected_source_ids;
  reactive::Signal<std::vector<api::SelectableSkillView>> selected_skills;
  reactive::Signal<bool> schedule_later;
  reactive::Signal<std::string> schedule_local_text;  // as the start input gives it
  reactive::Signal<std::optional<std::int64_t>> not_before_ms;
  reactive::Signal<std::string> schedule_time_zone;
  reactive::Signal<bool> schedule_parsing;
  reactive::Signal<std::optional<std::string>> schedule_error;
  reactive::Signal<std::uint64_t> start_window_ms;
  reactive::Signal<std::string> schedule_priority;    // "normal", "background", "urgent"
  reactive::Signal<std::string> missed_start_policy;  // "expire", "require_review",
                                                      // "wait_for_next_window"
  reactive::Signal<std::string> limit_duration_minutes;
  reactive::Signal<std::string> limit_actions;
  reactive::Signal<std::string> limit_tokens;
  reactive::Signal<std::string> limit_cost_units;
  reactive::Signal<std::string> acceptance_statement;
  reactive::Signal<bool> show_limit_errors;
  reactive::Signal<bool> review_open;
  reactive::Signal<std::optional<std::string>> task_error;
  reactive::Signal<std::optional<PreparedPassage>> prepared_passage;
  reactive::Signal<std::optional<PassageRequestKey>> passage_request_key;
  reactive::Signal<std::optional<PassagePreparationCheckpoint>> preparation_checkpoint;
  reactive::Signal<bool> coarse_pointer;
  bool operator==(const ComposerCells&) const = default;
};

// The cells with their first values (duration "15", actions "20", tokens
// "40000", a one-hour start window, "normal", "expire", the rest empty).
ComposerCells new_composer_cells();
// The same, made once per mounted composer.
ComposerCells use_composer_cells(reactive::Scope& cx);

// Puts the Task form back as a started Task leaves it: message and limits to
// their first values, schedule cleared, nothing prepared, review closed.
void reset_task_form(const ComposerCells& cells);

// A list the composer loads: still loading, loaded, or failed with the text
// the user sees (a leading "Server function error: " removed).
template <class T>
struct LoadedList {
  bool loading = true;
  std::vector<T> items;
  std::optional<std::string> error;
  bool operator==(const LoadedList&) const = default;
};

// Everything one render of the composer knows, handed to the Task panel, the
// review dialog and the Task steps. Recomputed on every render.
struct ComposerView {
  ComposerProps props;
  ComposerCells cells;
  i18n::Lang lang = i18n::Lang::En;
  std::int64_t now_ms = 0;

  bool flags_loaded = false;
  std::vector<api::FeatureFlagView> flags;
  bool tasks_available = false;
  bool scheduling_available = false;
  bool reliability_available = false;
  bool is_admin = false;
  LoadedList<api::SelectableSkillView> skills;
  LoadedList<api::ReliabilityRecommendationView> recommendations;

  // Read-only conversation or a chat reply awaited.
  bool composer_disabled = false;
  // `composer_disabled` or a Task step running (`task_busy`).
  bool task_locked = false;
  bool operator==(const ComposerView&) const = default;
};

// How the dialog's primary button moves a Task on. The live steps call the
// service; tests provide scripted ones in context. Each runs on the interface
// thread, starts its work in the scope it is given and writes the cells.
struct TaskSteps {
  std::function<void(reactive::Scope& cx, const ComposerView& view)> prepare;
  std::function<void(reactive::Scope& cx, const ComposerView& view)> confirm;
};

// The steps that call the service (their own file).
TaskSteps live_task_steps();
// The TaskSteps in context, else the live ones.
TaskSteps use_task_steps(reactive::Scope& cx);

}  // namespace tarno::ui::chat
