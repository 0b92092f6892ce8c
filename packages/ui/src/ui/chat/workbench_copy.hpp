#pragma once

// The workbench pages' texts, 166 per language by position; the kit uses
// 2 "Loading…", 3 "Refresh" and 4 "Try again". The rest belong to the pages;
// the positions named here are the ones filled so far.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::workbench_copy {

using WorkbenchCopy = i18n::PositionalCopy<166>;
inline constexpr std::size_t loading = 2;
inline constexpr std::size_t refresh = 3;
inline constexpr std::size_t try_again = 4;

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

extern const WorkbenchCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<WorkbenchCopy> TABLE;

}  // namespace tarno::ui::chat::workbench_copy
