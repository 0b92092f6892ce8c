/*
 * Gives names to the positions of a text record, so that a page can ask for a text by constant
 * instead of by bare number. The constants cover 0 to 51 once each and are grouped by the part of
 * the page that shows them. They are plain numbers, and nothing here ties one to the wording at
 * its place: a changed number still compiles and shows another text.
 */
#pragma once

// The Stations pages' own texts, 52 per language by position. The pages take
// the texts they share with the other workbench pages (Loading…, Status,
// Protocol, Cancel, Confirm, Remove …) from the workbench record.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::stations_copy {

using StationsCopy = i18n::PositionalCopy<52>;

// The list and its cards.
inline constexpr std::size_t page_description = 0;
inline constexpr std::size_t no_stations = 1;
inline constexpr std::size_t desktop_hint = 2;
inline constexpr std::size_t owner_controlled = 3;
inline constexpr std::size_t shared_with_you = 4;
inline constexpr std::size_t last_seen = 5;
inline constexpr std::size_t never = 6;
inline constexpr std::size_t connect = 7;
inline constexpr std::size_t unknown = 8;
inline constexpr std::size_t search = 9;
inline constexpr std::size_t all = 10;
// The pairing dialog.
inline constexpr std::size_t pairing_intro = 11;
inline constexpr std::size_t station_name = 12;
inline constexpr std::size_t create_pairing = 13;
inline constexpr std::size_t pairing_instructions = 14;
inline constexpr std::size_t one_time_code = 15;
inline constexpr std::size_t pairing_id = 16;
inline constexpr std::size_t request_expires = 17;
inline constexpr std::size_t open_in_desktop = 18;
inline constexpr std::size_t waiting = 19;
inline constexpr std::size_t confirmed = 20;
inline constexpr std::size_t connected = 21;
inline constexpr std::size_t close = 22;
// The detail page.
inline constexpr std::size_t detail_description = 23;
inline constexpr std::size_t overview = 24;
inline constexpr std::size_t availability = 25;
inline constexpr std::size_t credential = 26;
inline constexpr std::size_t device_key = 27;
inline constexpr std::size_t configuration = 28;
inline constexpr std::size_t data_mode = 29;
inline constexpr std::size_t managed_here = 30;
inline constexpr std::size_t managed_hint = 31;
inline constexpr std::size_t open_desktop_controls = 32;
inline constexpr std::size_t sharing = 33;
inline constexpr std::size_t sharing_description = 34;
inline constexpr std::size_t chambers = 35;
inline constexpr std::size_t no_chambers = 36;
inline constexpr std::size_t no_chambers_hint = 37;
// Listed with the detail page but placed last in the record, after the sharing texts. Moving it to
// 38 to match its group would shift the thirteen positions from `activate` to `owner_only` in
// every language.
inline constexpr std::size_t security = 51;
// The command bar.
inline constexpr std::size_t activate = 38;
inline constexpr std::size_t pause = 39;
inline constexpr std::size_t drain = 40;
inline constexpr std::size_t stop = 41;
// The sharing panel.
inline constexpr std::size_t host_shell_notice = 42;
inline constexpr std::size_t member = 43;
inline constexpr std::size_t permission = 44;
inline constexpr std::size_t use = 45;
inline constexpr std::size_t approve = 46;
inline constexpr std::size_t manage = 47;
inline constexpr std::size_t share_access = 48;
inline constexpr std::size_t shared_access = 49;
inline constexpr std::size_t owner_only = 50;

// The extern is needed: a const object at namespace scope is otherwise private to its source file,
// and the definitions would not be visible to the pages.
extern const StationsCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<StationsCopy> TABLE;

}  // namespace tarno::ui::chat::stations_copy
