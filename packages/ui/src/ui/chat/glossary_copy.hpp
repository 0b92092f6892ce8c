/*
 * Names the positions of the glossary strings, so callers index a language's record by term
 * instead of by bare number. The constants run from 0 to 21 without gaps and must follow the order
 * of the strings in each record.
 */
#pragma once

// The product's own terms, 22 per language by position, shared by the frame,
// the palette and the workbench pages.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::glossary {

using GlossaryCopy = i18n::PositionalCopy<22>;

inline constexpr std::size_t chat = 0;
inline constexpr std::size_t task = 1;
inline constexpr std::size_t stations = 2;
inline constexpr std::size_t skills = 3;
inline constexpr std::size_t activity = 4;
inline constexpr std::size_t station = 5;
inline constexpr std::size_t tarno_station = 6;
inline constexpr std::size_t computer_for_tasks = 7;
// For example, entry 8 of EN is the sentence beginning "A computer you let Tarno use".
inline constexpr std::size_t station_definition = 8;
inline constexpr std::size_t chamber = 9;
inline constexpr std::size_t chamber_long = 10;
inline constexpr std::size_t chamber_definition = 11;
inline constexpr std::size_t passage = 12;
inline constexpr std::size_t passage_long = 13;
inline constexpr std::size_t passage_definition = 14;
inline constexpr std::size_t gate = 15;
inline constexpr std::size_t approval_needed = 16;
inline constexpr std::size_t gate_definition = 17;
inline constexpr std::size_t seal = 18;
inline constexpr std::size_t seal_definition = 19;
inline constexpr std::size_t skill = 20;
// Last valid index: a new term takes 22 and needs PositionalCopy<23> plus a string in all seven
// records.
inline constexpr std::size_t skill_definition = 21;

extern const GlossaryCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<GlossaryCopy> TABLE;

}  // namespace tarno::ui::chat::glossary
