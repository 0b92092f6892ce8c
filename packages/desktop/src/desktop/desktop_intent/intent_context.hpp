#pragma once

// The current desktop intent, shared with the pages below the root: the notification centre
// writes it when it routes an intent, the Gate route and the Station settings read it.

#include <optional>

#include "desktop/desktop_intent/desktop_intent.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::desktop::desktop_intent {

struct DesktopIntentContext {
  reactive::Signal<std::optional<DesktopIntent>> current;
};

// Creates the current-intent signal (empty) and provides the context below `cx`.
DesktopIntentContext provide_context(reactive::Scope& cx);
// The context above `cx`; none outside the root.
const DesktopIntentContext* use_intent_context(reactive::Scope& cx);

}  // namespace tarno::desktop::desktop_intent
