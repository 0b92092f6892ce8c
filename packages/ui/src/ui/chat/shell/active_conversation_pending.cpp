// Placeholder until the open conversation's pane lands: shows the pane's
// loading state so the shell can mount it.

#include "reactive/hooks.hpp"
#include "ui/chat/shell/active_conversation.hpp"

namespace tarno::ui::chat {

reactive::Node active_conversation(reactive::Scope&, const ActiveConversationProps& p) {
  using namespace reactive;
  return h("div")
      .cls("chat-loading")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .attr("data-pending-conversation", p.conversation_id)
      .child("Loading messages…");
}

}  // namespace tarno::ui::chat
