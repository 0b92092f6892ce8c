#pragma once

// The product's own terms, 22 per language, shared by the frame, the palette
// and the workbench pages.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::glossary {

using GlossaryCopy = i18n::PositionalCopy<22>;

extern const GlossaryCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<GlossaryCopy> TABLE;

}  // namespace tarno::ui::chat::glossary
