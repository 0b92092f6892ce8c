/*
 * Decides which model the chat shell holds. The catalogue is first cut down to the allow-list, and
 * that reduced list is what the initial choice and the later guard work on. Both keep a named
 * model while it is selectable and otherwise fall back to the same default pick. An empty string
 * stands for no model.
 */
#include "ui/chat/shell/default_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>

#include "ui/chat/model_picker/model_policy.hpp"

namespace tarno::ui::chat {

namespace {

constexpr std::array<std::string_view, 3> kPreferred{
    "mistral/mistral-small-latest", "mistral/mistral-large-latest",
    "mistral/mistral-medium-latest"};

bool chat_priced(const api::ModelView& m) {
  return m.kind != "embedding" && (m.input_eur_per_mtok > 0 || m.output_eur_per_mtok > 0);
}

// An unset flag reads as false, so a model must state its tool support, while unstated vision
// support does not exclude it.
bool tool_model(const api::ModelView& m) {
  return m.supports_tools.value_or(false) && !m.supports_vision.value_or(false);
}

// The ranking key is the plain sum of both prices, so input and output weigh the same.
double price(const api::ModelView& m) { return m.input_eur_per_mtok + m.output_eur_per_mtok; }

}  // namespace

std::optional<std::string> default_chat_model(std::span<const api::ModelView> models,
                                              const std::optional<api::PolicyView>& policy) {
  if (models.empty()) return std::nullopt;
  // Runs parallel to `models`: `selectable[i]` belongs to `models[i]`. The policy verdict is
  // worked out once for each model, then reused by every pass below.
  std::vector<bool> selectable;
  selectable.reserve(models.size());
  for (const auto& m : models) selectable.push_back(is_selectable(model_policy_state(policy, m, models)));

  // Preference order is the outer loop, so the first preferred id wins even when another stands
  // earlier in the catalogue.
  for (auto preferred : kPreferred)
    for (std::size_t i = 0; i < models.size(); ++i)
      if (selectable[i] && model_id(models[i]) == preferred) return std::string(preferred);

  // The cheapest selectable model of a class; the earlier one among equal sums.
  const auto cheapest = [&](auto in_class) -> const api::ModelView* {
    const api::ModelView* best = nullptr;
    for (std::size_t i = 0; i < models.size(); ++i) {
      const auto& m = models[i];
      if (!selectable[i] || !chat_priced(m) || !in_class(m)) continue;
      // Only a strictly lower sum replaces `best`, which keeps the earlier of equals: sums 0.4,
      // 0.2, 0.2 pick the second model.
      if (!best || std::strong_order(price(m), price(*best)) < 0) best = &m;
    }
    return best;
  };
  // Each later class is tried only when the one before found nothing, so a dearer Scaleway tool
  // model still beats a cheaper one from another provider.
  const api::ModelView* pick = cheapest([](const api::ModelView& m) {
    return m.provider == "scaleway" && tool_model(m);
  });
  if (!pick) pick = cheapest([](const api::ModelView& m) { return m.owner_is_eu && tool_model(m); });
  if (!pick) pick = cheapest([](const api::ModelView& m) { return tool_model(m); });
  if (!pick) pick = cheapest([](const api::ModelView& m) { return m.provider == "scaleway"; });
  if (pick) return model_id(*pick);

  // Reached when no selectable model fits a priced class; catalogue order alone decides here.
  for (std::size_t i = 0; i < models.size(); ++i)
    if (selectable[i]) return model_id(models[i]);
  return std::nullopt;
}

// Entries are compared with the full `model_id`, and an entry that matches no catalogue model has
// no effect.
std::vector<api::ModelView> allowed_models(std::span<const api::ModelView> models,
                                           std::span<const std::string> allowlist) {
  if (allowlist.empty()) return {models.begin(), models.end()};
  std::vector<api::ModelView> kept;
  for (const auto& m : models)
    if (std::ranges::find(allowlist, model_id(m)) != allowlist.end()) kept.push_back(m);
  return kept;
}

namespace {
// The policy state is judged against the list passed in, here the allowed models rather than the
// whole catalogue.
bool names_selectable(std::span<const api::ModelView> models,
                      const std::optional<api::PolicyView>& policy, std::string_view id) {
  return std::ranges::any_of(models, [&](const api::ModelView& m) {
    return model_id(m) == id && is_selectable(model_policy_state(policy, m, models));
  });
}
}  // namespace

std::string first_selected_model(const std::optional<api::ChatSettingsView>& settings,
                                 std::span<const api::ModelView> allowed,
                                 const std::optional<api::PolicyView>& policy) {
  // Returning early keeps the default pick from running before a policy is there to judge the
  // models.
  if (!policy) return {};
  if (settings && settings->default_model &&
      names_selectable(allowed, policy, *settings->default_model))
    return *settings->default_model;
  return default_chat_model(allowed, policy).value_or("");
}

// Stable under repetition: with the same models and policy, feeding the result back returns it
// unchanged, because a default pick is itself selectable.
std::string guarded_model(std::string_view selected, std::span<const api::ModelView> allowed,
                          const std::optional<api::PolicyView>& policy) {
  if (!policy) return {};
  if (!selected.empty() && names_selectable(allowed, policy, selected)) return std::string(selected);
  return default_chat_model(allowed, policy).value_or("");
}

}  // namespace tarno::ui::chat
