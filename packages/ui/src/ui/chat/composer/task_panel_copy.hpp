#pragma once

// The Task panel's own texts: the environment picker, the Skill and Source
// pickers, the summary and the limits fieldset. The limit messages and the
// refusals live in task_check_copy.

#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::task_panel_copy {

struct TaskPanelCopy {
  std::string_view environment;
  std::string_view environment_help;
  std::string_view cloud_only;
  std::string_view no_local_files;
  std::string_view skills;
  std::string_view no_skills;
  std::string_view select_skills;
  std::string_view skills_selected;
  std::string_view sources;
  std::string_view no_sources;
  std::string_view sources_selected;
  std::string_view budget;
  std::string_view skills_no_common_environment;
  std::string_view skills_load_failed;
  std::string_view task_limits;
  std::string_view limits_note;
  std::string_view optional;
  std::string_view cost_note;
  std::string_view acceptance;
  std::string_view acceptance_note;
  std::string_view acceptance_placeholder;
  std::string_view hash;
  std::string_view risk;
  std::string_view data_flow;
  std::string_view compatible_here;
  std::string_view not_compatible_here;
  // Why a Skill does not fit an environment, by reason code.
  std::string_view reason_platform;
  std::string_view reason_capability;
  std::string_view reason_data_flow;
  std::string_view reason_network;
  std::string_view reason_secret;
  std::string_view reason_binding;
};

extern const TaskPanelCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<TaskPanelCopy> TABLE;

}  // namespace tarno::ui::chat::task_panel_copy
