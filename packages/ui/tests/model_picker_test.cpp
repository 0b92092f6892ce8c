// The model picker in the in-memory document: the trigger's name and badge,
// opening and closing by pointer and keyboard with focus returned to the
// trigger, picking under the policy, search, provider chips and the local card.

#include "ui/chat/model_picker/model_picker.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "model_picker_fixtures.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::chat {
namespace model_picker_test {

using namespace tarno::reactive;
using model_picker_testing::catalogue_model;
using model_picker_testing::eu_only;
using model_picker_testing::sample_catalogue;
using model_picker_testing::sample_local_model;

// The whole script is compared, not a part of it, so a changed trigger id or a reworded focus call
// fails each check that focus went back to the trigger.
constexpr std::string_view kTriggerFocus =
    "document.getElementById('chat-model-trigger')?.focus();";

// The host is declared before the app and so is destroyed after it. The mounted component holds
// the host's address and its callback writes to it, so that order must stay.
struct PickerTest : ::testing::Test {
  model_picker_testing::PickerHost host;
  std::unique_ptr<TestApp> app;

  // Drops the old app before the signals are written, so the new props and value reach only the
  // app built next. host.picked is not cleared: a test that mounts twice still sees the picks made
  // under the first mount.
  void mount(ChatModelPickerProps props, std::string value = "") {
    app.reset();
    host.props.set(std::move(props));
    host.value.set(std::move(value));
    // The props carry only the host's address, so later changes reach the picker through the
    // host's signals and not through new props.
    app = std::make_unique<TestApp>(
        component(model_picker_testing::picker_host, model_picker_testing::PickerHostProps{&host}));
  }
  // With the default policy, three of the four sample models are eligible and openai/gpt-5.1,
  // whose jurisdiction is "us", is blocked. Passing std::nullopt means no policy at all.
  ChatModelPickerProps catalogue(std::optional<api::PolicyView> policy = eu_only()) {
    ChatModelPickerProps p;
    p.models = sample_catalogue();
    p.policy = std::move(policy);
    return p;
  }
  // Looked up again on each call, so a test sees the node of the latest render instead of keeping
  // an old pointer.
  const DomNode* trigger() { return app->by_id("chat-model-trigger"); }
  // Null while the picker is closed, which is how the tests tell open from closed.
  const DomNode* popover() { return app->by_id("chat-model-picker"); }
  // The picker must be closed, since the trigger toggles and a click on an open one would close
  // it. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void open() {
    ASSERT_EQ(popover(), nullptr);
    app->click(trigger());
    ASSERT_NE(popover(), nullptr);
  }
  std::vector<const DomNode*> cards() {
    return find_all_by_class(app->dom().body(), "chat-mp-card");
  }
  // The id (or local label) of each shown card, in order.
  std::vector<std::string> card_ids() {
    // Blocked cards are included. A card without an id element makes at(0) throw, which fails the
    // test instead of skipping the card.
    std::vector<std::string> ids;
    for (const auto* c : cards())
      ids.push_back(find_all_by_class(*c, "chat-mp-card-id").at(0)->text_content());
    return ids;
  }
  // Returns the first match, or null. Two cards with one id cannot be told apart here, so the
  // duplicate test indexes cards() instead. The local card is found by its label, because that is
  // the text in its id element.
  const DomNode* card(std::string_view id) {
    for (const auto* c : cards())
      if (find_all_by_class(*c, "chat-mp-card-id").at(0)->text_content() == id) return c;
    return nullptr;
  }
  // The active chip gets a trailing star, so one comparison covers labels, order and selection:
  // with Mistral chosen the list holds "Mistral*" and a plain "All".
  std::vector<std::string> chips() {
    std::vector<std::string> out;
    for (const auto* c : find_all_by_class(app->dom().body(), "chat-mp-prov"))
      out.push_back(c->text_content() + (c->has_class("on") ? "*" : ""));
    return out;
  }
  // Takes the bare label, without the star that chips() adds.
  const DomNode* chip(std::string_view label) {
    for (const auto* c : find_all_by_class(app->dom().body(), "chat-mp-prov"))
      if (c->text_content() == label) return c;
    return nullptr;
  }
  // Scripts pile up over the life of an app, so this may be one from an earlier step. It is empty
  // when none has run.
  std::string last_script() {
    const auto& s = app->dom().scripts();
    return s.empty() ? std::string() : s.back().script;
  }
  // An empty string means that the node shows no policy badge, which is what the cases with an
  // empty gate expect.
  std::string gate_class(const DomNode* within_node) {
    const auto gates = find_all_by_class(*within_node, "chat-mp-gate");
    return gates.empty() ? std::string() : gates.at(0)->attr("class").value_or("");
  }
  // Callers open the picker first. The typed text replaces the earlier query.
  void search(std::string text) { app->type(app->by_id("chat-model-search"), std::move(text)); }
};

TEST_F(PickerTest, TriggerNamesTheChosenModelAndItsPolicyState) {
  struct Case {
    const char* name;
    std::optional<api::PolicyView> policy;
    std::string value;
    bool with_local;
    std::string aria_label;
    std::string shown;
    std::string spoken;
    // The full class of the badge, or empty where none may be shown.
    std::string gate;
  };
  // openai/gpt-5.1 is "us" under an EU policy, so it is blocked; with "reroute" and mistral in the
  // chain, a connected EU model, the same id becomes rerouted. Ids missing from the catalogue, the
  // local one included, get no badge, and the spoken name then ends after the id or label.
  const std::vector<Case> cases{
      {"allowed", eu_only(), "mistral/mistral-small-latest", false, "",
       "mistral/mistral-small-latest",
       "Model: mistral/mistral-small-latest. Eligible under your policy", "chat-mp-gate ok"},
      {"blocked", eu_only(), "openai/gpt-5.1", false, "", "openai/gpt-5.1",
       "Model: openai/gpt-5.1. Blocked by residency policy", "chat-mp-gate no"},
      {"rerouted", eu_only("reroute", {"mistral"}), "openai/gpt-5.1", false, "", "openai/gpt-5.1",
       "Model: openai/gpt-5.1. Will use a policy-approved fallback", "chat-mp-gate reroute"},
      {"no policy", std::nullopt, "openai/gpt-5.1", false, "Chat model", "openai/gpt-5.1",
       "Chat model: openai/gpt-5.1", ""},
      {"local chosen", eu_only(), "station-local/bindinghash1", true, "",
       "Local model · llama3.1:8b", "Model: Local model · llama3.1:8b", ""},
      {"local id without a local model", eu_only(), "station-local/bindinghash1", false, "",
       "station-local/bindinghash1", "Model: station-local/bindinghash1", ""},
      {"unknown id", eu_only(), "retired/model", false, "", "retired/model", "Model: retired/model",
       ""},
  };
  for (const auto& c : cases) {
    auto props = catalogue(c.policy);
    props.aria_label = c.aria_label;
    if (c.with_local) props.local_model = sample_local_model();
    mount(props, c.value);
    const auto* t = trigger();
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->attr("aria-label"), c.spoken) << c.name;
    EXPECT_EQ(find_all_by_class(*t, "chat-mp-trigger-label").at(0)->text_content(), c.shown)
        << c.name;
    EXPECT_EQ(gate_class(t), c.gate) << c.name;
    EXPECT_EQ(t->attr("aria-expanded"), "false") << c.name;
    EXPECT_EQ(t->parent->attr("class"), "chat-mp") << c.name;
    // Opened only to read the popover's name. It can be left open, because the next mount builds a
    // new app.
    app->click(t);
    EXPECT_EQ(popover()->attr("aria-label"), "Model") << "never the trigger's own label";
  }
  auto compact = catalogue();
  compact.compact = true;
  mount(compact, "mistral/mistral-small-latest");
  EXPECT_EQ(trigger()->parent->attr("class"), "chat-mp compact");
  EXPECT_EQ(trigger()->attr("aria-haspopup"), "dialog");
  EXPECT_EQ(trigger()->attr("aria-controls"), "chat-model-picker");
}

// Follows one session through the host: open, click a blocked card, pick an allowed one, then
// reopen to see that the pick came back as the value.
TEST_F(PickerTest, PointerPicksSelectableModelsOnlyAndFocusReturnsToTheTrigger) {
  mount(catalogue(), "mistral/mistral-small-latest");
  open();
  EXPECT_EQ(trigger()->attr("aria-expanded"), "true");
  EXPECT_EQ(popover()->attr("role"), "dialog");
  // Opening moves focus into the search field. Only a part of the script is matched, so the text
  // around it may vary.
  EXPECT_NE(last_script().find("chat-model-search')?.focus()"), std::string::npos);
  EXPECT_EQ(card_ids(),
            (std::vector<std::string>{"mistral/mistral-small-latest", "openai/gpt-5.1",
                                      "azure/gpt-4o", "scaleway/mistral-small-latest"}));
  EXPECT_EQ(card("mistral/mistral-small-latest")->attr("class"), "chat-mp-card active");
  EXPECT_EQ(card("mistral/mistral-small-latest")->attr("aria-pressed"), "true");

  // A blocked card is a group without a handler: clicking it changes nothing.
  const auto* blocked = card("openai/gpt-5.1");
  EXPECT_EQ(blocked->tag, "div");
  EXPECT_EQ(blocked->attr("class"), "chat-mp-card blocked");
  EXPECT_EQ(blocked->attr("aria-label"), "openai/gpt-5.1: Blocked by residency policy");
  app->click(blocked);
  EXPECT_TRUE(host.picked.empty());
  ASSERT_NE(popover(), nullptr);

  // Counted before the pick, so the check below shows that the pick itself ran a script.
  const auto scripts_before = app->dom().scripts().size();
  app->click(card("azure/gpt-4o"));
  EXPECT_EQ(host.picked, (std::vector<std::string>{"azure/gpt-4o"}));
  EXPECT_EQ(popover(), nullptr);
  EXPECT_GT(app->dom().scripts().size(), scripts_before);
  EXPECT_EQ(last_script(), kTriggerFocus);
  // The host stored the picked id as its value, so the trigger now names the azure model, whose
  // "eu" jurisdiction passes the policy.
  EXPECT_EQ(trigger()->attr("aria-label"), "Model: azure/gpt-4o. Eligible under your policy");

  open();
  EXPECT_EQ(card("azure/gpt-4o")->attr("class"), "chat-mp-card active");
  EXPECT_EQ(card("mistral/mistral-small-latest")->attr("aria-pressed"), "false");
  // The trigger toggles.
  app->click(trigger());
  EXPECT_EQ(popover(), nullptr);
}

// The value comes from the host and not from a click, so a blocked model can be the chosen one. It
// then carries both classes, yet has no aria-pressed.
TEST_F(PickerTest, ChosenBlockedModelIsMarkedOnTriggerAndCard) {
  mount(catalogue(), "openai/gpt-5.1");
  EXPECT_EQ(gate_class(trigger()), "chat-mp-gate no");
  open();
  EXPECT_EQ(card("openai/gpt-5.1")->attr("class"), "chat-mp-card blocked active");
  EXPECT_FALSE(card("openai/gpt-5.1")->has_attr("aria-pressed"));
  // Rerouted models stay choosable.
  mount(catalogue(eu_only("reroute", {"mistral"})), "mistral/mistral-small-latest");
  open();
  EXPECT_EQ(card("openai/gpt-5.1")->tag, "button");
  app->click(card("openai/gpt-5.1"));
  // Exactly one pick, although the picker was mounted twice: nothing was picked under the first
  // mount.
  EXPECT_EQ(host.picked, (std::vector<std::string>{"openai/gpt-5.1"}));
}

TEST_F(PickerTest, EscapeAndTheDismissLayerCloseAndReturnFocus) {
  mount(catalogue(), "mistral/mistral-small-latest");
  open();
  // Keys other than Escape keep their default and leave the picker open.
  const auto typed = app->keydown(app->by_id("chat-model-search"), "a");
  // If the default were prevented here, letters could not be typed into the search field.
  EXPECT_FALSE(typed.default_prevented);
  ASSERT_NE(popover(), nullptr);

  const auto escaped = app->keydown(app->by_id("chat-model-search"), "Escape");
  EXPECT_TRUE(escaped.default_prevented);
  EXPECT_EQ(popover(), nullptr);
  EXPECT_EQ(last_script(), kTriggerFocus);
  // Escape closes without a pick, so the host's value is untouched.
  EXPECT_TRUE(host.picked.empty());

  open();
  const auto* dismiss = find_all_by_class(app->dom().body(), "chat-mp-dismiss").at(0);
  // Keeps the layer out of the tab order; keyboard users close with Escape.
  EXPECT_EQ(dismiss->attr("tabindex"), "-1");
  EXPECT_EQ(dismiss->attr("aria-label"), "Close model list");
  app->click(dismiss);
  EXPECT_EQ(popover(), nullptr);
  EXPECT_EQ(last_script(), kTriggerFocus);
  EXPECT_TRUE(host.picked.empty());
}

// The queries run one after another in a single open picker, so each case also shows that nothing
// of the previous query lingers.
TEST_F(PickerTest, SearchMatchesIdsModelsProvidersAndProviderLabels) {
  auto props = catalogue();
  props.local_model = sample_local_model();
  mount(props);
  open();
  struct Case {
    std::string query;
    std::vector<std::string> shown;
  };
  const std::string local = "Local model · llama3.1:8b";
  // Matching ignores case and outer blanks. " Azure OpenAI " finds azure/gpt-4o by its provider's
  // label, since the id itself holds no such text, while "8K CTX" and "runs on this" find the
  // local card by its detail line and its description.
  const std::vector<Case> cases{
      {"",
       {local, "mistral/mistral-small-latest", "openai/gpt-5.1", "azure/gpt-4o",
        "scaleway/mistral-small-latest"}},
      {"  \t ",
       {local, "mistral/mistral-small-latest", "openai/gpt-5.1", "azure/gpt-4o",
        "scaleway/mistral-small-latest"}},
      {"MISTRAL-Small", {"mistral/mistral-small-latest", "scaleway/mistral-small-latest"}},
      {" Azure OpenAI ", {"azure/gpt-4o"}},
      {"gpt", {"openai/gpt-5.1", "azure/gpt-4o"}},
      {"8K CTX", {local}},
      {"runs on this", {local}},
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    search(c.query);
    EXPECT_EQ(card_ids(), c.shown) << c.query;
    // Trimming is for matching only: the field must still hold the blanks, or typing a space
    // between two words would fail.
    EXPECT_EQ(app->by_id("chat-model-search")->value(), c.query) << "kept as typed";
    EXPECT_EQ(app->by_text("No models match.") != nullptr, c.shown.empty()) << c.query;
  }
  // The search text survives closing.
  search("gpt");
  app->keydown(popover(), "Escape");
  open();
  EXPECT_EQ(app->by_id("chat-model-search")->value(), "gpt");
  EXPECT_EQ(card_ids(), (std::vector<std::string>{"openai/gpt-5.1", "azure/gpt-4o"}));
}

TEST_F(PickerTest, ProviderChipsFilterTheCatalogueAndHideTheLocalCard) {
  auto props = catalogue();
  props.local_model = sample_local_model();
  mount(props);
  open();
  // Chips are sorted by label after "All", so Azure OpenAI comes first although mistral leads the
  // catalogue.
  EXPECT_EQ(chips(),
            (std::vector<std::string>{"All*", "Azure OpenAI", "Mistral", "OpenAI", "Scaleway"}));
  EXPECT_EQ(chip("All")->attr("aria-pressed"), "true");

  app->click(chip("Mistral"));
  EXPECT_EQ(chips(),
            (std::vector<std::string>{"All", "Azure OpenAI", "Mistral*", "OpenAI", "Scaleway"}));
  EXPECT_EQ(chip("Mistral")->attr("aria-pressed"), "true");
  // The chip filters by provider, so scaleway's model of the same name is left out, as is the
  // local card.
  EXPECT_EQ(card_ids(), (std::vector<std::string>{"mistral/mistral-small-latest"}));

  // The filter survives closing; the search narrows within it.
  app->click(find_all_by_class(app->dom().body(), "chat-mp-dismiss").at(0));
  open();
  search("scaleway");
  // "scaleway" does match a catalogue model, but not one of the chosen provider: both conditions
  // must hold.
  EXPECT_NE(app->by_text("No models match."), nullptr);
  search("");

  // Its provider leaves the catalogue: no chip is active and no card is shown.
  props.models = {catalogue_model("openai", "gpt-5.1", "us"),
                  catalogue_model("azure", "gpt-4o", "eu")};
  // Set through the signal and not by a new mount, so the open picker keeps its filter. settle()
  // lets the change render before the checks.
  host.props.set(props);
  app->settle();
  // No label carries a star: the filter still names the provider that left, and "All" does not
  // take over by itself.
  EXPECT_EQ(chips(), (std::vector<std::string>{"All", "Azure OpenAI", "OpenAI"}));
  EXPECT_TRUE(cards().empty());
  EXPECT_NE(app->by_text("No models match."), nullptr);

  // One provider left: no chips, but the filter still applies.
  props.models = {catalogue_model("openai", "gpt-5.1", "us")};
  host.props.set(props);
  app->settle();
  EXPECT_TRUE(find_all_by_class(app->dom().body(), "chat-mp-provs").empty());
  // An empty list, though one model remains, shows that the filter outlives the chip row.
  EXPECT_TRUE(cards().empty());

  props.models = sample_catalogue();
  host.props.set(props);
  app->settle();
  // The filter still stands when the providers return, so it has to be cleared by hand. After that
  // the local card comes first, followed by the four sample models.
  app->click(chip("All"));
  EXPECT_EQ(card_ids().front(), "Local model · llama3.1:8b");
  EXPECT_EQ(card_ids().size(), 5U);
}

TEST_F(PickerTest, LocalCardIsPickedLikeAnyModel) {
  auto props = catalogue();
  props.local_model = sample_local_model();
  mount(props, "mistral/mistral-small-latest");
  open();
  const auto* local = card("Local model · llama3.1:8b");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->attr("class"), "chat-mp-card local");
  EXPECT_EQ(local->attr("aria-pressed"), "false");
  EXPECT_EQ(find_all_by_class(*local, "tag").at(0)->text_content(), "Station");
  EXPECT_EQ(find_all_by_class(*local, "tag").at(0)->attr("class"), "tag t-canal");
  EXPECT_EQ(find_all_by_class(*local, "chat-mp-card-desc").at(0)->text_content(),
            "Runs on this Station");
  EXPECT_EQ(find_all_by_class(*local, "chat-mp-ctx").at(0)->text_content(),
            "sha256:0123456789ab… · 8k ctx");
  EXPECT_TRUE(find_all_by_class(*local, "chat-mp-gate").empty());

  app->click(local);
  // The callback gets the id, while card and trigger show the label that belongs to it.
  EXPECT_EQ(host.picked, (std::vector<std::string>{"station-local/bindinghash1"}));
  EXPECT_EQ(popover(), nullptr);
  EXPECT_EQ(last_script(), kTriggerFocus);
  EXPECT_EQ(find_all_by_class(*trigger(), "chat-mp-trigger-label").at(0)->text_content(),
            "Local model · llama3.1:8b");
  open();
  EXPECT_EQ(card("Local model · llama3.1:8b")->attr("class"), "chat-mp-card active local");
}

TEST_F(PickerTest, EmptyCatalogue) {
  mount(ChatModelPickerProps{});
  open();
  EXPECT_TRUE(find_all_by_class(app->dom().body(), "chat-mp-provs").empty());
  EXPECT_NE(app->by_text("No models match."), nullptr);
  EXPECT_TRUE(cards().empty());

  // A local model alone is enough to fill the list, so the message for no matches must not appear.
  ChatModelPickerProps with_local;
  with_local.local_model = sample_local_model();
  mount(with_local);
  open();
  EXPECT_EQ(app->by_text("No models match."), nullptr);
  EXPECT_EQ(card_ids(), (std::vector<std::string>{"Local model · llama3.1:8b"}));
}

// The second entry is "eu" and would pass the policy by itself. State is looked up by id and the
// first entry, "us", decides, so both cards are blocked; both are active because the value equals
// both ids.
TEST_F(PickerTest, DuplicateIdsTakeTheStateOfTheFirst) {
  auto props = catalogue();
  props.models = {catalogue_model("openai", "gpt-5.1", "us"),
                  catalogue_model("openai", "gpt-5.1", "eu")};
  mount(props, "openai/gpt-5.1");
  open();
  const auto shown = cards();
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[0]->attr("class"), "chat-mp-card blocked active");
  EXPECT_EQ(shown[1]->attr("class"), "chat-mp-card blocked active");
}

TEST_F(PickerTest, TextsFollowTheLanguage) {
  mount(catalogue(), "mistral/mistral-small-latest");
  // Changed after mounting, so the texts must follow the language signal without a new app.
  host.lang.set(i18n::Lang::Fr);
  app->settle();
  EXPECT_EQ(trigger()->attr("aria-label"),
            "Modèle: mistral/mistral-small-latest. Autorisé par votre politique");
  open();
  EXPECT_EQ(popover()->attr("aria-label"), "Modèle");
  EXPECT_EQ(app->by_id("chat-model-search")->attr("placeholder"), "Rechercher des modèles…");
  EXPECT_EQ(chips().front(), "Tous*");
  EXPECT_EQ(card("openai/gpt-5.1")->attr("aria-label"),
            "openai/gpt-5.1: Bloqué par la politique de résidence");
}

// A different letter case or a mere prefix such as "mistral/mistral-small" gives no description,
// and neither does an empty id.
TEST(ModelDescription, ExactWholeIdMatch) {
  EXPECT_EQ(model_description("mistral/mistral-small-latest"),
            "Fast EU model for everyday chat and tool use. Reliable default for agentic turns.");
  EXPECT_EQ(model_description("openai/gpt-5.1"),
            "Frontier OpenAI model. Requires US jurisdiction opt-in on your residency policy.");
  EXPECT_EQ(model_description("Mistral/mistral-small-latest"), std::nullopt);
  EXPECT_EQ(model_description("mistral/mistral-small"), std::nullopt);
  EXPECT_EQ(model_description(""), std::nullopt);
}

}  // namespace model_picker_test
}  // namespace tarno::ui::chat
