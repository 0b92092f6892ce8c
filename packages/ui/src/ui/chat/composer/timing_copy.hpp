#pragma once

// The timing texts: the Task panel's two timing choices and schedule fields,
// and the Passage page's schedule panel. The schedule refusals live in
// task_check_copy.

#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::timing_copy {

struct TimingCopy {
  std::string_view timing;
  std::string_view start_after_review;
  std::string_view start_after_review_detail;
  std::string_view schedule_for_later;
  std::string_view schedule_for_later_detail;
  std::string_view earliest_start;
  std::string_view start_within;
  std::string_view priority;
  std::string_view normal;
  std::string_view background;
  std::string_view urgent;
  std::string_view missed_start;
  std::string_view expire;
  std::string_view require_review;
  std::string_view wait_for_next_window;
  std::string_view local_time_note;
  // The Passage page's schedule panel.
  std::string_view cancel_schedule;
  std::string_view station_policy;
  std::string_view schedule_integrity;
  std::string_view schedule_history;  // also a revision of another kind
  std::string_view utc;               // "UTC" in every language
  std::string_view state_none;
  std::string_view state_scheduled;
  std::string_view state_started;
  std::string_view state_expired;
  std::string_view state_review_required;
  std::string_view state_waiting_next_window;
  std::string_view state_cancelled;
  std::string_view schedule_activated;
  std::string_view schedule_cancelled;
};

extern const TimingCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<TimingCopy> TABLE;

}  // namespace tarno::ui::chat::timing_copy
