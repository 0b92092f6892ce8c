#pragma once

// The Activity page's own texts, 5 per language by position. The rest (the
// chip and section names, Refresh, Loading…) come from the glossary and the
// workbench record.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::activity_copy {

using ActivityCopy = i18n::PositionalCopy<5>;

inline constexpr std::size_t description = 0;
inline constexpr std::size_t all = 1;
inline constexpr std::size_t no_activity = 2;
inline constexpr std::size_t no_activity_body = 3;
inline constexpr std::size_t expires = 4;

extern const ActivityCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ActivityCopy> TABLE;

}  // namespace tarno::ui::chat::activity_copy
