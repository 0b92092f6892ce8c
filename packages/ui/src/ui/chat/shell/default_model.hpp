#pragma once

// Which catalogue model the chat shell starts conversations with: the
// organisation's allow-list, the default pick under the model policy, the
// first value and the guard that keeps the choice usable.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/conversation.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"

namespace tarno::ui::chat {

// A preferred Mistral model when one is selectable, else the cheapest
// selectable chat-priced model of the first non-empty class (Scaleway tool
// model, EU-owned tool model, any tool model, Scaleway), else the first
// selectable model; none when no model is selectable.
std::optional<std::string> default_chat_model(std::span<const api::ModelView> models,
                                              const std::optional<api::PolicyView>& policy);

// The catalogue reduced to the allow-list, in catalogue order; an empty
// allow-list keeps every model.
std::vector<api::ModelView> allowed_models(std::span<const api::ModelView> models,
                                           std::span<const std::string> allowlist);

// The first value of the shell's model: empty without a policy; the
// settings' default when it is an allowed, selectable model; else the
// default pick of the allowed models, or empty.
std::string first_selected_model(const std::optional<api::ChatSettingsView>& settings,
                                 std::span<const api::ModelView> allowed,
                                 const std::optional<api::PolicyView>& policy);

// What the shell's model must hold now: empty without a policy; `selected`
// while it names a selectable allowed model; else the default pick of the
// allowed models, or empty. Only allowed models count, so an organisation
// whose allowed models are all blocked has none.
std::string guarded_model(std::string_view selected, std::span<const api::ModelView> allowed,
                          const std::optional<api::PolicyView>& policy);

}  // namespace tarno::ui::chat
