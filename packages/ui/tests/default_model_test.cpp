// The default model pick, the allow-list, the first value and the guard.

#include "ui/chat/shell/default_model.hpp"

#include <gtest/gtest.h>

#include "chat_shell_fakes.hpp"

namespace tarno::ui::chat {
namespace default_model_test {

using testing::catalogue_model;

// Callers choose only between "EU" and "US"; the flag is false by default, so an unmarked model is
// blocked under `eu_only`.
api::ModelView tool(std::string provider, std::string name, double in, double out, bool eu = false) {
  auto m = catalogue_model(std::move(provider), std::move(name), in, out, eu ? "EU" : "US");
  return m;
}

// Takes the model by value and hands `change` a reference to that copy, so a case can alter one
// field inline without touching a shared model.
api::ModelView with(api::ModelView m, auto change) {
  change(m);
  return m;
}

// A policy that blocks every model outside the EU and has no fallback.
api::PolicyView eu_only() {
  api::PolicyView p;
  p.allowed_jurisdictions = {"EU"};
  return p;
}

TEST(DefaultChatModel, PicksByPreferenceThenClassThenPriceThenOrder) {
  // A preferred name in the wrong jurisdiction: it shows that the policy is applied before the
  // preference, not after.
  const auto us_small = tool("mistral", "mistral-small-latest", 1, 1);  // blocked under eu_only
  struct Case {
    std::string name;
    std::vector<api::ModelView> models;
    std::optional<api::PolicyView> policy;
    std::optional<std::string> expected;
  };
  // Prices are compared as input plus output: "a" costs 0.4 and "b" 0.3, so "b" wins. In the tie
  // both add the same two numbers, so the sums are exactly equal and order decides. The EU model
  // wins at 10 against 0.02 because its class comes first. A vision model is left out of the tool
  // classes, while one with vision unknown is not, so "unknown" at 6 beats "v" at 2.
  const std::vector<Case> cases{
      {"small before large, in any order",
       {tool("mistral", "mistral-large-latest", 1, 1), tool("mistral", "mistral-small-latest", 1, 1)},
       std::nullopt, "mistral/mistral-small-latest"},
      {"a blocked preferred model is passed over",
       {us_small, tool("mistral", "mistral-medium-latest", 1, 1, true)}, eu_only(),
       "mistral/mistral-medium-latest"},
      {"cheapest Scaleway tool model",
       {tool("scaleway", "a", 0.1, 0.3), tool("scaleway", "b", 0.2, 0.1)}, std::nullopt, "scaleway/b"},
      {"equal sums: the earlier one",
       {tool("scaleway", "a", 0.2, 0.1), tool("scaleway", "b", 0.1, 0.2)}, std::nullopt, "scaleway/a"},
      {"an EU-owned tool model before a cheaper other one",
       {tool("acme", "cheap", 0.01, 0.01), tool("euco", "eu", 5, 5, true)}, std::nullopt, "euco/eu"},
      {"any tool model",
       {tool("acme", "dear", 5, 5), tool("acme", "cheap", 1, 1)}, std::nullopt, "acme/cheap"},
      {"a Scaleway vision model through the last class",
       {with(tool("acme", "plain", 1, 1), [](auto& m) { m.supports_tools = false; }),
        with(tool("scaleway", "vision", 1, 1), [](auto& m) { m.supports_vision = true; })},
       std::nullopt, "scaleway/vision"},
      {"absent vision still counts as a tool model",
       {with(tool("acme", "v", 1, 1), [](auto& m) { m.supports_vision = true; }),
        with(tool("acme", "unknown", 3, 3), [](auto& m) { m.supports_vision.reset(); })},
       std::nullopt, "acme/unknown"},
      {"all free: the first selectable",
       {tool("acme", "free", 0, 0), tool("scaleway", "free", 0, 0)}, std::nullopt, "acme/free"},
      {"all embeddings: the first selectable",
       {with(tool("acme", "e1", 1, 1), [](auto& m) { m.kind = "embedding"; }),
        with(tool("acme", "e2", 1, 1), [](auto& m) { m.kind = "embedding"; })},
       eu_only(), std::nullopt},
      {"embeddings, one selectable",
       {with(tool("acme", "e1", 1, 1), [](auto& m) { m.kind = "embedding"; }),
        with(tool("acme", "e2", 1, 1, true), [](auto& m) { m.kind = "embedding"; })},
       eu_only(), "acme/e2"},
      {"empty", {}, std::nullopt, std::nullopt},
      {"all blocked", {tool("acme", "a", 1, 1), us_small}, eu_only(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(default_chat_model(c.models, c.policy), c.expected) << c.name;
}

TEST(AllowedModels, TheAllowListKeepsItsModelsInCatalogueOrder) {
  std::vector<api::ModelView> five;
  // All five share a provider, so only the model part of the key can tell them apart.
  for (const char* name : {"mistral-small-latest", "a", "b", "c", "d"})
    five.push_back(tool("mistral", name, 1, 1));
  const std::vector<std::string> one{"mistral/mistral-small-latest"};
  const auto kept = allowed_models(five, one);
  // Stops here if nothing was kept, because the next line reads the first element.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].model, "mistral-small-latest");
  // An empty allow-list means no restriction, so all five remain.
  EXPECT_EQ(allowed_models(five, {}).size(), 5u);
  // Keys are compared with exact case. A list that matches nothing gives an empty result and does
  // not fall back to the full catalogue.
  const std::vector<std::string> case_differs{"Mistral/a"};
  EXPECT_TRUE(allowed_models(five, case_differs).empty());
}

TEST(SelectedModel, FirstValueAndGuard) {
  // One model that passes `eu_only` and one that doesn't; the settings below name the one that
  // doesn't.
  const std::vector<api::ModelView> models{tool("mistral", "mistral-small-latest", 1, 1, true),
                                           tool("acme", "us", 1, 1)};
  auto settings = testing::settings(true);
  settings.default_model = "acme/us";
  // The settings' default when selectable; ignored when blocked; nothing without a policy.
  EXPECT_EQ(first_selected_model(settings, models, api::PolicyView{}), "acme/us");
  // With its default blocked, the choice comes from the usual pick and is not left empty.
  EXPECT_EQ(first_selected_model(settings, models, eu_only()), "mistral/mistral-small-latest");
  EXPECT_EQ(first_selected_model(settings, models, std::nullopt), "");
  // Missing settings do not hold the choice back, whereas a missing policy does.
  EXPECT_EQ(first_selected_model(std::nullopt, models, api::PolicyView{}),
            "mistral/mistral-small-latest");

  EXPECT_EQ(guarded_model("acme/us", models, api::PolicyView{}), "acme/us");
  EXPECT_EQ(guarded_model("acme/us", models, eu_only()), "mistral/mistral-small-latest");
  // A model no longer in the catalogue is treated like a blocked one and replaced.
  EXPECT_EQ(guarded_model("gone/model", models, eu_only()), "mistral/mistral-small-latest");
  // Without a policy even a listed model is cleared, since nothing can say yet whether it is
  // allowed.
  EXPECT_EQ(guarded_model("acme/us", models, std::nullopt), "");
  EXPECT_EQ(guarded_model("", models, eu_only()), "mistral/mistral-small-latest");
  // Only allowed models count: blocked ones leave the choice empty.
  const std::vector<api::ModelView> blocked_only{tool("acme", "us", 1, 1)};
  EXPECT_EQ(guarded_model("", blocked_only, eu_only()), "");
}

}  // namespace default_model_test
}  // namespace tarno::ui::chat
