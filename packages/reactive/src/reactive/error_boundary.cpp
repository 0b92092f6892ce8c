/*
 * Shows the content until an error is stored in the boundary's state, then the fallback with the
 * message and a reset callback. route_to_boundary climbs from a failing scope, finds that state
 * through the context and sets the error that boundary_view reads. Reset clears it again, which
 * brings the content back.
 */
#include "reactive/error_boundary.hpp"

#include "reactive/hooks.hpp"

namespace tarno::reactive {
namespace {

struct BoundaryProps {
  std::shared_ptr<const ErrorFallback> fallback;
  Node content;
  // The content decides: a parent re-render hands a new fallback function
  // every time, which must not remount anything by itself.
  bool operator==(const BoundaryProps& other) const { return content == other.content; }
};

struct FallbackProps {
  std::shared_ptr<const ErrorFallback> fallback;
  ErrorInfo info;
  // The function is compared by pointer, so a new fallback object counts as a change even if it
  // behaves the same.
  bool operator==(const FallbackProps& other) const {
    return fallback == other.fallback && info.message == other.info.message &&
           info.reset == other.info.reset;
  }
};

Node fallback_view(Scope&, const FallbackProps& p) {
  return (*p.fallback)(p.info);
}

Node boundary_view(Scope& cx, const BoundaryProps& p) {
  auto& context =
      provide_context(cx, detail::BoundaryContext{std::make_shared<detail::BoundaryState>()});
  auto& state = *context.state;
  // route_to_boundary continues from this scope's parent when the fallback itself fails.
  state.owner = &cx;
  auto reset = use_callback<>(cx, [error = state.error] { error.set(std::nullopt); });
  const auto& error = state.error.read();
  // Recorded on each render so that route_to_boundary can tell a failure in the content from one
  // in the fallback.
  state.showing_fallback = error.has_value();
  if (!error) return p.content;
  return component(fallback_view, FallbackProps{p.fallback, ErrorInfo{*error, reset}});
}

}  // namespace

Node error_boundary(ErrorFallback fallback, Node content) {
  return component(boundary_view,
                   BoundaryProps{std::make_shared<const ErrorFallback>(std::move(fallback)),
                                 std::move(content)});
}

std::string error_message(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow and, like an exception not derived from std::exception,
    // ends in the general message.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

namespace detail {

bool route_to_boundary(Scope* from, const std::string& message) {
  for (Scope* s = from; s != nullptr;) {
    auto* context = static_cast<BoundaryContext*>(s->find_context(type_tag<BoundaryContext>()));
    // No boundary is left above, so the error stays unhandled and the caller learns it from the
    // false result.
    if (context == nullptr) return false;
    BoundaryState& state = *context->state;
    if (!state.showing_fallback) {
      // The first error wins; the content is about to be replaced anyway.
      if (!state.error.peek()) state.error.set(message);
      return true;
    }
    // The fallback itself failed.
    s = state.owner ? state.owner->parent() : nullptr;
  }
  return false;
}

}  // namespace detail
}  // namespace tarno::reactive
