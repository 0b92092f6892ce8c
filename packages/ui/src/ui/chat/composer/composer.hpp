#pragma once

// The input area at the foot of an open conversation: the message, the Chat or
// Task intent, the model picker, the Task panel and the review dialog. Mounted
// inside the conversation's realtime bridge (it sends through the ChatSender)
// and a loading boundary: nothing of it shows before the feature flags and the
// selectable Skills have answered.

#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_props.hpp"

namespace tarno::ui::chat {

// The session-storage key by which New Task hands the Task intent over.
inline constexpr std::string_view kPendingComposerIntentKey = "tarno.pending-composer-intent";

reactive::Node composer(reactive::Scope& cx, const ComposerProps& p);
inline reactive::Node Composer(ComposerProps props) {
  return reactive::component(composer, std::move(props));
}

}  // namespace tarno::ui::chat
