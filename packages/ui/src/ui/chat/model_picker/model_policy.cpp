/*
 * Decides how a catalogue model stands under an organisation's policy by testing its jurisdiction
 * and its provider separately, then looking for a reroute target if either test fails.
 * policy_state_of_id resolves an id to a model and hands it to model_policy_state, which yields
 * one code. The functions read the caller's data and keep nothing between calls.
 */
#include "ui/chat/model_picker/model_policy.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tarno::ui::chat {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letters A to Z folded, every other byte as it is.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

bool listed(std::span<const std::string> list, std::string_view value) {
  return std::ranges::any_of(list, [&](const std::string& item) { return ascii_iequal(item, value); });
}

// An empty list means no restriction, here and in provider_passes; `listed` alone would reject
// every value for an empty list.
bool location_passes(const api::PolicyView& policy, const api::ModelView& model) {
  return policy.allowed_jurisdictions.empty() || listed(policy.allowed_jurisdictions, model.jurisdiction);
}

bool provider_passes(const api::PolicyView& policy, const api::ModelView& model) {
  return policy.allowed_providers.empty() || listed(policy.allowed_providers, model.provider);
}

// A fallback must come from another provider, be connected and itself pass both policy tests. With
// the chain ["a", "b"] and a model of provider "A", the first entry is skipped and a connected,
// permitted model of "b" gives true.
bool has_fallback(const api::PolicyView& policy, const api::ModelView& model,
                  std::span<const api::ModelView> models) {
  if (!ascii_iequal(policy.on_violation, "reroute") || models.empty()) return false;
  for (const auto& entry : policy.fallback_chain) {
    if (ascii_iequal(entry, model.provider)) continue;
    const bool found = std::ranges::any_of(models, [&](const api::ModelView& candidate) {
      return candidate.connected && ascii_iequal(candidate.provider, entry) &&
             location_passes(policy, candidate) && provider_passes(policy, candidate);
    });
    if (found) return true;
  }
  return false;
}

}  // namespace

std::string model_id(const api::ModelView& model) {
  return fmt::format("{}/{}", model.provider, model.model);
}

ModelPolicyState model_policy_state(const std::optional<api::PolicyView>& policy,
                                    const api::ModelView& model,
                                    std::span<const api::ModelView> models) {
  if (!policy) return ModelPolicyState::NoPolicy;
  const bool location = location_passes(*policy, model);
  const bool provider = provider_passes(*policy, model);
  if (location && provider) return ModelPolicyState::Allowed;
  // Tested before the blocked codes, so a usable fallback wins whichever rule the model breaks.
  if (has_fallback(*policy, model, models)) return ModelPolicyState::Rerouted;
  if (!location && provider) return ModelPolicyState::BlockedLocation;
  // The returns above leave the provider test failed here, so `location` alone separates the last
  // two codes.
  if (location) return ModelPolicyState::BlockedProvider;
  return ModelPolicyState::BlockedProviderAndLocation;
}

ModelPolicyState policy_state_of_id(std::span<const api::ModelView> models,
                                    const std::optional<api::PolicyView>& policy,
                                    std::string_view id) {
  const auto it = std::ranges::find_if(models, [&](const api::ModelView& m) { return model_id(m) == id; });
  return it == models.end() ? ModelPolicyState::NoPolicy : model_policy_state(policy, *it, models);
}

}  // namespace tarno::ui::chat
