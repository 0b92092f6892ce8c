#pragma once

// Texts of the unavailable screens and notices, 14 per language by position.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::availability {

using AvailabilityCopy = i18n::PositionalCopy<14>;

inline constexpr std::size_t not_available = 0;        // "This option is not available"
inline constexpr std::size_t setting_description = 1;  // the generic one
inline constexpr std::size_t required_setting = 2;
inline constexpr std::size_t required_settings = 3;
inline constexpr std::size_t enable_one = 4;  // "Enable one of these settings"
inline constexpr std::size_t open_chat_settings = 5;
inline constexpr std::size_t member_hint = 6;
inline constexpr std::size_t back_to_chat = 7;
inline constexpr std::size_t chat_off_title = 8;
inline constexpr std::size_t chat_off_text = 9;
inline constexpr std::size_t tasks_off_title = 10;  // the chat shell's Tasks notice
inline constexpr std::size_t tasks_off_text = 11;
inline constexpr std::size_t unchecked_title = 12;  // availability not checked
inline constexpr std::size_t unchecked_text = 13;

extern const AvailabilityCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<AvailabilityCopy> TABLE;

}  // namespace tarno::ui::chat::availability
