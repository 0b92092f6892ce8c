#pragma once

// In-app alerts while a user is signed in: the centre routes queued deep links, polls for new
// Gates and Passage changes and shows one alert at a time; the settings card switches the
// polling alerts, a preference kept in "desktop-preferences.json".

#include <cstdint>
#include <optional>

#include "desktop/desktop_intent/desktop_intent.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::desktop::notifications {

enum class InAppAlertKind : std::uint8_t { RejectedLink, GateReview, PassageAttention, PassageChanged };

struct InAppAlert {
  std::optional<desktop_intent::DesktopIntent> intent;
  InAppAlertKind kind = InAppAlertKind::RejectedLink;
  bool operator==(const InAppAlert&) const = default;
};

struct NotificationContext {
  reactive::Signal<bool> alerts_enabled;
  reactive::Signal<bool> save_failed;
  reactive::Signal<std::optional<InAppAlert>> alert;
};

// Creates the three signals (alerts_enabled from the stored preference) and provides them below
// `cx`. Called once by the root.
NotificationContext provide_context(reactive::Scope& cx);

// Mounted by the signed-in layout; renders the current alert.
reactive::Node desktop_notification_center(reactive::Scope& cx);
// Shown by the Station settings view.
reactive::Node notification_settings_card(reactive::Scope& cx);

}  // namespace tarno::desktop::notifications
