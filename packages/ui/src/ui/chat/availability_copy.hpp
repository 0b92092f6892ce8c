#pragma once

// Texts of the unavailable screens and notices, 14 per language: 0 "This
// option is not available", 1 the generic setting description, 2/3 the
// required-setting headings, 4 "Enable one of these settings", 5 "Open Chat
// settings", 6 the member hint, 7 "Back to Chat", 8/9 Chat off, 10/11 the chat
// shell's Tasks notice, 12/13 availability not checked.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::availability {

using AvailabilityCopy = i18n::PositionalCopy<14>;

extern const AvailabilityCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<AvailabilityCopy> TABLE;

}  // namespace tarno::ui::chat::availability
