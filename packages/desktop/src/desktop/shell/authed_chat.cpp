/*
 * Builds the content for a signed-in user once and passes it to the session guard as its child on
 * each render. The routed page is one entry of that content, beside the dialogs and the
 * notification centre, so they are its siblings and don't depend on which page is open.
 */
#include "desktop/shell/authed_chat.hpp"

#include "desktop/notifications/notification_context.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "desktop/shell/routed_pages.hpp"
#include "desktop/shell/station_runtime_bridge.hpp"
#include "reactive/hooks.hpp"
#include "ui/styling.hpp"

namespace tarno::desktop::shell {

using namespace tarno::reactive;

Node authed_chat(Scope& cx, const AuthedChatProps& props) {
  // Made once: the guard compares its children by identity.
  const auto& signed_in = cx.hook<Node>([] {
    return fragment({
        head_title("Tarno Chat"),
        head_stylesheet(std::string(STATION_CSS)),
        head_stylesheet(std::string(ui::CHAT_CSS)),
        head_stylesheet(std::string(ui::WORKBENCH_CSS)),
        component(recovery_review::recovery_review_center),
        component(recovery_review::local_release_review_center),
        component(station_runtime_bridge),
        component(notifications::desktop_notification_center),
        component(route_outlet),
    });
  });
  // A fragment built afresh here would look like a changed child to the guard.
  return component(ui::console::console_guard,
                   ui::console::ConsoleGuardProps{props.services, signed_in});
}

}  // namespace tarno::desktop::shell
