#pragma once

// One WebSocket message read within a time limit on the test's own I/O context: a stream's time
// limit holds for asynchronous reads only.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace tarno::test_service::testing {

using TestSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// The message's text; none otherwise, with why in `failed` (a timeout when `wait` passed first).
inline std::optional<std::string> read_within(boost::asio::io_context& io, TestSocket& socket,
                                              std::chrono::milliseconds wait,
                                              boost::beast::error_code* failed = nullptr) {
  socket.next_layer().expires_after(wait);
  boost::beast::flat_buffer buffer;
  std::optional<boost::beast::error_code> done;
  socket.async_read(buffer, [&](boost::beast::error_code error, std::size_t) { done = error; });
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  const auto error = done.value_or(boost::beast::error::timeout);
  if (failed) *failed = error;
  if (error) return std::nullopt;
  return boost::beast::buffers_to_string(buffer.data());
}

}  // namespace tarno::test_service::testing
