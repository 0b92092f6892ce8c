/*
 * Gathers bytes from a caller-supplied reader into one string until a line feed arrives, and turns
 * a read that throws into an error value.
 */
#include "chat_runner/providers/response_line.hpp"

#include <algorithm>
#include <exception>
#include <vector>

namespace tarno::chat_runner::providers {

boost::asio::awaitable<std::expected<std::string, ProviderError>> read_response_line(
    const ReadSome& read_some, std::size_t largest) {
  const auto too_long = [] {
    return std::unexpected(
        ProviderError(ProviderError::Execution{"browser response exceeded its local size cap"}));
  };
  std::string line;
  std::vector<char> buffer(kResponseReadBufferBytes);
  // One byte beyond the cap is enough to tell an over-long line from one that fits.
  const std::size_t most = largest + 1;
  while (line.size() < most) {
    // At least 1, since the loop runs only below `most`, so a read of 0 can only mean the end of
    // the stream.
    const std::size_t want = std::min(buffer.size(), most - line.size());
    std::size_t got = 0;
    bool failed = false;
    try {
      got = co_await read_some(std::span<char>(buffer.data(), want));
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed)
      co_return std::unexpected(
          ProviderError(ProviderError::Execution{"browser response transport failed"}));
    if (got == 0) co_return too_long();
    const auto start = line.size();
    line.append(buffer.data(), got);
    // Earlier pieces held no line feed, so the search starts at the new bytes.
    const auto feed = line.find('\n', start);
    if (feed != std::string::npos) {
      // With `largest` 10, a line feed at index 9 fits and one at index 10 does not.
      if (feed + 1 > largest) co_return too_long();
      line.resize(feed);
      co_return line;
    }
  }
  co_return too_long();
}

}  // namespace tarno::chat_runner::providers
