// The body of one model card and the capability icons in the in-memory
// document: badge and blocked note by policy state, context label,
// capabilities in their order, residency and the in-app policy link.

#include "ui/chat/model_picker/model_card.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "model_picker_fixtures.hpp"
#include "reactive/reactive.hpp"
#include "reactive/router.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace model_card_test {

using namespace tarno::reactive;
using S = ModelPolicyState;

// Mounts ModelCardBody in a small host that supplies the router and the language through context,
// then reads the resulting document by class name. CardTest keeps the router, the language signal
// and the app together, so a test can change the language or read the path after mounting. Each
// case calls mount() with props built from a catalogue model and a policy state, which gives it a
// fresh tree. The last test mounts CapIcon in a host of its own, with no context at all.
struct CardHostProps {
  Router router;
  Signal<i18n::Lang> lang;
  ModelCardBodyProps card;
  bool operator==(const CardHostProps&) const = default;
};

// The "card" element is what root() looks up, and the card's pieces become its direct children,
// which the order check relies on.
Node card_host(Scope& cx, const CardHostProps& p) {
  provide_context(cx, p.router);
  provide_context(cx, p.lang);
  return h("div").id("card").child(ModelCardBody(p.card));
}

struct CardTest : ::testing::Test {
  Router router{{"/chat/app", "/console/policies"}, "/chat/app"};
  Signal<i18n::Lang> lang{i18n::Lang::En};
  // Declared after router and lang, so it is destroyed before them.
  std::unique_ptr<TestApp> app;

  void mount(ModelCardBodyProps props) {
    // Tears the old app down before the new one is built; the assignment alone would keep both
    // alive for a moment.
    app.reset();
    app = std::make_unique<TestApp>(
        component(card_host, CardHostProps{router, lang, std::move(props)}));
  }
  // Gives defaults for what a case does not test; a test that needs a description or other
  // residency texts changes the returned value before mounting.
  static ModelCardBodyProps props(api::ModelView model, S state) {
    return {model, model_id(model), std::nullopt, "t-canal", "EU sovereign", state};
  }
  // Needs a mounted app. Nodes found through it belong to that app, so look them up again after
  // each mount().
  const DomNode& root() { return *app->by_id("card"); }
  std::vector<const DomNode*> all(std::string_view cls) { return find_all_by_class(root(), cls); }
};

TEST_F(CardTest, BadgeAndNoteFollowThePolicyState) {
  const auto model = model_picker_testing::catalogue_model("openai", "gpt-5.1", "us");
  struct Case {
    S state;
    std::string gate;  // empty: no badge
    std::string badge_text;
    std::string reason;  // empty: no note
  };
  // The three blocked states share one badge class and text, and only the note tells the reasons
  // apart. Rerouted has a badge but no note, because the model can still be chosen.
  const std::vector<Case> cases{
      {S::NoPolicy, "", "", ""},
      {S::Allowed, "chat-mp-gate ok", "Eligible under your policy", ""},
      {S::Rerouted, "chat-mp-gate reroute", "Will use a policy-approved fallback", ""},
      {S::BlockedLocation, "chat-mp-gate no", "Blocked by residency policy",
       "Unavailable because this model runs in a location your organisation has not enabled."},
      {S::BlockedProvider, "chat-mp-gate no", "Blocked by residency policy",
       "Unavailable because your organisation has not enabled this provider."},
      {S::BlockedProviderAndLocation, "chat-mp-gate no", "Blocked by residency policy",
       "Unavailable because this model's provider and location are not enabled."},
  };
  for (const auto& c : cases) {
    // The state's number is added to the failure messages to tell which case broke.
    const auto name = static_cast<int>(c.state);
    mount(props(model, c.state));
    const auto* header = all("chat-mp-card-h").at(0);
    EXPECT_EQ(header->children.at(0)->text_content(), "openai/gpt-5.1") << name;
    if (c.gate.empty()) {
      // Without a policy the header holds the model's name alone, with no empty badge element left
      // behind.
      EXPECT_EQ(header->children.size(), 1U) << name;
    } else {
      const auto* badge = header->children.at(1);
      EXPECT_EQ(badge->attr("class"), c.gate) << name;
      EXPECT_EQ(badge->attr("title"), c.badge_text) << name;
      EXPECT_EQ(badge->attr("aria-label"), c.badge_text) << name;
      // The badge has no child nodes, so its title and aria-label are the only places that carry
      // its meaning.
      EXPECT_TRUE(badge->children.empty()) << name;
    }
    const auto notes = all("chat-mp-policy-note");
    // ASSERT and not EXPECT, because notes[0] is read next and would be out of range if the note
    // were missing.
    ASSERT_EQ(notes.size(), c.reason.empty() ? 0U : 1U) << name;
    if (!c.reason.empty()) {
      EXPECT_EQ(notes[0]->attr("role"), "note");
      EXPECT_EQ(notes[0]->children.at(0)->text_content(), c.reason) << name;
      const auto* link = notes[0]->children.at(1);
      EXPECT_EQ(link->tag, "a");
      EXPECT_EQ(link->attr("href"), "/console/policies");
      EXPECT_EQ(link->attr("class"), "chat-mp-policy-link");
      EXPECT_EQ(link->text_content(), "Review policies");
    }
  }
}

TEST_F(CardTest, PolicyLinkNavigatesInsideTheApplication) {
  mount(
      props(model_picker_testing::catalogue_model("openai", "gpt-5.1", "us"), S::BlockedProvider));
  const auto* link = all("chat-mp-policy-link").at(0);
  // A Ctrl+click is left to the browser, which can open a new tab, so the default is not prevented
  // and the path stays. It comes before the plain click, which moves the router away from
  // "/chat/app".
  const auto modified = app->click(link, Modifiers{.ctrl = true});
  EXPECT_FALSE(modified.default_prevented);
  EXPECT_EQ(router.path().peek(), "/chat/app");
  const auto plain = app->click(link);
  EXPECT_TRUE(plain.default_prevented);
  EXPECT_EQ(router.path().peek(), "/console/policies");
}

TEST_F(CardTest, MetaShowsContextCapabilitiesAndResidency) {
  struct Case {
    std::optional<std::uint64_t> context;
    std::optional<bool> reasoning;
    std::optional<bool> vision;
    std::optional<bool> tools;
    std::string ctx;
    std::vector<std::string> caps;  // titles, in order
  };
  // The rows cover the context label: no value gives "n/a", 999 stays as it is, 32'000 becomes
  // "32k" and 2'000'000 becomes "2M". An unset capability and one set to false both give no icon.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "n/a", {}},
      {128'000, false, false, false, "128k", {}},
      {2'000'000, true, true, true, "2M", {"Reasoning", "Vision", "Tools"}},
      {999, std::nullopt, true, true, "999", {"Vision", "Tools"}},
      {32'000, true, std::nullopt, std::nullopt, "32k", {"Reasoning"}},
  };
  for (const auto& c : cases) {
    auto model = model_picker_testing::catalogue_model("mistral", "m", "eu", true, "FR");
    model.context_tokens = c.context;
    model.supports_reasoning = c.reasoning;
    model.supports_vision = c.vision;
    model.supports_tools = c.tools;
    mount(props(model, S::Allowed));
    EXPECT_EQ(all("chat-mp-ctx").at(0)->text_content(), c.ctx);
    const auto* caps = all("chat-mp-caps").at(0);
    // Collected in document order, so the comparison checks the sequence as well as the set of
    // icons.
    std::vector<std::string> titles;
    for (const auto* icon : caps->children) {
      EXPECT_EQ(icon->attr("class"), "capi");
      EXPECT_EQ(icon->attr("aria-label"), icon->attr("title"));
      titles.push_back(icon->attr("title").value_or(""));
    }
    EXPECT_EQ(titles, c.caps) << c.ctx;
  }

  // The last argument is empty here, where the loop above passes "FR"; the flag is still drawn,
  // labelled "Unspecified region".
  auto model = model_picker_testing::catalogue_model("azure", "gpt-4o", "eu", false, "");
  auto p = props(model, S::NoPolicy);
  p.sovereignty_class = "t-amber";
  p.sovereignty_label = "EU-region · US-owned";
  p.description = "A description.";
  mount(p);
  const auto* res = all("chat-mp-res").at(0);
  EXPECT_EQ(res->children.at(0)->attr("class"), "flag-svg fi-inline");
  EXPECT_EQ(res->children.at(0)->attr("aria-label"), "Unspecified region");
  EXPECT_EQ(res->children.at(1)->attr("class"), "tag t-amber");
  EXPECT_EQ(res->children.at(1)->text_content(), "EU-region · US-owned");
  EXPECT_EQ(all("chat-mp-card-desc").at(0)->text_content(), "A description.");
  // The four pieces sit directly in the card's element, in order.
  std::vector<std::string> order;
  // A child without a class is recorded as an empty string, so an unexpected element also breaks
  // the comparison.
  for (const auto* child : root().children) order.push_back(child->attr("class").value_or(""));
  EXPECT_EQ(order,
            (std::vector<std::string>{"chat-mp-card-h", "chat-mp-card-desc", "chat-mp-card-meta"}));
}

TEST_F(CardTest, TextsFollowTheLanguage) {
  auto model = model_picker_testing::catalogue_model("openai", "gpt-5.1", "us");
  model.supports_tools = true;
  mount(props(model, S::BlockedLocation));
  // The card is not mounted again: the new texts have to arrive through the signal in context, and
  // settle() lets the update finish before the document is read.
  lang.set(i18n::Lang::De);
  app->settle();
  EXPECT_EQ(all("chat-mp-policy-link").at(0)->text_content(), "Richtlinien prüfen");
  EXPECT_EQ(all("capi").at(0)->attr("title"), "Tools");
  EXPECT_EQ(all("chat-mp-gate").at(0)->attr("title"), "Durch Datenresidenz-Richtlinie blockiert");
  lang.set(i18n::Lang::Pl);
  app->settle();
  EXPECT_EQ(all("chat-mp-policy-link").at(0)->text_content(), "Sprawdź zasady");
  // "Tools" is the same word in English and German, so this Polish title is what proves that the
  // icon's name follows the language.
  EXPECT_EQ(all("capi").at(0)->attr("title"), "Narzędzia");
}

struct IconHostProps {
  std::string icon;
  bool operator==(const IconHostProps&) const = default;
};
// CapIcon gets its name from the caller, so this host provides neither a router nor a language.
Node icon_host(Scope&, const IconHostProps& p) {
  return h("div").id("icon").child(CapIcon(p.icon, "Name"));
}

TEST(CapIcon, DrawsTheNamedShapeAndAWrenchForAnythingElse) {
  struct Case {
    std::string icon;
    std::vector<std::string> shapes;  // tag, and the path's first command
  };
  // "unknown" expects the same path as "tools", which pins the fallback shape.
  const std::vector<Case> cases{
      {"vision", {"path:M2 12s3", "circle"}},
      {"thinking", {"path:M12 3l1"}},
      {"tools", {"path:M14.5 6"}},
      {"unknown", {"path:M14.5 6"}},
  };
  for (const auto& c : cases) {
    TestApp app(component(icon_host, IconHostProps{c.icon}));
    const auto* span = app.by_id("icon")->children.at(0);
    EXPECT_EQ(span->attr("class"), "capi");
    EXPECT_EQ(span->attr("title"), "Name");
    EXPECT_EQ(span->attr("aria-label"), "Name");
    const auto* svg = span->children.at(0);
    EXPECT_EQ(svg->attr("viewBox"), "0 0 24 24");
    EXPECT_EQ(svg->attr("stroke-width"), "1.8");
    EXPECT_EQ(svg->attr("fill"), "none");
    std::vector<std::string> shapes;
    for (const auto* s : svg->children) {
      // Only a path has a "d" attribute. Its first seven characters identify the shape, as in
      // "path:M2 12s3", while a circle is recorded by its tag alone.
      const auto d = s->attr("d");
      shapes.push_back(d ? s->tag + ":" + d->substr(0, 7) : s->tag);
    }
    EXPECT_EQ(shapes, c.shapes) << c.icon;
  }
}

}  // namespace model_card_test
}  // namespace tarno::ui::chat
