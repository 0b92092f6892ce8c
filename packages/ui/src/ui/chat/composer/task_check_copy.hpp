#pragma once

// The Task texts that more than one piece of the composer shows: the limit
// messages, the budget line and the refusals of the review gate.

#include <array>
#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::task_check_copy {

struct TaskCheckCopy {
  // In the order of TaskLimitError.
  std::array<std::string_view, 5> limit_messages;
  std::string_view minutes;
  std::string_view actions;
  std::string_view token_ceiling;
  std::string_view cost_ceiling;
  std::string_view billing_units;
  std::string_view not_set;
  std::string_view incomplete_limits;
  std::string_view maximum_duration;
  std::string_view action_ceiling;
  std::string_view local_model_elsewhere;
  std::string_view no_availability_policy;
  std::string_view choose_exact_time;
  std::string_view choose_compatible_environment;
};

extern const TaskCheckCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<TaskCheckCopy> TABLE;

}  // namespace tarno::ui::chat::task_check_copy
