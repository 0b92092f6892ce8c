#pragma once

// The model a chat starts with when nothing else names one: a preferred
// Mistral model, else the cheapest usable tool model (Scaleway first, then an
// EU-owned one, then any), else the cheapest priced Scaleway model, else the
// first usable model. Only models the policy lets through are considered.

#include <optional>
#include <span>
#include <string>

#include "api/records/model.hpp"
#include "api/records/organisation.hpp"

namespace tarno::ui::chat {

std::optional<std::string> default_chat_model(std::span<const api::ModelView> models,
                                              const std::optional<api::PolicyView>& policy);

}  // namespace tarno::ui::chat
