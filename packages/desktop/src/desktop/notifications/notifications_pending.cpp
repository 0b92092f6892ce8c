// Placeholder until the notification centre lands.
#include "desktop/notifications/notification_context.hpp"
#include "reactive/hooks.hpp"

namespace tarno::desktop::notifications {

// The record returned here holds the same signals that components below find through use_context,
// so a value set through either one shows in both.
NotificationContext provide_context(reactive::Scope& cx) {
  return reactive::provide_context(
      cx, NotificationContext{reactive::use_signal(cx, false), reactive::use_signal(cx, false),
                              reactive::use_signal(cx, std::optional<InAppAlert>{})});
}
// An empty fragment adds no element, so a layout can mount this without a condition.
reactive::Node desktop_notification_center(reactive::Scope&) { return reactive::fragment({}); }
reactive::Node notification_settings_card(reactive::Scope&) { return reactive::fragment({}); }

}  // namespace tarno::desktop::notifications
