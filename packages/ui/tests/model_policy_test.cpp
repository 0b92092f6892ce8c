/*
 * Checks how a model is classed against a residency policy, using plain values and no document.
 * The two builders make the models and policies. model_policy_state judges a model it is given,
 * while policy_state_of_id first looks the id up in a catalogue. The catalogue matters in both: a
 * blocked model counts as rerouted only if a fallback provider has a usable model there.
 */
#include "ui/chat/model_picker/model_policy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarno::ui::chat {
namespace model_policy_test {

api::ModelView model(std::string provider, std::string name, std::string jurisdiction,
                     bool connected = true) {
  api::ModelView m;
  m.provider = std::move(provider);
  m.model = std::move(name);
  m.jurisdiction = std::move(jurisdiction);
  m.connected = connected;
  return m;
}

api::PolicyView policy(std::vector<std::string> jurisdictions, std::vector<std::string> providers,
                       std::string on_violation = "block", std::vector<std::string> fallback = {}) {
  api::PolicyView p;
  p.allowed_jurisdictions = std::move(jurisdictions);
  p.allowed_providers = std::move(providers);
  p.on_violation = std::move(on_violation);
  p.fallback_chain = std::move(fallback);
  return p;
}

using S = ModelPolicyState;

TEST(ModelPolicyState, ClassifiesAgainstThePolicy) {
  const auto us_openai = model("openai", "gpt", "US");
  const auto eu_mistral = model("mistral", "small", "EU");
  const auto eu_offline = model("aleph", "luminous", "EU", false);
  // The aleph model is in the EU but not connected, so in the case that allows its provider only
  // the connection keeps it from being a fallback.
  const std::vector catalogue{us_openai, eu_mistral, eu_offline};
  struct Case {
    const char* name;
    std::optional<api::PolicyView> policy;
    api::ModelView model;
    S expected;
  };
  // In the first reroute case openai is passed over as the model's own provider and mistral,
  // connected and "EU", is taken. In the last case mistral passes the location list but not the
  // provider list {"openai"}, so the model stays blocked. The value "ReRoute" shows that case is
  // ignored; "reroute " shows that blanks are not trimmed.
  const std::vector<Case> cases{
      {"no policy", std::nullopt, us_openai, S::NoPolicy},
      {"empty lists allow all", policy({}, {}), us_openai, S::Allowed},
      {"ASCII letters fold", policy({"eu"}, {"MISTRAL"}), eu_mistral, S::Allowed},
      {"non-ASCII letters do not fold", policy({"É"}, {}), model("x", "y", "é"), S::BlockedLocation},
      {"location only", policy({"EU"}, {"openai"}), us_openai, S::BlockedLocation},
      {"provider only", policy({"US"}, {"mistral"}), us_openai, S::BlockedProvider},
      {"both", policy({"EU"}, {"mistral"}), us_openai, S::BlockedProviderAndLocation},
      {"reroute to a connected allowed model", policy({"EU"}, {}, "ReRoute", {"openai", "mistral"}),
       us_openai, S::Rerouted},
      {"trailing blank is not reroute", policy({"EU"}, {}, "reroute ", {"mistral"}), us_openai,
       S::BlockedLocation},
      {"own provider is never the fallback", policy({"EU"}, {}, "reroute", {"openai"}), us_openai,
       S::BlockedLocation},
      {"fallback must be connected", policy({"EU"}, {"openai", "aleph"}, "reroute", {"aleph"}),
       us_openai, S::BlockedLocation},
      {"fallback must pass both lists", policy({"EU"}, {"openai"}, "reroute", {"mistral"}), us_openai,
       S::BlockedLocation},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model_policy_state(c.policy, c.model, catalogue), c.expected) << c.name;
  }
  EXPECT_EQ(model_policy_state(policy({"EU"}, {}, "reroute", {"mistral"}), us_openai, {}),
            S::BlockedLocation)
      << "an empty catalogue has no fallback";
}

TEST(ModelPolicyState, ByIdTakesTheFirstMatchAndUnknownIdsHaveNoPolicy) {
  const std::vector catalogue{model("openai", "gpt", "US"), model("openai", "gpt", "EU")};
  const auto eu = policy({"EU"}, {});
  // The catalogue holds this id twice, first as "US" and then as "EU". The first entry decides, so
  // the result is blocked.
  EXPECT_EQ(policy_state_of_id(catalogue, eu, "openai/gpt"), S::BlockedLocation);
  EXPECT_EQ(policy_state_of_id(catalogue, eu, "station-local/abc"), S::NoPolicy);
  EXPECT_EQ(policy_state_of_id({}, eu, "openai/gpt"), S::NoPolicy);
  EXPECT_FALSE(is_selectable(S::BlockedProviderAndLocation));
  // An id missing from the catalogue is classed as NoPolicy, and so remains selectable.
  EXPECT_TRUE(is_selectable(S::NoPolicy));
}

}  // namespace model_policy_test
}  // namespace tarno::ui::chat
