#pragma once

// The root of the desktop's component tree: the language, the current intent and the
// notification state, then the router over the in-app paths, each rendered inside the
// signed-in layout.

#include <string>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop::shell {

struct AppProps {
  // The service origin the sign-in and the web-console handover use.
  std::string origin;
  bool operator==(const AppProps&) const = default;
};

reactive::Node app(reactive::Scope& cx, const AppProps& props);

}  // namespace tarno::desktop::shell
