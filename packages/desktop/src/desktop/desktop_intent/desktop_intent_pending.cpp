// Placeholder until the deep-link grammar and queue land.
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/desktop_intent/intent_context.hpp"
#include "reactive/hooks.hpp"

namespace tarno::desktop::desktop_intent {

// intent.cpp defines these members and route() as well, so a program can link only one of the two
// files.
PairingIntent& PairingIntent::operator=(const PairingIntent&) = default;
PairingIntent& PairingIntent::operator=(PairingIntent&&) noexcept = default;
PairingIntent::~PairingIntent() = default;

std::string route(const DesktopIntent&) { return "/chat/app/stations"; }
void enqueue_url(std::string_view) {}
void capture_startup_arguments(int, const char* const*) {}
// Matches enqueue_url(), which drops what it is given, so there is no entry to hand out.
std::optional<PendingDesktopEvent> take_pending() { return std::nullopt; }
reactive::Future<reactive::Done> wait_for_pending() {
  auto [promise, future] = reactive::make_promise<reactive::Done>();
  (void)promise;
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(future);
}

// The signal starts without an intent.
DesktopIntentContext provide_context(reactive::Scope& cx) {
  return reactive::provide_context(
      cx, DesktopIntentContext{reactive::use_signal(cx, std::optional<DesktopIntent>{})});
}
const DesktopIntentContext* use_intent_context(reactive::Scope& cx) {
  return reactive::use_context<DesktopIntentContext>(cx);
}

}  // namespace tarno::desktop::desktop_intent
