/*
 * Turns the runner tunnel's typed messages into WebSocket text frames and back. Incoming text goes
 * through parse_down, either directly or after recv_down has waited for the first text frame;
 * outgoing messages go through send_up, which serializes them and then writes. Failures come back
 * as values: an error text, an empty optional, false or a SendOutcome.
 */
#include "chat_runner/tunnel/runner_frames.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/lib/first_text_frame.hpp"
#include "chat_runner/lib/overloaded.hpp"
#include "chat_runner/tunnel/tunnel_log.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::tunnel {
namespace {
namespace asio = boost::asio;

asio::awaitable<bool> write_frame(runtime::WebSocket& socket, std::string text) {
  auto sent = co_await socket.send_text(std::move(text));
  if (!sent) {
    tunnel_log().debug("chat runner send failed; error={}", sent.error().message);
    co_return false;
  }
  co_return true;
}

}  // namespace

std::string version() {
  return "0.2.1";
}

// The visitor has no catch-all, so a new alternative in RunnerDownMsg does not compile until it
// gets a name here.
std::string_view kind_name(const core::RunnerDownMsg& message) {
  return std::visit(Overloaded{
                        [](const core::RunnerRegistered&) { return std::string_view("registered"); },
                        [](const core::RunnerHelloOk&) { return std::string_view("hello_ok"); },
                        [](const core::RunnerDenied&) { return std::string_view("denied"); },
                        [](const core::RunnerPolicy&) { return std::string_view("policy"); },
                        [](const core::RunnerToolCall&) { return std::string_view("tool_call"); },
                    },
                    message);
}

std::expected<core::RunnerDownMsg, std::string> parse_down(std::string_view text) {
  auto message = json::from_text<core::RunnerDownMsg>(text);
  if (!message) return std::unexpected(message.error().text());
  return std::move(*message);
}

// An empty result covers both no usable text frame from the wait and a text that does not parse;
// the caller cannot tell them apart, and the parse error is dropped.
asio::awaitable<std::optional<core::RunnerDownMsg>> recv_down(runtime::WebSocket& socket,
                                                              std::chrono::milliseconds limit) {
  auto text = co_await first_text_frame(socket, limit);
  if (!text) co_return std::nullopt;
  auto down = parse_down(*text);
  if (!down) co_return std::nullopt;
  co_return std::move(*down);
}

// A message that cannot be serialized gives the same false as a failed write, so session ends in
// either case; only the log level and text differ.
asio::awaitable<bool> send_up(runtime::WebSocket& socket, core::RunnerUpMsg message) {
  auto text = json::to_text(message);
  if (!text) {
    tunnel_log().error("failed to serialize RunnerUpMsg; error={}", text.error().text());
    co_return false;
  }
  co_return co_await write_frame(socket, std::move(*text));
}

asio::awaitable<SendOutcome> send_up_or_cancel(runtime::WebSocket& socket,
                                               core::RunnerUpMsg message,
                                               runtime::CancellationToken cancel) {
  if (cancel.is_cancelled()) co_return SendOutcome::cancelled;
  // Not raced against the token: cancelling a write hands the cancellation to the connection's
  // strand after the write may already have ended, and the write is short anyway.
  const bool sent = co_await send_up(socket, std::move(message));
  // Checked again because the token may have fired during the write. Cancellation then wins over
  // the write's own result, even if the frame went out.
  if (cancel.is_cancelled()) co_return SendOutcome::cancelled;
  co_return sent ? SendOutcome::sent : SendOutcome::failed;
}

}  // namespace tarno::chat_runner::tunnel
