/*
 * Picks a default model in stages: it narrows the catalogue to what the policy allows, looks for a
 * preferred id, then ranks the rest by price within classes. The stages share one list of pointers
 * in catalogue order, which also settles ties.
 */
#include "ui/chat/shell/default_chat_model.hpp"

#include <array>
#include <cmath>
#include <compare>
#include <string_view>
#include <vector>

#include "ui/chat/model_picker/model_policy.hpp"

namespace tarno::ui::chat {

namespace {

// A model with both prices at zero counts as unpriced, so it cannot win as the cheapest.
bool chat_priced(const api::ModelView& m) {
  return m.kind != "embedding" && (m.input_eur_per_mtok > 0 || m.output_eur_per_mtok > 0);
}

// Unset flags read as false: unknown tool support rules a model out, unknown vision support does
// not.
bool tool_model(const api::ModelView& m) {
  return m.supports_tools.value_or(false) && !m.supports_vision.value_or(false);
}

// The cheapest of `models` that `in_class` accepts; the first of equal sums.
template <class Pred>
const api::ModelView* cheapest(const std::vector<const api::ModelView*>& models, Pred in_class) {
  const api::ModelView* best = nullptr;
  double best_sum = 0;
  for (const auto* m : models) {
    if (!in_class(*m)) continue;
    const double sum = m->input_eur_per_mtok + m->output_eur_per_mtok;
    // The strict comparison keeps the earlier of equal sums: 0.5, 0.3, 0.3 yields the second
    // model. `strong_order` gives doubles a total order, and `!best` lets the first match in
    // whatever its sum.
    if (!best || std::strong_order(sum, best_sum) == std::strong_ordering::less) {
      best = m;
      best_sum = sum;
    }
  }
  return best;
}

}  // namespace

std::optional<std::string> default_chat_model(std::span<const api::ModelView> models,
                                              const std::optional<api::PolicyView>& policy) {
  // The pointers refer into `models`, so they hold only while the caller's span does; the result
  // is returned as a string.
  std::vector<const api::ModelView*> usable;
  for (const auto& m : models)
    if (is_selectable(model_policy_state(policy, m, models))) usable.push_back(&m);
  if (usable.empty()) return std::nullopt;

  constexpr std::array<std::string_view, 3> preferred{"mistral/mistral-small-latest",
                                                      "mistral/mistral-large-latest",
                                                      "mistral/mistral-medium-latest"};
  // The outer loop runs over the preferences, so their order beats catalogue order.
  for (const auto id : preferred)
    for (const auto* m : usable)
      if (model_id(*m) == id) return model_id(*m);

  const auto scaleway = [](const api::ModelView& m) { return m.provider == "scaleway"; };
  // Listed by priority, not by price: a Scaleway tool model summing to 2.0 beats an EU-owned one
  // at 0.5. A class without a match leaves a null that the loop below skips.
  const std::array<const api::ModelView*, 4> candidates{
      cheapest(usable,
               [&](const auto& m) { return scaleway(m) && chat_priced(m) && tool_model(m); }),
      cheapest(usable,
               [](const auto& m) { return m.owner_is_eu && chat_priced(m) && tool_model(m); }),
      cheapest(usable, [](const auto& m) { return chat_priced(m) && tool_model(m); }),
      cheapest(usable, [&](const auto& m) { return scaleway(m) && chat_priced(m); }),
  };
  for (const auto* c : candidates)
    if (c) return model_id(*c);
  // `usable` is known to be non-empty here, so `front()` is valid.
  return model_id(*usable.front());
}

}  // namespace tarno::ui::chat
