/*
 * Names each place in a language's record, so that code writes copy[approval_needed] instead of 16
 * and gets the matching text whichever language's record it holds. The indices run from 0 to 49
 * without a gap. A new text is easiest to add at the end: a constant 50, a record size of 51 and
 * one more text in all seven lists, since renumbering would mean moving texts in each list too.
 */
#pragma once

// The texts of the Passage details drawer and its Passage map, 50 per language
// by position. Other workbench and chat components read single texts of it.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::passage_details_copy {

using PassageDetailsCopy = i18n::PositionalCopy<50>;

// Besides naming the drawer, this text labels the link from a waiting row of the map to its Gate.
inline constexpr std::size_t passage_details = 0;
inline constexpr std::size_t close_details = 1;
inline constexpr std::size_t passage_map = 2;
inline constexpr std::size_t contract = 3;
inline constexpr std::size_t inspect = 4;
inline constexpr std::size_t route = 5;
inline constexpr std::size_t act = 6;
inline constexpr std::size_t verify = 7;
inline constexpr std::size_t seal = 8;
inline constexpr std::size_t contract_reviewed = 9;
inline constexpr std::size_t checking_policy = 10;
inline constexpr std::size_t environment_selected = 11;
inline constexpr std::size_t running_actions = 12;
// map_phases shows this text in three rows: Act once something was done, Verify once a
// verification event was seen or the Passage is sealed, and Seal when it is sealed. New wording
// has to fit them all.
inline constexpr std::size_t actions_recorded = 13;
inline constexpr std::size_t verification_not_run = 14;
inline constexpr std::size_t no_seal = 15;
inline constexpr std::size_t approval_needed = 16;
inline constexpr std::size_t technical_details = 17;
inline constexpr std::size_t no_station_actions = 18;
inline constexpr std::size_t review_outcome = 19;
// 20 to 30: the human verification and owner review controls.
inline constexpr std::size_t requester_review = 20;
inline constexpr std::size_t station_owner_review = 21;
inline constexpr std::size_t verification_summary = 22;
inline constexpr std::size_t describe_checks = 23;
inline constexpr std::size_t decision_immutable = 24;
inline constexpr std::size_t mark_failed = 25;
inline constexpr std::size_t confirm_outcome = 26;
inline constexpr std::size_t recording = 27;
inline constexpr std::size_t waiting_requester = 28;
inline constexpr std::size_t waiting_owner = 29;
inline constexpr std::size_t summary_needed = 30;
// The held output.
inline constexpr std::size_t output_held = 31;
inline constexpr std::size_t output_held_explained = 32;
inline constexpr std::size_t categories = 33;
inline constexpr std::size_t values = 34;
inline constexpr std::size_t output_size = 35;
inline constexpr std::size_t artifacts = 36;
inline constexpr std::size_t artifact_details = 37;
inline constexpr std::size_t action = 38;
inline constexpr std::size_t request_release = 39;
inline constexpr std::size_t sending_request = 40;
inline constexpr std::size_t request_recorded = 41;
inline constexpr std::size_t delivered = 42;
inline constexpr std::size_t queued = 43;
inline constexpr std::size_t owner_approved = 44;
inline constexpr std::size_t not_released = 45;
inline constexpr std::size_t review_expired = 46;
inline constexpr std::size_t release_failed = 47;
// Unlike release_failed, which lets the reader retry after a check of the Station, this one tells
// them to hold off until the result is reconciled. Translations have to keep the two apart.
inline constexpr std::size_t effect_unknown = 48;
inline constexpr std::size_t send_failed = 49;

extern const PassageDetailsCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<PassageDetailsCopy> TABLE;

}  // namespace tarno::ui::chat::passage_details_copy
