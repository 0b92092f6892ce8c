#pragma once

// The composer dock's own texts: the mode switch, the model controls, the
// message input, the send button, the foot line and the Station-local model
// offered to the picker.

#include <string_view>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::composer_copy {

struct ComposerCopy {
  std::string_view chat;
  std::string_view task;
  std::string_view chat_title;
  std::string_view task_title;
  std::string_view advanced;
  std::string_view advanced_title;
  std::string_view model;
  std::string_view message;
  std::string_view send;
  std::string_view sending;
  std::string_view review_task;
  std::string_view key_hint;
  std::string_view assure_chat;
  std::string_view assure_task;
  std::string_view local_model;
  std::string_view local_model_description;
};

extern const ComposerCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ComposerCopy> TABLE;

}  // namespace tarno::ui::chat::composer_copy
