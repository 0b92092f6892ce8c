#pragma once

// The interface language: one signal per component tree, English at every
// start and never stored. Components pick their texts from per-language copy
// records by the language's ordinal.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::i18n {

enum class Lang : std::uint8_t { En, Fr, De, Es, It, Pl, Nl };

inline constexpr std::array<Lang, 7> all_langs{Lang::En, Lang::Fr, Lang::De, Lang::Es,
                                               Lang::It, Lang::Pl, Lang::Nl};

// Exact, case-sensitive: "EN", "en-GB" and "" are none.
std::optional<Lang> lang_from_code(std::string_view code);
std::string_view lang_code(Lang lang);
// The language's own name, the same in every interface language.
std::string_view lang_display_name(Lang lang);
constexpr std::size_t ordinal(Lang lang) { return static_cast<std::size_t>(lang); }

// Called by the root at every render: shares a signal already above it, else
// creates one holding En; later calls return the same signal.
reactive::Signal<Lang> provide_console_lang(reactive::Scope& cx);

// The current language (subscribes); En when no signal is in context.
Lang use_lang(reactive::Scope& cx);

// A copy record type's seven instances in language order.
template <class R>
using CopyTable = std::array<const R*, 7>;

template <class R>
const R& copy_for(Lang lang, const CopyTable<R>& table) {
  return *table[ordinal(lang)];
}

// The record of the current language, English without a language signal.
template <class R>
const R& use_copy(reactive::Scope& cx, const CopyTable<R>& table) {
  return copy_for(use_lang(cx), table);
}

}  // namespace tarno::ui::i18n
