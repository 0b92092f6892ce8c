// The sign-in page's texts in all seven languages, and the page following the language.

#include "ui/console/sign_in_copy.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "temporary_home.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::console {
namespace sign_in_copy_test {

using namespace tarno::reactive;
using i18n::Lang;
using sign_in_copy::SignInCopy;

// Every text of a record with its name; the strength label of score 0 is empty on purpose.
std::vector<std::pair<std::string, std::string_view>> texts(const SignInCopy& c) {
  // The order is the same for each record, so entry i is the same text in any two languages; the
  // translation test compares by position. A field left out here is checked by neither test. The
  // views own nothing, so the text behind the record has to outlive the list.
  std::vector<std::pair<std::string, std::string_view>> all{
      {"title_create", c.title_create},
      {"title_sign_in", c.title_sign_in},
      {"sub_create", c.sub_create},
      {"sub_sign_in", c.sub_sign_in},
      {"mismatch", c.mismatch},
      {"email_label", c.email_label},
      {"email_invalid", c.email_invalid},
      {"email_placeholder", c.email_placeholder},
      {"password_label", c.password_label},
      {"confirm_label", c.confirm_label},
      {"password_placeholder_create", c.password_placeholder_create},
      {"password_placeholder_sign_in", c.password_placeholder_sign_in},
      {"confirm_placeholder", c.confirm_placeholder},
      {"show_password", c.show_password},
      {"hide_password", c.hide_password},
      {"busy_create", c.busy_create},
      {"busy_sign_in", c.busy_sign_in},
      {"submit_create", c.submit_create},
      {"submit_sign_in", c.submit_sign_in},
      {"divider", c.divider},
      {"browser_button", c.browser_button},
      {"browser_hint", c.browser_hint},
      {"second_factor", c.second_factor},
      {"create_hint", c.create_hint},
      {"have_account", c.have_account},
      {"switch_to_sign_in", c.switch_to_sign_in},
      {"new_here", c.new_here},
      {"switch_to_create", c.switch_to_create},
      {"claim", c.claim},
      {"claim_em", c.claim_em},
      {"trace_title", c.trace_title},
  };
  // The index is the password score, so "abcdefgh", which scores 1, shows strength[1].
  for (int i = 1; i <= 4; ++i) all.emplace_back("strength " + std::to_string(i), c.strength[i]);
  // Each stage holds a name and a text, which adds 6 entries. With 31 single fields, 4 strengths
  // and 4 points the list has 45.
  for (int i = 0; i < 3; ++i) {
    all.emplace_back("stage name " + std::to_string(i), c.stages[i][0]);
    all.emplace_back("stage text " + std::to_string(i), c.stages[i][1]);
  }
  for (int i = 0; i < 4; ++i) all.emplace_back("point " + std::to_string(i), c.points[i]);
  return all;
}

TEST(SignInCopy, EveryTextExistsInAllSevenLanguages) {
  for (const Lang lang : i18n::all_langs) {
    const auto& copy = i18n::copy_for(lang, sign_in_copy::TABLE);
    // Score 0 must have no label in any language, so it is checked apart from the list.
    EXPECT_TRUE(copy.strength[0].empty()) << i18n::lang_code(lang);
    for (const auto& [name, text] : texts(copy))
      EXPECT_FALSE(text.empty()) << i18n::lang_code(lang) << ": " << name;
  }
}

TEST(SignInCopy, EveryOtherLanguageIsTranslated) {
  const auto english = texts(sign_in_copy::EN);
  for (const Lang lang : i18n::all_langs) {
    // English compared with itself would match in all 45 entries.
    if (lang == Lang::En) continue;
    const auto own = texts(i18n::copy_for(lang, sign_in_copy::TABLE));
    // Counts texts equal to the English one at the same position. At most 3 of the 45 may match,
    // so a record copied from English and left as it was fails.
    std::size_t same = 0;
    for (std::size_t i = 0; i < own.size(); ++i)
      if (own[i].second == english[i].second) ++same;
    // A word or two may be the same ("Password", "Drop-in"), never the page.
    EXPECT_LE(same, 3u) << i18n::lang_code(lang);
    // The second-factor text names the browser button as that language labels it.
    const auto& copy = i18n::copy_for(lang, sign_in_copy::TABLE);
    EXPECT_NE(copy.second_factor.find(copy.browser_button), std::string_view::npos)
        << i18n::lang_code(lang);
  }
  // The loop skips English, so its second-factor text is checked here.
  EXPECT_NE(sign_in_copy::EN.second_factor.find(sign_in_copy::EN.browser_button),
            std::string_view::npos);
}

// Carries the address where root leaves its language signal. Equality compares that address, not
// the language.
struct RootProps {
  Signal<Lang>* out;
  bool operator==(const RootProps&) const = default;
};

// Provides the language as the console does and hands the signal out through the props, so the
// test can change it from outside the tree.
Node root(Scope& cx, const RootProps& p) {
  auto lang = i18n::provide_console_lang(cx);
  *p.out = lang;
  // Empty services are enough because the test never submits the form or starts a browser sign-in.
  return component(console_guard, ConsoleGuardProps{AuthServices{}, Node()});
}

// The meter is hidden from assistive technology, so it is found by its class.
std::string strength_label(TestApp& app) {
  // Anything but exactly one label gives a marker that matches no expected text, so a missing or
  // doubled meter fails the comparison.
  const auto labels = find_all_by_class(app.dom().body(), "lbl");
  return labels.size() == 1 ? labels[0]->text_content() : "(no meter)";
}

// The guard looks for a stored token, and finding one would show the signed-in child instead of
// the sign-in page.
class SignInLanguageTest : public testing::TemporaryHome {};

TEST_F(SignInLanguageTest, ThePageFollowsTheLanguageAtOnce) {
  // Only a placeholder: mounting root replaces it with the provided signal, so the app must be
  // built before the first set.
  Signal<Lang> lang(Lang::En);
  TestApp app(component(root, RootProps{&lang}));
  lang.set(Lang::Fr);
  app.settle();
  EXPECT_NE(app.by_role("heading", "Retour à la salle de contrôle."), nullptr) << app.html();
  const auto* email = app.by_label("E-mail professionnel");
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->attr("placeholder"), "vous@entreprise.eu");
  EXPECT_NE(app.by_role("button", "Se connecter"), nullptr);
  EXPECT_NE(app.by_role("button", "Se connecter avec votre navigateur"), nullptr);
  EXPECT_NE(app.by_label("Afficher le mot de passe"), nullptr);

  app.click(app.by_role("button", "Créer un compte"));
  EXPECT_NE(app.by_role("heading", "Ouvrez votre propre passerelle."), nullptr);
  // Eight letters and nothing else score 1, the lowest score with a label.
  app.type(app.by_label("Mot de passe"), "abcdefgh");
  EXPECT_EQ(strength_label(app), "faible");

  // Changed while the create form is open and filled. The Polish create heading shows that the
  // mode survives as well as the typed password.
  lang.set(Lang::Pl);
  app.settle();
  EXPECT_NE(app.by_role("heading", "Otwórz własną bramę."), nullptr);
  EXPECT_NE(app.by_role("button", "Utwórz moją bramę"), nullptr);
  EXPECT_EQ(strength_label(app), "słabe");
  EXPECT_EQ(app.by_label("Hasło")->value(), "abcdefgh");  // the fields keep what was typed
}

}  // namespace sign_in_copy_test
}  // namespace tarno::ui::console
