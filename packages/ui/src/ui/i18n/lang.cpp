/*
 * Looks up a language's code and name in one table, and shares the current language down the
 * component tree as a signal in context. The root provides that signal; components below it read
 * it through use_lang, which falls back to English.
 */
#include "ui/i18n/lang.hpp"

#include "reactive/hooks.hpp"

namespace tarno::ui::i18n {
namespace {

struct LangInfo {
  std::string_view code;
  std::string_view name;
};

// Rows stand in the order of Lang's values, because lookups index by ordinal: Lang::De is 2, which
// gives "de". A new language needs its row at the same position.
constexpr std::array<LangInfo, 7> infos{{{"en", "English"},
                                         {"fr", "Français"},
                                         {"de", "Deutsch"},
                                         {"es", "Español"},
                                         {"it", "Italiano"},
                                         {"pl", "Polski"},
                                         {"nl", "Nederlands"}}};

}  // namespace

std::optional<Lang> lang_from_code(std::string_view code) {
  for (Lang lang : all_langs)
    if (infos[ordinal(lang)].code == code) return lang;
  return std::nullopt;
}

std::string_view lang_code(Lang lang) { return infos[ordinal(lang)].code; }
std::string_view lang_display_name(Lang lang) { return infos[ordinal(lang)].name; }

reactive::Signal<Lang> provide_console_lang(reactive::Scope& cx) {
  // The first call decides; the hook slot keeps the same signal afterwards.
  auto* above = reactive::use_context<reactive::Signal<Lang>>(cx);
  auto chosen = above ? *above : reactive::Signal<Lang>(Lang::En);
  return reactive::provide_context(cx, std::move(chosen));
}

Lang use_lang(reactive::Scope& cx) {
  auto* signal = reactive::use_context<reactive::Signal<Lang>>(cx);
  return signal ? signal->read() : Lang::En;
}

}  // namespace tarno::ui::i18n
