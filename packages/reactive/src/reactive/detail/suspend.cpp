#include "reactive/detail/engine.hpp"
#include "reactive/hooks.hpp"

namespace tarno::reactive {

// Every Scope is an Instance: the engine creates no other kind.
Node suspend(Scope& cx) {
  static_cast<detail::Instance&>(cx).suspended = true;
  return Node();
}

}  // namespace tarno::reactive
