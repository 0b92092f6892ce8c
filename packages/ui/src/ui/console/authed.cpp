// The signed-in frame: the data every signed-in screen shares, loaded once per token.

#include <stdexcept>
#include <utility>

#include "reactive/hooks.hpp"
#include "ui/console/auth.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/util.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::console {

using namespace tarno::reactive;

namespace {

// A finished load as the shared data keeps it: the value, or the cleaned message.
template <class T>
Loaded<T> loaded(api::CallResult<T> answer) {
  if (answer) return Loaded<T>(std::in_place, std::in_place_index<0>, std::move(*answer));
  return Loaded<T>(std::in_place, std::in_place_index<1>, clean_error(answer.error()));
}

template <class T>
void load_into(Scope& cx, const std::function<CallFuture<T>()>& start,
               const Signal<Loaded<T>>& cell) {
  if (!start) return;
  spawn(cx, start(), [cell](api::CallResult<T> answer) { cell.set(loaded(std::move(answer))); });
}

SessionCalls frame_calls(const SessionCalls* given, ConsoleSession* session) {
  if (session == nullptr) throw std::logic_error("the signed-in frame needs the console session");
  SessionCalls calls = given ? *given : session_calls(session->api());
  calls.sign_out = [session] { session->sign_out(); };
  return calls;
}

}  // namespace

Node authed(Scope& cx, const AuthedProps& props) {
  auto* session = use_context<ConsoleSession>(cx);
  const SessionCalls* given = use_context<SessionCalls>(cx);
  const auto& calls =
      provide_context(cx, cx.first_render() ? frame_calls(given, session) : SessionCalls{});
  auto& shell = provide_context(cx, ShellData{});
  // Once per mounted frame; neither load retries.
  use_effect(cx, deps(), [&cx, &calls, shell] {
    load_into(cx, calls.account, shell.account);
    load_into(cx, calls.list_orgs, shell.orgs);
  });
  return suspense(ShellSkeleton(), props.children);
}

}  // namespace tarno::ui::console
