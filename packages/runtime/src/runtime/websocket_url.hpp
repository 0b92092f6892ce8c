#pragma once

// Which WebSocket addresses the client may open: "wss:" anywhere, plain "ws:" only to a
// loopback address (127.0.0.0/8 or [::1]), so that no credential or frame crosses a network
// unencrypted. Checked before any connection is made.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarno::runtime {

struct WebSocketUrl {
  bool tls = false;
  std::string host;         // for name resolution: a name or an address, IPv6 without brackets
  std::string host_header;  // "host" or "host:port", IPv6 in brackets
  std::uint16_t port = 0;
  std::string target;  // path and query, at least "/"
};

// The reason when refused.
std::expected<WebSocketUrl, std::string> parse_websocket_url(std::string_view url);

}  // namespace tarno::runtime
