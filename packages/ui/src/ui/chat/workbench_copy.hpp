#pragma once

// The workbench pages' texts, 166 per language by position; the kit uses
// 2 "Loading…", 3 "Refresh" and 4 "Try again". The rest belong to the pages.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::workbench_copy {

using WorkbenchCopy = i18n::PositionalCopy<166>;
inline constexpr std::size_t loading = 2;
inline constexpr std::size_t refresh = 3;
inline constexpr std::size_t try_again = 4;

extern const WorkbenchCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<WorkbenchCopy> TABLE;

}  // namespace tarno::ui::chat::workbench_copy
