#include "ui/chat/composer/composer_state.hpp"

#include "reactive/hooks.hpp"

namespace tarno::ui::chat {

namespace {
constexpr std::uint64_t kOneHourMs = 3'600'000;
}

std::string_view wire_mode(ChatIntent intent) {
  return intent == ChatIntent::Task ? "agent" : "quick";
}

ComposerCells use_composer_cells(reactive::Scope& cx) {
  using reactive::use_signal;
  return ComposerCells{
      .message_text = use_signal(cx, std::string()),
      .intent = use_signal(cx, ChatIntent::Chat),
      .environment_key = use_signal(cx, std::string(api::kCloudEnvironment)),
      .selected_source_ids = use_signal(cx, std::vector<std::string>{}),
      .selected_skills = use_signal(cx, std::vector<api::SelectableSkillView>{}),
      .schedule_later = use_signal(cx, false),
      .schedule_local_text = use_signal(cx, std::string()),
      .not_before_ms = use_signal(cx, std::optional<std::int64_t>{}),
      .schedule_time_zone = use_signal(cx, std::string()),
      .schedule_parsing = use_signal(cx, false),
      .schedule_error = use_signal(cx, std::optional<std::string>{}),
      .start_window_ms = use_signal(cx, kOneHourMs),
      .schedule_priority = use_signal(cx, std::string("normal")),
      .missed_start_policy = use_signal(cx, std::string("expire")),
      .limit_duration_minutes = use_signal(cx, std::string("15")),
      .limit_actions = use_signal(cx, std::string("20")),
      .limit_tokens = use_signal(cx, std::string("40000")),
      .limit_cost_units = use_signal(cx, std::string()),
      .acceptance_statement = use_signal(cx, std::string()),
      .show_limit_errors = use_signal(cx, false),
      .review_open = use_signal(cx, false),
      .task_error = use_signal(cx, std::optional<std::string>{}),
      .prepared_passage = use_signal(cx, std::optional<PreparedPassage>{}),
      .passage_request_key = use_signal(cx, std::optional<PassageRequestKey>{}),
      .preparation_checkpoint = use_signal(cx, std::optional<PassagePreparationCheckpoint>{}),
      .coarse_pointer = use_signal(cx, false),
  };
}

void reset_task_form(const ComposerCells& c) {
  c.message_text.set({});
  c.schedule_later.set(false);
  c.schedule_local_text.set({});
  c.not_before_ms.set(std::nullopt);
  c.schedule_error.set(std::nullopt);
  c.limit_duration_minutes.set("15");
  c.limit_actions.set("20");
  c.limit_tokens.set("40000");
  c.limit_cost_units.set({});
  c.acceptance_statement.set({});
  c.show_limit_errors.set(false);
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
