/*
 * Converts the typed protocol-1 messages to WebSocket text frames and back. On the way out,
 * send_up turns a message into text, erases a hello's credentials and hands the text to
 * write_frame; send_up_or_cancel wraps that with checks of the token. On the way in, recv_down
 * waits for one answer, while parse_down works on text that a caller has already read. Failures
 * shrink on the way up: callers of the send functions get a bool or a SendOutcome, and the detail
 * goes to the log.
 */
#include "chat_runner/runner_link/runner_frames.hpp"

#include <spdlog/spdlog.h>

#include <utility>

#include "chat_runner/link/credential_text.hpp"
#include "chat_runner/link/first_text_frame.hpp"
#include "chat_runner/overloaded.hpp"
#include "chat_runner/runner_link/tunnel_log.hpp"
#include "core/station_link/sensitive_string.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::runner_link {
namespace {
namespace asio = boost::asio;

// Room for the longest hello: two credentials escaped at worst six times over.
constexpr std::size_t kHelloRoom = 128 * 1024;

// Either credential of a hello may be absent; an absent one is skipped.
void wipe(std::optional<std::string>& text) {
  if (text) core::wipe_text(*text);
}

asio::awaitable<bool> write_frame(runtime::WebSocket& socket, std::string text,
                                  runtime::SendOptions options) {
  auto sent = co_await socket.send_text(std::move(text), options);
  if (!sent) {
    tunnel_log().debug("chat runner send failed; error={}", sent.error().message);
    co_return false;
  }
  co_return true;
}

// A hello takes a separate writer because its text contains credentials; it is given kHelloRoom,
// 128 * 1024 = 131072 bytes, as its room. Other messages use the ordinary JSON writer.
std::expected<std::string, json::Error> frame_text(const core::RunnerUpMsg& message) {
  if (!std::holds_alternative<core::RunnerHello>(message)) return json::to_text(message);
  return write_credential_text(message, kHelloRoom);
}

}  // namespace

std::string version() {
  return "0.2.1";
}

// The visitor has no catch-all, so a new alternative in RunnerDownMsg does not compile until it
// gets a name here. The views point at string literals and stay valid after the message has been
// moved from.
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

asio::awaitable<std::optional<core::RunnerDownMsg>> recv_down(runtime::WebSocket& socket,
                                                              std::chrono::milliseconds limit) {
  // The reason for an empty result is lost here: a timeout, a closed socket and malformed JSON
  // look the same to the caller.
  auto text = co_await first_text_frame(socket, limit);
  if (!text) co_return std::nullopt;
  auto down = parse_down(*text);
  if (!down) co_return std::nullopt;
  co_return std::move(*down);
}

asio::awaitable<bool> send_up(runtime::WebSocket& socket, core::RunnerUpMsg message,
                              std::optional<std::chrono::milliseconds> limit) {
  // The text has to be made before the wipes below, which destroy the fields it is built from. Its
  // result is checked only after them, so the credentials are erased even when serialising failed.
  auto text = frame_text(message);
  runtime::SendOptions options;
  options.timeout = limit;
  if (auto* hello = std::get_if<core::RunnerHello>(&message)) {
    // The text is all that is sent: the hello's own copies of its credential go now.
    wipe(hello->runner_token);
    wipe(hello->install_token);
    options.secret = true;
  }
  if (!text) {
    tunnel_log().error("failed to serialize RunnerUpMsg; error={}", text.error().text());
    co_return false;
  }
  co_return co_await write_frame(socket, std::move(*text), options);
}

asio::awaitable<SendOutcome> send_up_or_cancel(runtime::WebSocket& socket,
                                               core::RunnerUpMsg message,
                                               runtime::CancellationToken cancel,
                                               std::optional<std::chrono::milliseconds> limit) {
  if (cancel.is_cancelled()) co_return SendOutcome::cancelled;
  // Not raced against the token: a cancellation breaks the connection off (connect_once), which
  // ends the write at once, and racing it would hand the cancellation to the connection's strand
  // after the write may already have ended.
  const bool sent = co_await send_up(socket, std::move(message), limit);
  // Cancellation outranks the result of the write. A frame that went out completely and one that
  // was cut short both count as cancelled, so a write broken off by a stop is not taken for a
  // failed connection.
  if (cancel.is_cancelled()) co_return SendOutcome::cancelled;
  co_return sent ? SendOutcome::sent : SendOutcome::failed;
}

}  // namespace tarno::chat_runner::runner_link
