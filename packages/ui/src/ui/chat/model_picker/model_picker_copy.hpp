#pragma once

// Texts of the model picker and its cards. The blocked badge reuses the chat
// shell's own "Blocked by residency policy" (chat_copy::blocked_by_residency).

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::model_picker_copy {

struct ModelPickerCopy {
  std::string_view model;   // trigger and popover name
  std::string_view search;  // search field label and placeholder
  std::string_view all;     // first provider chip
  std::string_view no_match;
  std::string_view allowed;
  std::string_view rerouted;
  std::string_view station;  // tag of the local card
  std::string_view close;    // the dismiss layer's name
  std::string_view reason_location;
  std::string_view reason_provider;
  std::string_view reason_provider_and_location;
  std::string_view review_policies;
  std::string_view reasoning;
  std::string_view vision;
  std::string_view tools;
};

extern const ModelPickerCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ModelPickerCopy> TABLE;

}  // namespace tarno::ui::chat::model_picker_copy
