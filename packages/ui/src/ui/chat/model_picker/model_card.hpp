#pragma once

// The inside of one catalogue model's card in the model picker: id and policy
// badge, description, context size, capability icons, flag and residency tag,
// and for a blocked model the reason with a link to the policy pages. The
// picker owns the card element around it and its click handling.

#include <optional>
#include <string>
#include <string_view>

#include "api/records/model.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/model_picker/model_policy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

// The badge text of a state; empty for `NoPolicy`, which shows no badge.
std::string_view policy_state_text(ModelPolicyState state, i18n::Lang lang);

// The childless "chat-mp-gate" badge, or nothing for `NoPolicy`.
reactive::Node policy_state_badge(ModelPolicyState state, i18n::Lang lang);

struct ModelCardBodyProps {
  api::ModelView model;
  std::string id;
  std::optional<std::string> description;
  std::string sovereignty_class;  // "t-canal", "t-amber" or "t-oxide"
  std::string sovereignty_label;
  ModelPolicyState policy_state = ModelPolicyState::NoPolicy;
  bool operator==(const ModelCardBodyProps&) const = default;
};

reactive::Node model_card_body(reactive::Scope& cx, const ModelCardBodyProps& p);
inline reactive::Node ModelCardBody(ModelCardBodyProps props) {
  return reactive::component(model_card_body, std::move(props));
}

// One capability icon: "vision" an eye, "thinking" a star, anything else a wrench.
struct CapIconProps {
  std::string icon;
  std::string title;
  bool operator==(const CapIconProps&) const = default;
};

reactive::Node cap_icon(reactive::Scope& cx, const CapIconProps& p);
inline reactive::Node CapIcon(std::string icon, std::string title) {
  return reactive::component(cap_icon, CapIconProps{std::move(icon), std::move(title)});
}

}  // namespace tarno::ui::chat
