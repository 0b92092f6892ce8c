#pragma once

// The console shell's texts, 55 per language; the frame and the palette use
// 1 "Control", 5, 7, 8, 28, 29 "Docs", 31 "Close menu", 32 "Skip to content",
// 34, 49 "Command palette (⌘K)", 50, 51 "Nothing matches", 52, 53 and 54.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::console::shell_copy {

using ShellCopy = i18n::PositionalCopy<55>;

extern const ShellCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ShellCopy> TABLE;

}  // namespace tarno::ui::console::shell_copy
