#pragma once

// The page `tarno-chat` shows until the sign-in page exists: which service this run reaches,
// and whether it answers.

#include <functional>
#include <string>

#include "reactive/future.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop {

// What asking the service once gave.
struct ServiceReach {
  bool answers = false;
  std::string detail;  // why it did not answer
  bool operator==(const ServiceReach&) const = default;
};

struct StartPageProps {
  std::string origin;   // empty: no service is set
  std::string refused;  // why the origin cannot be used; empty when it can
  // Asks the service once; called only for an origin that can be used.
  std::function<reactive::Future<ServiceReach>()> probe;
  bool operator==(const StartPageProps& other) const {
    return origin == other.origin && refused == other.refused;
  }
};

reactive::Node start_page(reactive::Scope& cx, const StartPageProps& props);

}  // namespace tarno::desktop
