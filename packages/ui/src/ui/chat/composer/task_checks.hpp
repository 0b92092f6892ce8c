#pragma once

// The conditions a Task must meet before it is reviewed, prepared or started,
// derived from the composer's cells on every render, and the review key that
// ties a prepared Passage to the exact inputs it was made for.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/environment.hpp"
#include "api/records/skill_selectable.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/task_limits.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

inline constexpr std::string_view kAutoModel = "tarno/auto";
inline constexpr std::int64_t kEarliestStartLeadMs = 30'000;
inline constexpr std::int64_t kLatestStartAheadMs = 31'622'400'000;  // 366 days

// The eligible environment whose key is `key`; none for "cloud" or no match.
const api::EligibleEnvironmentView* matched_environment(
    std::span<const api::EligibleEnvironmentView> environments, std::string_view key);

// True with no Skill; false for "cloud" once one is selected; else every
// selected Skill lists the key as compatible.
bool selection_supports_environment(std::span<const api::SelectableSkillView> skills,
                                    std::string_view key);
// Some environment one selected Skill lists as compatible is listed by all.
bool skills_share_environment(std::span<const api::SelectableSkillView> skills);
// The Skills' capabilities sorted without repeats, with "model.local" for a
// Station-local model.
std::vector<std::string> required_task_capabilities(
    std::span<const api::SelectableSkillView> skills, std::string_view model);
// The chosen model, or "tarno/auto" when nothing but white space was chosen.
std::string contract_model(std::string_view selected_model);

struct TaskConditions {
  const api::EligibleEnvironmentView* environment = nullptr;  // into the view's props
  bool environment_schedulable = false;
  bool start_after_lead = false;  // the chosen start lies past the earliest lead
  bool start_in_range = false;
  bool missed_start_allowed = true;
  bool timing_ready = true;
  bool local_model_ok = true;
  bool skills_share_environment = true;
  bool selection_fits_environment = true;
  std::expected<TaskContractControls, TaskLimitError> limits;
  // The three checks the send button and the dialog need besides the limits.
  bool ready_for_review() const {
    return selection_fits_environment && timing_ready && local_model_ok;
  }
};

// Reads the view's cells (subscribing when called in a render).
TaskConditions task_conditions(const ComposerView& view);
// The same without the limits check (`limits` keeps its default and reads none of the five limit
// cells): for a render that shows no limit, so that typing one does not render it again.
TaskConditions task_conditions_without_limits(const ComposerView& view);

// Absent while the Task starts after review; else the five schedule values
// that bind a prepared Passage, joined by ":".
std::optional<std::string> timing_review_text(const ComposerView& view,
                                              const TaskConditions& conditions);

// The compact JSON of the reviewed inputs; equal keys mean the same Task.
std::string task_review_key(std::string_view content, std::string_view environment_key,
                            std::string_view model, std::span<const std::string> source_ids,
                            std::span<const api::SelectableSkillView> skills,
                            const std::optional<std::string>& timing_text,
                            const TaskContractControlDraft& limits);
// The key of the view's current inputs.
std::string current_review_key(const ComposerView& view, const TaskConditions& conditions);
TaskContractControlDraft limits_draft(const ComposerCells& cells);

// The first reason the Task cannot be reviewed, in the order the review gate
// checks: Tasks off, the limits, a Station-local model, the timing, the
// Skills against the environment.
struct TaskRefusal {
  std::string message;
  bool limits = false;  // the limits failed: their fields are marked
  bool operator==(const TaskRefusal&) const = default;
};
std::optional<TaskRefusal> task_refusal(const ComposerView& view, const TaskConditions& conditions);

// The message of a failed limit in a language.
std::string_view limit_message(i18n::Lang lang, TaskLimitError error);
// "15 minutes · 20 actions · Token ceiling: 40000 · Cost ceiling: Not set",
// or "Complete valid limits and an acceptance statement".
std::string budget_summary(i18n::Lang lang,
                           const std::expected<TaskContractControls, TaskLimitError>& limits);

}  // namespace tarno::ui::chat
