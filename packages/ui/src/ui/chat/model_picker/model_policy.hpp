#pragma once

// How one catalogue model stands under the organisation's model policy. The
// chat shell picks and checks its default model with it, the model picker
// marks its cards with it. Callers compare the codes: a model is selectable
// when its code is above 2.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/records/model.hpp"
#include "api/records/organisation.hpp"

namespace tarno::ui::chat {

enum class ModelPolicyState : std::uint8_t {
  BlockedLocation = 0,
  BlockedProvider = 1,
  BlockedProviderAndLocation = 2,
  NoPolicy = 3,
  Allowed = 4,
  Rerouted = 5,
};

constexpr bool is_selectable(ModelPolicyState state) {
  return static_cast<std::uint8_t>(state) > 2;
}

// "{provider}/{model}".
std::string model_id(const api::ModelView& model);

ModelPolicyState model_policy_state(const std::optional<api::PolicyView>& policy,
                                    const api::ModelView& model,
                                    std::span<const api::ModelView> models);

// The state of the first catalogue model with this id; `NoPolicy` when none
// has it (a Station-local model's id among others).
ModelPolicyState policy_state_of_id(std::span<const api::ModelView> models,
                                    const std::optional<api::PolicyView>& policy,
                                    std::string_view id);

}  // namespace tarno::ui::chat
