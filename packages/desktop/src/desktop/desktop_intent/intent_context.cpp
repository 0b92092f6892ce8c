/*
 * Creates the current-intent signal and puts it into the reactive context, where components below
 * look it up through a pointer that may be null.
 */
#include "desktop/desktop_intent/intent_context.hpp"

#include "reactive/hooks.hpp"

namespace tarno::desktop::desktop_intent {

DesktopIntentContext provide_context(reactive::Scope& cx) {
  return reactive::provide_context(
      cx, DesktopIntentContext{reactive::use_signal(cx, std::optional<DesktopIntent>{})});
}

const DesktopIntentContext* use_intent_context(reactive::Scope& cx) {
  return reactive::use_context<DesktopIntentContext>(cx);
}

}  // namespace tarno::desktop::desktop_intent
