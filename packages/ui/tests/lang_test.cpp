// The language context: codes, the fallback to English and one shared signal.

#include "ui/i18n/lang.hpp"

#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/chat_copy.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/chatadmin_copy.hpp"
#include "ui/console/shell_copy.hpp"

namespace tarno::ui::i18n {
namespace lang_test {

using namespace tarno::reactive;

// Checks the language layer from three sides: the mapping between codes and Lang values, the
// completeness of the copy tables, and the signal that carries the current language. The two
// component tests mount small trees around label, which reads the glossary through use_copy, so
// the rendered paragraph shows which language the tree sees. The outer and inner roots each call
// provide_console_lang and pass the signal out through RootProps, so the test can compare the two
// and set one from outside.
TEST(Lang, CodesAreExact) {
  const std::vector<std::pair<std::string, Lang>> known{
      {"en", Lang::En}, {"fr", Lang::Fr}, {"de", Lang::De}, {"es", Lang::Es},
      {"it", Lang::It}, {"pl", Lang::Pl}, {"nl", Lang::Nl}};
  for (const auto& [code, lang] : known) {
    EXPECT_EQ(lang_from_code(code), lang);
    EXPECT_EQ(lang_code(lang), code);
  }
  // Matching is case-sensitive and on the whole string: "en-GB" is not cut down to "en", and a
  // miss gives nullopt instead of English.
  for (const std::string bad : {"EN", "Fr", "en-GB", "e", "xx", ""})
    EXPECT_EQ(lang_from_code(bad), std::nullopt) << bad;
  EXPECT_EQ(lang_display_name(Lang::Pl), "Polski");
}

TEST(Lang, EveryRecordHasEveryTextInEveryLanguage) {
  for (Lang lang : all_langs) {
    const auto& g = copy_for(lang, chat::glossary::TABLE);
    // The bound is written by hand, so an entry added past index 21 goes unchecked until it is
    // raised.
    for (std::size_t i = 0; i < 22; ++i) EXPECT_FALSE(g[i].empty()) << i;
    const auto& a = copy_for(lang, chat::availability::TABLE);
    for (std::size_t i = 0; i < 14; ++i) EXPECT_FALSE(a[i].empty()) << i;
    namespace sc = console::shell_copy;
    const auto& shell = copy_for(lang, sc::TABLE);
    for (std::size_t i : {sc::control, sc::models, sc::policies, sc::api_keys, sc::console,
                          sc::docs, sc::close_menu, sc::skip_to_content, sc::switch_organisation,
                          sc::command_palette, sc::jump_to_screen, sc::nothing_matches,
                          sc::residency, sc::data_protection, sc::policy_as_code})
      EXPECT_FALSE(shell[i].empty()) << i;
    namespace cc = chat::chat_copy;
    const auto& c = copy_for(lang, cc::TABLE);
    for (std::size_t i : {cc::sign_out, cc::console, cc::policies}) EXPECT_FALSE(c[i].empty()) << i;
    EXPECT_FALSE(c.masked.empty());
    const auto& w = copy_for(lang, chat::workbench_copy::TABLE);
    EXPECT_FALSE(w[chat::workbench_copy::try_again].empty());
    EXPECT_FALSE(chat::custody_copy::get(lang).reason_incident_isolation.empty());
    const auto& admin = copy_for(lang, console::chatadmin_copy::TABLE);
    for (std::size_t i = 0; i < 16; ++i) {
      // Keys are compared with English by position: a translation may change the description, but
      // not a key or the order of the keys.
      EXPECT_EQ((*admin.rollout)[i].key, (*console::chatadmin_copy::EN.rollout)[i].key);
      EXPECT_FALSE((*admin.rollout)[i].description.empty());
    }
  }
}

Node label(Scope& cx) {
  return h("p").child(std::string(use_copy(cx, chat::glossary::TABLE)[chat::glossary::activity]));
}

// The pointers refer to the test's own signals, which must outlive the mounting. outer_root
// dereferences outer, so the null default only suits mounting inner_root by itself.
struct RootProps {
  Signal<Lang>* out;
  Signal<Lang>* outer = nullptr;
  bool operator==(const RootProps&) const = default;
};

Node inner_root(Scope& cx, const RootProps& p) {
  auto lang = provide_console_lang(cx);
  *p.out = lang;
  return component(label);
}

Node outer_root(Scope& cx, const RootProps& p) {
  *p.outer = provide_console_lang(cx);
  return component(inner_root, p);
}

TEST(Lang, NoSignalMeansEnglish) {
  TestApp app(component(label));
  EXPECT_EQ(app.html(), "<p>Activity</p>");
}

TEST(Lang, ASecondProviderSharesTheFirstSignal) {
  // Two separate signals at first; the roots overwrite both while the app mounts.
  Signal<Lang> seen(Lang::En);
  Signal<Lang> outer(Lang::En);
  TestApp app(component(outer_root, RootProps{&seen, &outer}));
  EXPECT_EQ(app.html(), "<p>Activity</p>");
  EXPECT_TRUE(seen == outer);
  // label sits below the inner provider, so a second provider with a signal of its own would leave
  // the text at "Activity" here.
  outer.set(Lang::De);
  app.settle();
  EXPECT_EQ(app.html(), "<p>Aktivität</p>");
}

}  // namespace lang_test
}  // namespace tarno::ui::i18n
