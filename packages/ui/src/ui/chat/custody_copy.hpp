#pragma once

// The custody texts: status labels, handoff reasons, and the handoff sheet,
// timeline and seal evidence.

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::custody_copy {

struct CustodyCopy {
  std::string_view status_offered;
  std::string_view status_source_released;
  std::string_view status_target_accepted;
  std::string_view status_committed;
  std::string_view status_failed;
  std::string_view reason_station_maintenance;
  std::string_view reason_capacity_rebalance;
  std::string_view reason_owner_request;
  std::string_view reason_policy_change;
  std::string_view reason_incident_isolation;
  // The handoff sheet.
  std::string_view sheet_title;
  std::string_view sheet_intro;
  std::string_view target_heading;
  std::string_view target_hint;
  std::string_view remaining_heading;
  std::string_view remaining_hint;
  std::string_view include_all;
  std::string_view reason_heading;
  std::string_view reason_hint;
  std::string_view step_prepare;
  std::string_view step_review;
  std::string_view review_heading;
  std::string_view back;
  std::string_view acknowledgement;
  std::string_view irreversible_note;
  std::string_view start;
  std::string_view starting;
  std::string_view close;
  std::string_view custody_epoch;
  std::string_view checkpoint;
  std::string_view error_target;
  std::string_view error_steps;
  std::string_view error_reason;
  std::string_view error_plan_changed;
  // The timeline and the seal evidence.
  std::string_view timeline_heading;
  std::string_view no_handoffs;
  std::string_view source_station;
  std::string_view offer;
  std::string_view commit;
  std::string_view pending;
  std::string_view expires;
  std::string_view source_signature;
  std::string_view target_signature;
  std::string_view verified;
  std::string_view owner_decision;
  std::string_view waiting_source;
  std::string_view waiting_target;
  std::string_view cancel_note;
  std::string_view cancel_handoff;
  std::string_view confirm_cancellation;
  // A signature the service could not verify.
  std::string_view not_verified;
  // The Passage page's button that opens the handoff sheet, and its title.
  std::string_view move_custody;
  std::string_view pause_before_moving;
  // The open sheet after a refresh: the preview could not be read ({} is why), or the Passage
  // can no longer move custody (no longer paused, or a handoff has begun).
  std::string_view refresh_failed;
  std::string_view no_longer_movable;
};

extern const CustodyCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<CustodyCopy> TABLE;

const CustodyCopy& get(i18n::Lang lang);

}  // namespace tarno::ui::chat::custody_copy
