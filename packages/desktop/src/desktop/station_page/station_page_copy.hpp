/*
 * Declares four kinds of text record, each with one constant per language and a CopyTable that
 * selects among them. A caller hands a table and a language to ui::i18n::copy_for and reads the
 * fields of the record it gets, as the setup wizard does at each render. The fields are views that
 * own nothing, so the characters behind them must outlive every reader. The functions at the end
 * return owned strings, because they join a value to the language's words.
 */
#pragma once

// The fixed texts of the Station page, one record per kind and interface language (English,
// French, German, Spanish, Italian, Polish, Dutch), and the texts that carry a value.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_copy {

using ui::i18n::Lang;

// The page, the Station states, pairing, the active Station and the setup wizard. The last
// field says that the account's settings could not be loaded, where "not enabled" would mislead.
struct StationCopy {
  // The struct is an aggregate, so its initialisers follow the declaration order. A field left out
  // of an initialiser becomes an empty view without a compile error, so a new field has to be
  // added to all seven records.
  std::string_view page_kicker;
  std::string_view page_title;
  std::string_view page_lede;
  std::string_view state_change_failed;
  std::string_view name_required;
  std::string_view folder_required;
  std::string_view capability_required;
  std::string_view review_required;
  std::string_view legacy_review_note;
  std::string_view off_heading;
  std::string_view off_note;
  std::string_view review_setup;
  std::string_view state_off;
  std::string_view state_starting;
  std::string_view state_on;
  std::string_view state_stopping;
  std::string_view state_needs_attention;
  std::string_view pairing_title;
  std::string_view pairing_hint;
  std::string_view pairing_joining;
  std::string_view pairing_review_note;
  std::string_view pairing_id_label;
  std::string_view pairing_code_label;
  // The review step of the wizard also uses this as the term beside the Station's name.
  std::string_view pairing_station_label;
  std::string_view pairing_platform_label;
  std::string_view pairing_protocol_label;
  std::string_view pairing_expires_label;
  std::string_view pairing_any_platform;
  std::string_view pairing_platform_mismatch;
  std::string_view pairing_unusable;
  std::string_view pairing_checking;
  std::string_view pairing_review;
  std::string_view pairing_confirming;
  std::string_view pairing_confirm;
  std::string_view active_label;
  std::string_view active_status;
  std::string_view this_computer;
  std::string_view fact_availability;
  std::string_view availability_while_open;
  std::string_view fact_sharing;
  std::string_view sharing_only_me;
  std::string_view fact_data_handling;
  // The review step shows this for standard handling, while the other two modes reuse the titles
  // of their choices.
  std::string_view data_standard_summary;
  std::string_view fact_sensitive_actions;
  // The value beside fact_sensitive_actions in the review, shown whichever capabilities are
  // selected.
  std::string_view gate_required;
  std::string_view fact_capabilities;
  std::string_view pause_station;
  // Doubles as a term in the review, where its value is the number of Chambers.
  std::string_view chambers_heading;
  std::string_view workspace_label;
  std::string_view owner_note;
  std::string_view setup_title;
  std::string_view setup_progress_label;
  std::string_view step_name;
  std::string_view step_chamber;
  std::string_view step_capabilities;
  std::string_view step_data;
  std::string_view step_sharing;
  std::string_view step_availability;
  std::string_view step_review;
  std::string_view name_heading;
  std::string_view name_hint;
  std::string_view name_label;
  std::string_view chamber_heading;
  std::string_view chamber_hint;
  std::string_view no_folder;
  std::string_view choose_folder;
  std::string_view add_folder;
  std::string_view remove_label;
  std::string_view remove_folder_label;
  std::string_view capabilities_heading;
  std::string_view capabilities_hint;
  std::string_view read_files;
  std::string_view read_files_detail;
  std::string_view risk_lower;
  std::string_view write_files;
  std::string_view write_files_detail;
  std::string_view risk_changes_files;
  std::string_view host_shell;
  std::string_view host_shell_detail;
  std::string_view sandboxed_shell;
  // Describes the choice, and also replaces consent_note in the review when the sandboxed shell is
  // selected and no elevated capability is present.
  std::string_view sandboxed_shell_detail;
  std::string_view risk_high;
  std::string_view browser_automation;
  std::string_view browser_automation_detail;
  // Labels the origins text area and, in the review, the count of confirmed origins.
  std::string_view origins_label;
  std::string_view origins_hint;
  std::string_view confirm_origins;
  std::string_view refresh_checks;
  std::string_view observe_window;
  std::string_view observe_window_detail;
  std::string_view control_window;
  std::string_view control_window_detail;
  std::string_view health_ready;
  std::string_view health_needs_fix;
  // The reason given under a data-handling choice that the account's flags do not allow. When the
  // flags could not be loaded, account_check_failed takes its place.
  std::string_view health_not_enabled;
  std::string_view data_heading;
  std::string_view data_hint;
  std::string_view data_standard;
  std::string_view data_standard_detail;
  std::string_view data_protected;
  std::string_view data_protected_detail;
  std::string_view data_local_first;
  std::string_view data_local_first_detail;
  std::string_view sharing_heading;
  // Used as the hint under the sharing heading, so it is visible with each sharing mode.
  std::string_view sharing_private_only_note;
  std::string_view sharing_only_me_detail;
  // Serves three places: the title of the choice, the accessible name of the member picker and the
  // sharing value in the review.
  std::string_view sharing_selected;
  std::string_view sharing_selected_detail;
  std::string_view sharing_organisation;
  std::string_view sharing_organisation_detail;
  std::string_view availability_heading;
  std::string_view availability_hint;
  std::string_view availability_while_open_detail;
  std::string_view availability_schedule;
  std::string_view availability_schedule_detail;
  // The wizard lists this option without binding it to a cell, so it does not change the
  // availability draft.
  std::string_view availability_always;
  std::string_view availability_always_detail;
  std::string_view review_heading;
  std::string_view review_hint;
  std::string_view review_folders_label;
  std::string_view review_data_label;
  std::string_view consent_heading;
  std::string_view consent_note;
  // Covers more than the host shell: the review also shows it when an unpaused Chamber has browser
  // automation, window observation or window control.
  std::string_view consent_note_host_shell;
  std::string_view not_available_yet;
  std::string_view back;
  // Replaces the label of the final button while the wizard is busy, ahead of both make_available
  // and chamber_apply.
  std::string_view starting_progress;
  std::string_view stopping_progress;
  std::string_view make_available;
  std::string_view continue_step;
  std::string_view service_state_label;
  std::string_view folder_picker_title;
  std::string_view account_check_failed;
};

// The background availability card.
struct ManagedServiceCopy {
  std::string_view service_title;
  std::string_view service_intro;
  std::string_view service_unchecked;
  std::string_view service_not_installed;
  std::string_view service_installed;
  std::string_view service_running;
  std::string_view service_repair_required;
  std::string_view service_needs_attention;
  std::string_view service_windows_helper;
  std::string_view service_install;
  std::string_view service_refresh;
  std::string_view service_repair;
  std::string_view service_remove;
  std::string_view service_working;
  std::string_view service_failed;
  std::string_view service_confirm_removal;
  std::string_view service_removal_note;
  std::string_view service_cancel;
};

// The governed local model block.
struct LocalModelCopy {
  std::string_view model_title;
  std::string_view model_intro;
  // The title of the capability choice, and the term beside the pinned model's summary in the
  // review.
  std::string_view model_capability;
  std::string_view model_capability_detail;
  std::string_view model_endpoint_label;
  std::string_view model_endpoint_hint;
  std::string_view model_id_label;
  std::string_view model_digest_label;
  std::string_view model_digest_hint;
  std::string_view model_context_limit_label;
  std::string_view model_output_limit_label;
  std::string_view model_verify;
  // Shown only while the capability is selected, the pinned configuration equals the form and the
  // check reports ready.
  std::string_view model_verified;
  // The status line while no check result exists, and the review's value when the capability is
  // selected but no configuration is pinned.
  std::string_view model_verify_required;
  std::string_view model_not_enabled;
};

// Adding, editing, pausing and removing Chambers.
struct ChamberManagementCopy {
  std::string_view chamber_name_label;
  std::string_view chamber_name_hint;
  // Held back while the name is blank, although a blank name blocks the step as well.
  std::string_view chamber_name_taken;
  std::string_view chamber_folder_overlap;
  // Labels the checkbox that must be ticked before a Chamber with more than one folder can pass
  // its step.
  std::string_view chamber_group_folders;
  std::string_view chamber_group_folders_hint;
  std::string_view chamber_configured_heading;
  // The button sits on the data-handling step and is disabled by the same rule as that step's
  // continue button.
  std::string_view chamber_save_and_add;
  std::string_view chamber_add;
  std::string_view chamber_edit;
  std::string_view chamber_pause;
  std::string_view chamber_paused_tag;
  std::string_view chamber_resume;
  std::string_view chamber_cancel;
  // Replaces make_available on the final button when an existing setup is being edited.
  std::string_view chamber_apply;
  std::string_view chamber_app_ids_label;
  std::string_view chamber_app_ids_hint;
  std::string_view chamber_remove_heading;
  std::string_view chamber_remove_note;
  std::string_view chamber_remove;
  std::string_view chamber_confirm_removal;
  std::string_view chamber_last_active;
};

// A namespace-scope const has internal linkage by default; extern lets each file that includes
// this header refer to the one definition.
extern const StationCopy EN;
extern const StationCopy FR;
extern const StationCopy DE;
extern const StationCopy ES;
extern const StationCopy IT;
extern const StationCopy PL;
extern const StationCopy NL;
// Holds pointers to the records above and no text of its own, so it adds no second copy to keep in
// step.
extern const ui::i18n::CopyTable<StationCopy> STATION;

extern const ManagedServiceCopy MANAGED_EN;
extern const ManagedServiceCopy MANAGED_FR;
extern const ManagedServiceCopy MANAGED_DE;
extern const ManagedServiceCopy MANAGED_ES;
extern const ManagedServiceCopy MANAGED_IT;
extern const ManagedServiceCopy MANAGED_PL;
extern const ManagedServiceCopy MANAGED_NL;
extern const ui::i18n::CopyTable<ManagedServiceCopy> MANAGED;

extern const LocalModelCopy LOCAL_MODEL_EN;
extern const LocalModelCopy LOCAL_MODEL_FR;
extern const LocalModelCopy LOCAL_MODEL_DE;
extern const LocalModelCopy LOCAL_MODEL_ES;
extern const LocalModelCopy LOCAL_MODEL_IT;
extern const LocalModelCopy LOCAL_MODEL_PL;
extern const LocalModelCopy LOCAL_MODEL_NL;
extern const ui::i18n::CopyTable<LocalModelCopy> LOCAL_MODEL;

extern const ChamberManagementCopy CHAMBER_MANAGEMENT_EN;
extern const ChamberManagementCopy CHAMBER_MANAGEMENT_FR;
extern const ChamberManagementCopy CHAMBER_MANAGEMENT_DE;
extern const ChamberManagementCopy CHAMBER_MANAGEMENT_ES;
extern const ChamberManagementCopy CHAMBER_MANAGEMENT_IT;
extern const ChamberManagementCopy CHAMBER_MANAGEMENT_PL;
extern const ChamberManagementCopy CHAMBER_MANAGEMENT_NL;
extern const ui::i18n::CopyTable<ChamberManagementCopy> CHAMBER_MANAGEMENT;

// The display text of a pairing request's status word; an unknown word with its underscores
// as spaces.
std::string pairing_status(Lang lang, std::string_view status);
// "{days} day(s), {start} to {end} · {zone}" in the language.
std::string schedule_summary(Lang lang, std::uint64_t days, std::string_view start,
                             std::string_view end, std::string_view timezone);
// English puts the number first, as in "3 selected", and Polish puts it last, as in "Wybrano: 3",
// so callers should not add the number themselves.
std::string selected_folder_count(Lang lang, std::uint64_t count);
// Prints the count as given. The review passes the size of a set, so a capability held by two
// Chambers counts once.
std::string enabled_capability_count(Lang lang, std::uint64_t count);

}  // namespace tarno::desktop::station_copy
