/*
 * Names positions in the fixed-size text record that each language fills, so that page code can
 * write copy[workbench_copy::try_again] instead of a bare 4. One number selects the same text in
 * each language, so a constant and the matching entries of the records have to change together. A
 * component gets the record for its language by passing the table to i18n::use_copy, then indexes
 * it with these names.
 */
#pragma once

// The workbench pages' texts, 166 per language by position; the kit uses
// 2 "Loading…", 3 "Refresh" and 4 "Try again". The rest belong to the pages;
// the positions named here are the ones filled so far.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::workbench_copy {

using WorkbenchCopy = i18n::PositionalCopy<166>;
// Each constant is an index into the record and has to stay below 166. For example, loading = 2
// selects "Chargement…" in the French record and "Laden…" in the Dutch one.
inline constexpr std::size_t loading = 2;
inline constexpr std::size_t refresh = 3;
inline constexpr std::size_t try_again = 4;

// The Passage page: its action bar and header.
inline constexpr std::size_t pause = 20;
inline constexpr std::size_t resume = 21;
inline constexpr std::size_t cancel_passage = 22;
inline constexpr std::size_t roll_back = 23;
inline constexpr std::size_t passage_title = 24;
inline constexpr std::size_t passage_description = 25;

// The change journal panel and its recovery review rows.
inline constexpr std::size_t recovery_review = 81;
inline constexpr std::size_t request_recovery_review = 82;
inline constexpr std::size_t creating_review = 83;
inline constexpr std::size_t select_for_recovery = 84;
inline constexpr std::size_t recovery_timeline = 85;
inline constexpr std::size_t local_owner_approval = 86;
inline constexpr std::size_t owner_approval_note = 87;
inline constexpr std::size_t cancel_review = 88;
inline constexpr std::size_t no_recovery_reviews = 89;
inline constexpr std::size_t targets = 90;
inline constexpr std::size_t recovery_select_hint = 91;
inline constexpr std::size_t recovery_pause_hint = 92;
inline constexpr std::size_t events = 93;
inline constexpr std::size_t expected_changes = 94;
inline constexpr std::size_t journal_privacy = 95;
inline constexpr std::size_t local_target_kept = 96;
inline constexpr std::size_t recovery_receipt = 97;
inline constexpr std::size_t confirm = 98;

// The desktop's Stations route: its two tabs and their list's label.
inline constexpr std::size_t this_computer = 44;
// The groups follow the pages, not the numbers: this one goes back to 44 after the journal's 98.
// Search the whole list before giving a number to a new name.
inline constexpr std::size_t all_stations = 45;
inline constexpr std::size_t station_view = 46;

// Shared by the pages.
inline constexpr std::size_t status = 9;
inline constexpr std::size_t protocol = 10;
inline constexpr std::size_t capabilities = 11;
inline constexpr std::size_t created = 15;
inline constexpr std::size_t model = 16;
inline constexpr std::size_t hash = 17;
inline constexpr std::size_t bytes = 18;
inline constexpr std::size_t expected_platform = 19;
inline constexpr std::size_t chamber = 68;
// Position 110 falls between create (109) and versions (112) of the Skills group, although the
// name is kept here with the shared ones.
inline constexpr std::size_t cancel = 110;
inline constexpr std::size_t back = 162;

// The Skills pages.
inline constexpr std::size_t skills_description = 100;
inline constexpr std::size_t new_skill = 101;
inline constexpr std::size_t no_skills = 102;
inline constexpr std::size_t no_skills_body = 103;
inline constexpr std::size_t scope_private = 104;
inline constexpr std::size_t scope_organisation = 105;
inline constexpr std::size_t name = 106;
inline constexpr std::size_t slug = 107;
inline constexpr std::size_t description = 108;
inline constexpr std::size_t create = 109;
inline constexpr std::size_t versions = 112;
inline constexpr std::size_t no_versions = 113;
inline constexpr std::size_t publish_version = 114;
inline constexpr std::size_t choose_archive = 115;
inline constexpr std::size_t archive_hint = 116;
inline constexpr std::size_t archive_not_tar = 117;
inline constexpr std::size_t archive_size = 118;
inline constexpr std::size_t publisher = 119;
inline constexpr std::size_t publisher_key = 120;
inline constexpr std::size_t data_flow = 121;
inline constexpr std::size_t network = 122;
inline constexpr std::size_t revoke_skill = 123;
inline constexpr std::size_t revoke_version = 124;
inline constexpr std::size_t revoke_warning = 125;
inline constexpr std::size_t confirm_revocation = 126;
// The numbering skips 127 here and 148 before bindings. A skipped number is still a slot of the
// record, so later names must not move down to close the gap.
inline constexpr std::size_t trusted_evaluations = 128;
inline constexpr std::size_t trusted_provenance = 129;
inline constexpr std::size_t package_hash = 130;
inline constexpr std::size_t instruction_hash = 131;
inline constexpr std::size_t statement_hash = 132;
inline constexpr std::size_t supplemental_evaluations = 133;
inline constexpr std::size_t supplemental_provenance = 134;
inline constexpr std::size_t evaluator = 135;
inline constexpr std::size_t no_evaluations = 136;
inline constexpr std::size_t proposals = 137;
inline constexpr std::size_t no_proposals = 138;
inline constexpr std::size_t installed = 139;
inline constexpr std::size_t updates = 140;
inline constexpr std::size_t no_updates = 141;
inline constexpr std::size_t apply_exact_update = 142;
inline constexpr std::size_t enable = 143;
inline constexpr std::size_t disable = 144;
inline constexpr std::size_t enabled = 145;
inline constexpr std::size_t disabled = 146;
// Names such as remove and hash also exist in the standard library, so write them qualified, as
// workbench_copy::remove.
inline constexpr std::size_t remove = 147;
inline constexpr std::size_t bindings = 149;
inline constexpr std::size_t create_exact_binding = 150;
inline constexpr std::size_t no_bindings = 151;

// The Passage page's Seal export and Skill proposal.
inline constexpr std::size_t export_portable_seal = 26;
// Carries on from passage_description (25), so the two Passage groups together cover 20 to 34
// without a gap.
inline constexpr std::size_t preparing_seal = 27;
inline constexpr std::size_t seal_export_failed = 28;
inline constexpr std::size_t propose_as_skill = 29;
inline constexpr std::size_t proposal_explained = 30;
inline constexpr std::size_t target_skill = 31;
inline constexpr std::size_t candidate_version = 32;
inline constexpr std::size_t proposal_created = 33;
inline constexpr std::size_t open_skill = 34;

// A const object at namespace scope is private to its source file by default; extern lets all
// users share the one definition.
extern const WorkbenchCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<WorkbenchCopy> TABLE;

}  // namespace tarno::ui::chat::workbench_copy
