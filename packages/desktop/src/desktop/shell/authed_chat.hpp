#pragma once

// The layout of every route: the session gate, and once signed in the stylesheets, the owner
// review dialogs, the Station runtime bridge, the notification centre and the routed page. It
// stays mounted across navigation, so only the page changes; sign-in, sign-out and a new token
// build everything below the gate anew.

#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/console/auth.hpp"

namespace tarno::desktop::shell {

// The Station stylesheet, from this package's assets.
inline constexpr std::string_view STATION_CSS = "/station.css";

struct AuthedChatProps {
  ui::console::AuthServices services;
  bool operator==(const AuthedChatProps&) const { return true; }  // the services never change
};

// Needs the router in context.
reactive::Node authed_chat(reactive::Scope& cx, const AuthedChatProps& props);

}  // namespace tarno::desktop::shell
