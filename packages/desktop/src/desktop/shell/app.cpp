#include "desktop/shell/app.hpp"

#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/notifications/notification_context.hpp"
#include "desktop/shell/authed_chat.hpp"
#include "reactive/hooks.hpp"
#include "reactive/router.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::shell {

using namespace tarno::reactive;

Node app(Scope& cx, const AppProps& props) {
  ui::i18n::provide_console_lang(cx);
  desktop_intent::provide_context(cx);
  notifications::provide_context(cx);
  // One catch-all pattern: the route table reads every path itself, and a path outside it is
  // still a navigation (the web-console handover needs the history to step back).
  provide_context(cx, Router({"/*path"}, "/"));
  return component(authed_chat, AuthedChatProps{ui::console::AuthServices::live(props.origin)});
}

}  // namespace tarno::desktop::shell
