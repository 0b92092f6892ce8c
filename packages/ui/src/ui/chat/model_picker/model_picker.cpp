#include "ui/chat/model_picker/model_picker.hpp"

// Placeholder: the trigger only.

namespace tarno::ui::chat {

reactive::Node chat_model_picker(reactive::Scope&, const ChatModelPickerProps& p) {
  return reactive::h("div").cls(p.compact ? "chat-mp compact" : "chat-mp");
}

}  // namespace tarno::ui::chat
