#pragma once

// Error containment. An exception thrown while a component renders, in an
// event handler, an effect, a timer or a task's result is caught; the nearest
// error boundary above the code that threw replaces its content with a
// fallback. Without a boundary the error is logged and the failing component
// renders nothing. Either way the rest of the page keeps working.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::reactive {

struct ErrorInfo {
  std::string message;  // what() of the exception, or a fixed text
  // Shows the content again, mounted afresh (its state is gone).
  Callback<> reset;
};

using ErrorFallback = std::function<Node(const ErrorInfo&)>;

// Shows `content`, or `fallback(error)` once something below has thrown. An
// error in the fallback itself goes to the boundary above.
Node error_boundary(ErrorFallback fallback, Node content);

// The message of a caught exception.
std::string error_message(const std::exception_ptr& error);

namespace detail {
struct BoundaryState {
  Signal<std::optional<std::string>> error{std::optional<std::string>{}};
  bool showing_fallback = false;
  Scope* owner = nullptr;
};
struct BoundaryContext {
  std::shared_ptr<BoundaryState> state;
};
// Hands the error to the nearest boundary above `from` that can take it;
// false when there is none.
bool route_to_boundary(Scope* from, const std::string& message);
}  // namespace detail

}  // namespace tarno::reactive
