/*
 * Declares one record type for a full set of texts and the table from which a caller picks the set
 * for its language.
 */
#pragma once

// The reliability comparison's texts: the panel around the cards, then the
// cards' labels and bands.

#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::reliability_copy {

// The members do not own their text, so whatever fills them must outlive the record, as string
// literals do.
struct ReliabilityCopy {
  std::string_view verified_reliability;
  std::string_view advisory_only;
  std::string_view intro;
  std::string_view loading;
  std::string_view unavailable;
  std::string_view no_evidence;
  std::string_view terminal_passages;
  std::string_view verified;
  std::string_view pass_rate;
  std::string_view rollback_rate;
  std::string_view median_duration;
  std::string_view evidence_age;
  std::string_view empty_window;
  std::string_view band_insufficient;
  std::string_view band_needs_attention;
  std::string_view band_established;
  std::string_view band_strong;
  std::string_view cancellations_note;
  std::string_view last_30_days;
};

// Without extern, const objects at namespace scope would be private to each source file.
extern const ReliabilityCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ReliabilityCopy> TABLE;

}  // namespace tarno::ui::chat::reliability_copy
