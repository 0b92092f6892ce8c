/*
 * Creates the composer's cells, keeps one set of them across renders, and puts the Task form back
 * to its first values. What the user has typed lives in the cells and not in a render, so a later
 * render finds it again. The Task steps are looked up separately: those found in the context win
 * over the ones that call the service.
 */
#include "ui/chat/composer/composer_state.hpp"

#include "reactive/hooks.hpp"

namespace tarno::ui::chat {

namespace {
constexpr std::uint64_t kOneHourMs = 3'600'000;
}

std::string_view wire_mode(ChatIntent intent) {
  return intent == ChatIntent::Task ? "agent" : "quick";
}

ComposerCells new_composer_cells() {
  using reactive::Signal;
  // Designated initializers must follow the declaration order of ComposerCells, so a new cell goes
  // at the same place in both lists.
  return ComposerCells{
      .message_text = Signal(std::string()),
      .intent = Signal(ChatIntent::Chat),
      .environment_key = Signal(std::string(api::kCloudEnvironment)),
      .selected_source_ids = Signal(std::vector<std::string>{}),
      .selected_skills = Signal(std::vector<api::SelectableSkillView>{}),
      .schedule_later = Signal(false),
      .schedule_local_text = Signal(std::string()),
      .not_before_ms = Signal(std::optional<std::int64_t>{}),
      .schedule_time_zone = Signal(std::string()),
      .schedule_parsing = Signal(false),
      .schedule_error = Signal(std::optional<std::string>{}),
      .start_window_ms = Signal(kOneHourMs),
      .schedule_priority = Signal(std::string("normal")),
      .missed_start_policy = Signal(std::string("expire")),
      .limit_duration_minutes = Signal(std::string("15")),
      .limit_actions = Signal(std::string("20")),
      .limit_tokens = Signal(std::string("40000")),
      .limit_cost_units = Signal(std::string()),
      .acceptance_statement = Signal(std::string()),
      .show_limit_errors = Signal(false),
      .review_open = Signal(false),
      .task_error = Signal(std::optional<std::string>{}),
      .prepared_passage = Signal(std::optional<PreparedPassage>{}),
      .passage_request_key = Signal(std::optional<PassageRequestKey>{}),
      .preparation_checkpoint = Signal(std::optional<PassagePreparationCheckpoint>{}),
      .coarse_pointer = Signal(false),
  };
}

ComposerCells use_composer_cells(reactive::Scope& cx) {
  // Made once per composer; every render gets the same cells.
  return reactive::use_signal_with(cx, new_composer_cells).peek();
}

// Intent, environment, sources, skills, start window, priority and missed-start policy are left as
// chosen, so the next Task begins with them.
void reset_task_form(const ComposerCells& c) {
  c.message_text.set({});
  c.schedule_later.set(false);
  c.schedule_local_text.set({});
  c.not_before_ms.set(std::nullopt);
  c.schedule_error.set(std::nullopt);
  // The limits repeat the literals in new_composer_cells; change both together, or a second Task
  // starts from other limits than the first.
  c.limit_duration_minutes.set("15");
  c.limit_actions.set("20");
  c.limit_tokens.set("40000");
  c.limit_cost_units.set({});
  c.acceptance_statement.set({});
  c.show_limit_errors.set(false);
  // With the held key and checkpoint gone, preparing an identical Task again makes a new key and
  // creates a new Passage instead of resuming the old one.
  c.prepared_passage.set(std::nullopt);
  c.passage_request_key.set(std::nullopt);
  c.preparation_checkpoint.set(std::nullopt);
  c.review_open.set(false);
}

TaskSteps use_task_steps(reactive::Scope& cx) {
  if (const auto* steps = reactive::use_context<TaskSteps>(cx)) return *steps;
  return live_task_steps();
}

}  // namespace tarno::ui::chat
