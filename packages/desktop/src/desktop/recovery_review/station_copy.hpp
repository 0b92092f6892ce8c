/*
 * Gives the shape of the wording for two dialogs, a recovery review and a local release review,
 * and declares one constant per language for each shape plus a table typed over it. The constants
 * are only declared here, so each one in use needs a single definition in a source file. The
 * records hold views and own no text, so the characters they point to must outlive them.
 */
#pragma once

// The texts of the Station review dialogs, one record per interface language, in the order
// English, French, German, Spanish, Italian, Polish, Dutch.

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_copy {

// Each field has the same type, so two swapped texts in a positional initializer still compile. A
// field left out of an initializer becomes an empty view, so a new one has to be filled in for all
// seven languages.
struct RecoveryCopy {
  std::string_view title;
  std::string_view intro;
  std::string_view queue_label;
  std::string_view passage_label;
  std::string_view operation_label;
  std::string_view targets_label;
  std::string_view time_label;
  std::string_view privacy_title;
  std::string_view privacy_body;
  std::string_view operation_restore;
  std::string_view operation_compensate;
  std::string_view operation_unavailable;
  std::string_view target_one;
  std::string_view target_many;
  std::string_view deny;
  std::string_view approve;
  // Shown when the Station withdrew the review because its connection ended.
  std::string_view withdrawn_notice;
  std::string_view dismiss;
};

// Destination and purpose carry a value beside their label, so those two values vary with the
// language and not with the review shown.
struct LocalReleaseCopy {
  std::string_view title;
  std::string_view intro;
  std::string_view queue_label;
  std::string_view review_id_label;
  std::string_view requester_label;
  std::string_view recipient_label;
  std::string_view destination_label;
  std::string_view destination_value;
  std::string_view model_policy_label;
  std::string_view purpose_label;
  std::string_view purpose_value;
  std::string_view passage_label;
  std::string_view action_id_label;
  std::string_view tool_label;
  std::string_view capability_label;
  std::string_view action_hash_label;
  std::string_view categories_label;
  std::string_view values_label;
  std::string_view output_size_label;
  std::string_view artifacts_label;
  std::string_view artifact_details_label;
  std::string_view time_label;
  std::string_view privacy_title;
  std::string_view privacy_body;
  std::string_view deny;
  std::string_view approve;
  // Shown when the Station withdrew the review because its connection ended.
  std::string_view withdrawn_notice;
  std::string_view dismiss;
};

// Without extern, a const at namespace scope would be private to each source file.
extern const RecoveryCopy RECOVERY_EN;
extern const RecoveryCopy RECOVERY_FR;
extern const RecoveryCopy RECOVERY_DE;
extern const RecoveryCopy RECOVERY_ES;
extern const RecoveryCopy RECOVERY_IT;
extern const RecoveryCopy RECOVERY_PL;
extern const RecoveryCopy RECOVERY_NL;
extern const ui::i18n::CopyTable<RecoveryCopy> RECOVERY;

extern const LocalReleaseCopy LOCAL_RELEASE_EN;
extern const LocalReleaseCopy LOCAL_RELEASE_FR;
extern const LocalReleaseCopy LOCAL_RELEASE_DE;
extern const LocalReleaseCopy LOCAL_RELEASE_ES;
extern const LocalReleaseCopy LOCAL_RELEASE_IT;
extern const LocalReleaseCopy LOCAL_RELEASE_PL;
extern const LocalReleaseCopy LOCAL_RELEASE_NL;
extern const ui::i18n::CopyTable<LocalReleaseCopy> LOCAL_RELEASE;

}  // namespace tarno::desktop::station_copy
