#pragma once

// The texts of the Task Contract review dialog, its preflight and plan, and
// the two refusals of a start that the Task steps show in the dialog.

#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::task_review_copy {

struct TaskReviewCopy {
  std::string_view title;
  std::string_view intro;
  // Contract rows.
  std::string_view intended_outcome;
  std::string_view environment;
  std::string_view cloud_only;
  std::string_view unavailable;
  std::string_view skills;
  std::string_view no_skills;
  std::string_view sources;
  std::string_view sources_selected;
  std::string_view no_sources;
  std::string_view capabilities;
  std::string_view no_capabilities;
  std::string_view data_leaving;
  std::string_view local_inference;
  std::string_view model_output;
  std::string_view budget;
  std::string_view timing;
  std::string_view verification;
  std::string_view owner_reviews;
  std::string_view requester_reviews;
  std::string_view approvals;
  std::string_view shared_approvals;
  std::string_view gate_stops;
  std::string_view rollback;
  // Timing line.
  std::string_view start_after_review;
  std::string_view start_within;
  std::string_view priority;
  std::string_view normal;
  std::string_view background;
  std::string_view urgent;
  std::string_view if_missed;
  std::string_view expire;
  std::string_view require_review;
  std::string_view wait_for_next_window;
  // Skill entries and plan steps.
  std::string_view hash;
  std::string_view risk;
  std::string_view attempts;
  // Policy preflight and plan.
  std::string_view policy_preflight;
  std::string_view preflight_intro;
  std::string_view eligible;
  std::string_view blocked;
  std::string_view authorized_tools;
  std::string_view acceptance_statement;
  std::string_view must_resolve;
  std::string_view warnings;
  std::string_view passage_plan;
  std::string_view plan_intro;
  std::string_view planned_by;
  // Actions.
  std::string_view keep_editing;
  std::string_view accept_and_prepare;
  std::string_view preparing;
  std::string_view start;
  std::string_view starting;
  std::string_view schedule;
  std::string_view scheduling;
  // What a start refuses with (the Task steps show them as the Task error).
  std::string_view prepare_eligible_plan;
  std::string_view policy_changed;
};

extern const TaskReviewCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<TaskReviewCopy> TABLE;

}  // namespace tarno::ui::chat::task_review_copy
