#pragma once

// The Gate page's own texts, by position. "Back", "Loading…" and "Expected
// changes" come from the workbench record, the product's terms from the
// glossary.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::gate_copy {

using GateCopy = i18n::PositionalCopy<18>;

inline constexpr std::size_t owner_controlled = 0;
inline constexpr std::size_t action = 1;
inline constexpr std::size_t requester = 2;
inline constexpr std::size_t skill = 3;
inline constexpr std::size_t capabilities = 4;
inline constexpr std::size_t why_approval = 5;
inline constexpr std::size_t risk = 6;
inline constexpr std::size_t expires = 7;
inline constexpr std::size_t capability = 8;
inline constexpr std::size_t action_hash = 9;
inline constexpr std::size_t link_invalid = 10;
inline constexpr std::size_t link_invalid_body = 11;
inline constexpr std::size_t deny = 12;
inline constexpr std::size_t allow_once = 13;
inline constexpr std::size_t allow_passage = 14;
inline constexpr std::size_t technical_details = 15;
inline constexpr std::size_t data_leaving = 16;
// A pending Gate that names no action hash: nothing can be bound to a decision.
inline constexpr std::size_t cannot_decide = 17;

extern const GateCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<GateCopy> TABLE;

}  // namespace tarno::ui::chat::gate_copy
