#pragma once

// The console shell's texts, 55 per language by position; the frame and the
// palette use the ones named below.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::console::shell_copy {

using ShellCopy = i18n::PositionalCopy<55>;

inline constexpr std::size_t control = 1;
inline constexpr std::size_t models = 5;
inline constexpr std::size_t policies = 7;
inline constexpr std::size_t api_keys = 8;
inline constexpr std::size_t console = 28;
inline constexpr std::size_t docs = 29;
inline constexpr std::size_t close_menu = 31;
inline constexpr std::size_t skip_to_content = 32;
inline constexpr std::size_t switch_organisation = 34;
inline constexpr std::size_t command_palette = 49;
inline constexpr std::size_t jump_to_screen = 50;  // the palette's placeholder
inline constexpr std::size_t nothing_matches = 51;
inline constexpr std::size_t residency = 52;
inline constexpr std::size_t data_protection = 53;
inline constexpr std::size_t policy_as_code = 54;

extern const ShellCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ShellCopy> TABLE;

}  // namespace tarno::ui::console::shell_copy
