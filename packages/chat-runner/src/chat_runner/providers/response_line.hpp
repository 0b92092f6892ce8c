#pragma once

// The line framer of the signed helpers' answers: one line, capped, from a stream read in
// pieces. Only Asio's awaitable type and the provider error, so a fuzz program can feed it.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kResponseReadBufferBytes = 8192;

// Some bytes from a stream; 0 at its end. Throws on a read error.
using ReadSome = std::function<boost::asio::awaitable<std::size_t>(std::span<char>)>;

// One line without its line feed; `largest` counts the line feed. "browser response transport
// failed" for a read error, "browser response exceeded its local size cap" for an empty input,
// an end before the line feed, or a line too long. Reads at most `largest` + 1 bytes.
boost::asio::awaitable<std::expected<std::string, ProviderError>> read_response_line(
    const ReadSome& read_some, std::size_t largest);

}  // namespace tarno::chat_runner::providers
