#pragma once

// The model picker beside the composer's input: a trigger showing the chosen
// model and, when open, a popover with search, provider chips and one card per
// catalogue model (blocked ones shown but not choosable), plus the Station's
// local model when the composer offers one. The choice leaves through
// `on_select`; the owner stores it and passes it back as `value`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::chat {

struct LocalModelChoice {
  std::string id;  // "station-local/{binding hash}"
  std::string label;
  std::string description;
  std::string detail;
  bool operator==(const LocalModelChoice&) const = default;
};

struct ChatModelPickerProps {
  std::string value;
  std::vector<api::ModelView> models;
  std::optional<api::PolicyView> policy;
  reactive::Callback<std::string> on_select;
  bool compact = false;
  std::string aria_label;  // empty: "Model"
  std::optional<LocalModelChoice> local_model;
  bool operator==(const ChatModelPickerProps&) const = default;
};

// The fixed, untranslated description of five catalogue ids (exact match on
// the whole id); none for every other model.
std::optional<std::string_view> model_description(std::string_view id);

reactive::Node chat_model_picker(reactive::Scope& cx, const ChatModelPickerProps& p);
inline reactive::Node ChatModelPicker(ChatModelPickerProps props) {
  return reactive::component(chat_model_picker, std::move(props));
}

}  // namespace tarno::ui::chat
