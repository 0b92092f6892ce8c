#pragma once

// The texts the Task steps write into the contract draft; the review dialog
// shows the same rollback reason.

#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::task_step_copy {

struct TaskStepCopy {
  std::string_view result_present;   // the automated criterion's description
  std::string_view rollback_reason;  // why the contract offers no rollback
};

extern const TaskStepCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<TaskStepCopy> TABLE;

}  // namespace tarno::ui::chat::task_step_copy
