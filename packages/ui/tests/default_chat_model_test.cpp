/*
 * Checks which model is picked by default from a catalogue, with or without a policy. Small
 * builders make models and policies, and a table of cases passes them to `default_chat_model`,
 * whose answer is a "provider/model" string or nothing. The cases walk down the order of choice:
 * preferred names first, then classes of models by price, and at the end whatever is still usable.
 * A blocked model is out at every step.
 */
#include "ui/chat/shell/default_model.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarno::ui::chat {
namespace default_chat_model_test {

// The defaults describe a tool model in the EU with vision unknown, so a case names only what
// differs. An EU jurisdiction does not make the owner European; `eu_owned` sets that separately.
api::ModelView m(std::string provider, std::string name, double in, double out, bool tools = true,
                 std::optional<bool> vision = std::nullopt, std::string jurisdiction = "EU") {
  api::ModelView v;
  v.provider = std::move(provider);
  v.model = std::move(name);
  v.jurisdiction = std::move(jurisdiction);
  v.connected = true;
  v.input_eur_per_mtok = in;
  v.output_eur_per_mtok = out;
  v.supports_tools = tools;
  v.supports_vision = vision;
  v.kind = "chat";
  return v;
}

api::ModelView eu_owned(api::ModelView v) {
  v.owner_is_eu = true;
  return v;
}

api::PolicyView only_providers(std::vector<std::string> providers) {
  api::PolicyView p;
  p.allowed_providers = std::move(providers);
  p.on_violation = "block";
  return p;
}

api::PolicyView eu_only() {
  api::PolicyView p;
  p.allowed_jurisdictions = {"EU"};
  p.on_violation = "block";
  return p;
}

TEST(DefaultChatModel, PicksByPreferenceThenCheapestOfEachClassInTurn) {
  // Not a chat model, yet the last step may still take it: listed before the free one, it wins
  // there by position.
  auto embedding = m("scaleway", "bge", 0.01, 0);
  embedding.kind = "embedding";
  struct Case {
    const char* name;
    std::vector<api::ModelView> models;
    std::optional<api::PolicyView> policy;
    std::optional<std::string> expected;
  };
  // Class comes before price: "s1" at 0.5 + 0.5 wins over "aleph/a" at 0.2, and beats "s2" at 1.8
  // within its own class. For "x" and "y" both sums are 0.5, so the earlier one stays.
  const std::vector<Case> cases{
      {"empty catalogue", {}, std::nullopt, std::nullopt},
      {"small before large in any order",
       {m("mistral", "mistral-large-latest", 2, 6), m("mistral", "mistral-small-latest", 0.2, 0.6)},
       std::nullopt,
       "mistral/mistral-small-latest"},
      {"a blocked preferred model is passed over",
       {m("mistral", "mistral-small-latest", 0.2, 0.6, true, std::nullopt, "US"),
        m("mistral", "mistral-medium-latest", 1, 3)},
       eu_only(),
       "mistral/mistral-medium-latest"},
      {"Scaleway tool model first",
       {eu_owned(m("aleph", "a", 0.1, 0.1)), m("scaleway", "s2", 0.9, 0.9),
        m("scaleway", "s1", 0.5, 0.5)},
       std::nullopt,
       "scaleway/s1"},
      {"then EU-owned tool model",
       {m("openai", "cheap", 0.01, 0.01), eu_owned(m("aleph", "a", 0.5, 0.5)),
        m("scaleway", "vision", 0.1, 0.1, true, true)},
       std::nullopt,
       "aleph/a"},
      {"then any tool model, the first of equal sums",
       {m("openai", "x", 0.2, 0.3), m("openai", "y", 0.3, 0.2), m("openai", "z", 0.4, 0.4)},
       std::nullopt,
       "openai/x"},
      {"then a priced Scaleway model",
       {m("openai", "vision", 0.1, 0.1, true, true), m("scaleway", "plain", 0.3, 0.3, false)},
       std::nullopt,
       "scaleway/plain"},
      {"then the first usable model, whatever it is",
       {embedding, m("openai", "free", 0, 0, false)},
       std::nullopt,
       "scaleway/bge"},
      {"nothing usable under the policy",
       {m("openai", "x", 1, 1)},
       only_providers({"mistral"}),
       std::nullopt},
      {"only models the policy lets through",
       {m("scaleway", "s", 0.1, 0.1), m("mistral", "codestral", 0.5, 0.5)},
       only_providers({"mistral"}),
       "mistral/codestral"},
  };
  // The case name is printed on failure, since all cases share this one check.
  for (const auto& c : cases)
    EXPECT_EQ(default_chat_model(c.models, c.policy), c.expected) << c.name;
}

}  // namespace default_chat_model_test
}  // namespace tarno::ui::chat
