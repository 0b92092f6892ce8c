/*
 * Opens the socket, sends one hello, waits for one answer and then hands the socket to session,
 * whose outcome becomes the attempt's. hello_for picks the credential and on_first_answer decides
 * what the reply leads to. Both work on the same token store and UnsavedRunnerToken, which is how
 * a token issued in one attempt but not persisted reaches the next. Failures that a later attempt
 * may cure end as Failed, credential problems as Fatal, and cancellation is checked before errors
 * once the connect and the answer return.
 */
#include "chat_runner/runner_link/connect.hpp"

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/link/connection_breaker.hpp"
#include "chat_runner/overloaded.hpp"
#include "chat_runner/runner_link/runner_frames.hpp"
#include "chat_runner/runner_link/session.hpp"
#include "chat_runner/runner_link/tunnel_log.hpp"
#include "runtime/unless_cancelled.hpp"
#include "runtime/websocket.hpp"

namespace tarno::chat_runner::runner_link {
namespace {
namespace asio = boost::asio;

// What the first answer leads to: a session, or the attempt's outcome.
struct FirstAnswer {
  // When true, outcome is ignored and the session supplies the attempt's result.
  bool start_session = false;
  ConnectionOutcome outcome = ConnectionOutcome::Failed;
};

FirstAnswer on_first_answer(core::RunnerDownMsg message, const RunnerTokenStore& store,
                            UnsavedRunnerToken& unsaved) {
  const auto kind = kind_name(message);
  return std::visit(
      Overloaded{
          [&](core::RunnerRegistered& registered) {
            const auto runner_id = registered.runner_id.to_string();
            // A failed store does not end the attempt: the session starts either way, and only
            // where the token is kept differs.
            auto stored = store.store(registered.runner_token);
            if (stored) {
              unsaved.clear();
              tunnel_log().info(
                  "install token consumed; runner registered — long-lived token persisted; "
                  "runner_id={}",
                  runner_id);
            } else {
              tunnel_log().error("failed to persist the runner token; error={}",
                                 stored.error().message);
              // Dropping it would leave only the spent install token: keep it for this run.
              unsaved.hold(std::move(registered.runner_token));
              tunnel_log().warn(
                  "runner registered; the runner token is kept in memory until it can be "
                  "persisted; runner_id={}",
                  runner_id);
            }
            return FirstAnswer{true};
          },
          [&](core::RunnerHelloOk& ok) {
            tunnel_log().info("chat runner connected; runner_id={}", ok.runner_id.to_string());
            return FirstAnswer{true};
          },
          [&](core::RunnerDenied& denied) {
            tunnel_log().error(
                "control plane denied the runner credential — giving up (fix the token and "
                "restart); reason={}",
                denied.reason);
            // Fatal makes run_loop return instead of presenting the same credential again.
            return FirstAnswer{false, ConnectionOutcome::Fatal};
          },
          [&](auto&) {
            // Any other frame ends the attempt as Failed, so it is tried again after a backoff.
            tunnel_log().warn("unexpected first control frame; kind={}", kind);
            return FirstAnswer{false, ConnectionOutcome::Failed};
          },
      },
      message);
}

// The hello's credential, or the outcome that ends the attempt.
std::expected<core::RunnerHello, ConnectionOutcome> hello_for(const RunnerConfig& config,
                                                              const RunnerTokenStore& store,
                                                              UnsavedRunnerToken& unsaved) {
  core::RunnerHello hello;
  hello.protocol = 1;
  hello.version = version();
  hello.platform = config.platform;
  // A held token goes ahead of whatever the store has. If it can be stored now, the load below
  // reads it back; if not, it is presented from memory and stays held for the next attempt.
  if (unsaved.held()) {
    auto stored = store.store(unsaved.value());
    if (stored) {
      unsaved.clear();
      tunnel_log().info("runner token persisted");
    } else {
      tunnel_log().error("failed to persist the runner token; error={}", stored.error().message);
      hello.runner_token = unsaved.value();
      return hello;
    }
  }
  auto loaded = store.load();
  // A read error is not taken for an empty store: going on would present the install token
  // although a runner token may exist.
  if (!loaded) {
    tunnel_log().error("failed to read the Station credential store; error={}",
                       loaded.error().message);
    return std::unexpected(ConnectionOutcome::Fatal);
  }
  // The loaded value is itself optional. Empty means that no runner token is stored, the only case
  // in which the install token is presented.
  if (*loaded) {
    hello.runner_token = std::move(**loaded);
  } else if (config.install_token) {
    hello.install_token = *config.install_token;
  } else {
    tunnel_log().error(
        "chat runner has no credential: no persisted runner token and TARNO_CHAT_INSTALL_TOKEN "
        "is unset — configure one and restart");
    return std::unexpected(ConnectionOutcome::Fatal);
  }
  return hello;
}

}  // namespace

// The parameters are references used across suspensions, so the caller must keep all of them alive
// until the awaitable finishes; run_loop does so by holding them in its own frame.
asio::awaitable<ConnectionOutcome> connect_once(const RunnerConfig& config,
                                                const SharedState& handles,
                                                UnsavedRunnerToken& unsaved,
                                                const runtime::CancellationToken& cancel,
                                                const TunnelSettings& settings) {
  if (cancel.is_cancelled()) co_return ConnectionOutcome::Cancelled;

  runtime::WebSocketOptions options;
  options.max_message_bytes = settings.max_message_bytes;
  options.max_held_bytes = settings.max_held_bytes;
  options.connect_timeout = settings.connect_limit;
  options.resolver = settings.resolver;
  options.lookups = handles.name_lookups;
  options.cancel = cancel;
  // The connect watches the token itself (a race would hand the cancellation to the
  // connection's strand after the connect may have ended).
  auto opened = co_await runtime::WebSocket::connect(config.tunnel_url, std::move(options));
  // Looked at before the error, so that a connect ended by the cancellation is not logged as a
  // failure; a socket that opened all the same is dropped.
  if (cancel.is_cancelled()) co_return ConnectionOutcome::Cancelled;
  if (!opened) {
    if (opened.error().kind == runtime::WebSocketError::Kind::cancelled)
      co_return ConnectionOutcome::Cancelled;
    tunnel_log().warn("chat runner connect failed; error={}", opened.error().message);
    co_return ConnectionOutcome::Failed;
  }
  auto socket = std::move(*opened);
  // Cancellation breaks the connection off, so that a send to a peer that stopped reading
  // cannot hold a stop: the blocked write fails and the token is seen at once.
  const ConnectionBreaker breaker(socket, cancel);

  std::shared_ptr<const RunnerTokenStore> store = config.token_store;
  // Without a configured store, each attempt builds a file store from state_path.
  if (!store) store = std::make_shared<FileTokenStore>(config.state_path);
  // The credential is chosen anew on each attempt, after the connect, so a runner token persisted
  // by an earlier attempt replaces the install token.
  auto hello = hello_for(config, *store, unsaved);
  if (!hello) co_return hello.error();

  core::RunnerUpMsg greeting = std::move(*hello);
  switch (co_await send_up_or_cancel(socket, std::move(greeting), cancel, settings.send_limit)) {
    case SendOutcome::sent:
      break;
    case SendOutcome::failed:
      co_return ConnectionOutcome::Failed;
    case SendOutcome::cancelled:
      co_return ConnectionOutcome::Cancelled;
  }

  // Two layers: an empty answered means the wait was cancelled, while an empty frame inside it
  // means that no answer came, which counts as Failed.
  auto answered =
      co_await runtime::unless_cancelled(cancel, recv_down(socket, settings.first_answer_limit));
  if (!answered || cancel.is_cancelled()) co_return ConnectionOutcome::Cancelled;
  auto& first = *answered;
  if (!first) {
    tunnel_log().warn("chat runner closed before answering hello");
    co_return ConnectionOutcome::Failed;
  }
  const auto next = on_first_answer(std::move(*first), *store, unsaved);
  if (!next.start_session) co_return next.outcome;

  co_return co_await session(socket, handles, cancel, settings);
}

}  // namespace tarno::chat_runner::runner_link
