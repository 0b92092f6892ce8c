/*
 * Looks for a session in two contexts in turn; the pointer is borrowed from the context, so
 * callers do not own it.
 */
#include "ui/api_session.hpp"

#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/console/auth.hpp"

namespace tarno::ui {

const api::Session* use_api_session(reactive::Scope& cx) {
  if (const auto* session = reactive::use_context<api::Session>(cx)) return session;
  if (const auto* console = reactive::use_context<console::ConsoleSession>(cx)) return &console->api();
  return nullptr;
}

}  // namespace tarno::ui
