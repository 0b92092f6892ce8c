#include "ui/chat/composer/composer.hpp"

// Placeholder: the dock's root only.

namespace tarno::ui::chat {

reactive::Node composer(reactive::Scope&, const ComposerProps&) {
  return reactive::h("div").cls("chat-composer-dock");
}

}  // namespace tarno::ui::chat
