#pragma once

// Service calls as futures for components. The transport completes a call on
// its own thread; the hooks that take the future (use_query, use_action,
// spawn) bring the result to the UI thread. Cancelling the future (an
// unmount, a newer load) reaches the transport, which drops the exchange.
//
//   auto passage = use_query(cx, deps(p.id), [token = p.token, id = p.id] {
//     return ui::fetch(api::chat_get_passage, token, id);
//   });

#include <optional>
#include <utility>
#include <vector>

#include "api/endpoint.hpp"
#include "api/transport.hpp"
#include "reactive/future.hpp"

namespace tarno::ui {

// `start(done, cancel)` begins a call that completes through `done` and gives
// up when `cancel` says so.
template <class T, class Start>
reactive::Future<api::CallResult<T>> call(Start start) {
  auto [promise, future] = reactive::make_promise<api::CallResult<T>>();
  api::CallCancel cancel([token = future.cancel_token()] { return token.cancelled(); });
  start(api::Completion<T>([promise = std::move(promise)](api::CallResult<T> result) {
          promise.resolve(std::move(result));
        }),
        std::move(cancel));
  return std::move(future);
}

// One endpoint with its parameters (the token first for session endpoints).
template <class R, class... P, class... A>
auto fetch(const api::Endpoint<R, P...>& endpoint, A&&... args)
    -> reactive::Future<api::CallResult<typename api::Endpoint<R, P...>::Result>> {
  using T = typename api::Endpoint<R, P...>::Result;
  return call<T>([&](api::Completion<T> done, api::CallCancel cancel) {
    endpoint(std::forward<A>(args)..., std::move(done), std::move(cancel));
  });
}

// For sections a page can show without: a failed list reads as empty, a failed record as absent.
template <class T>
std::vector<T> or_empty(api::CallResult<std::vector<T>> answer) {
  return answer ? std::move(*answer) : std::vector<T>{};
}

template <class T>
std::optional<T> or_absent(api::CallResult<T> answer) {
  return answer ? std::optional<T>(std::move(*answer)) : std::nullopt;
}

}  // namespace tarno::ui
