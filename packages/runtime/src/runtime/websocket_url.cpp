/*
 * Splits an address with Boost.URL and turns it into the pieces a connect needs, or into a
 * sentence saying why it is refused. The host is classified before the scheme is judged, since
 * whether plain ws: is allowed depends on it. The port is settled before the Host header is built,
 * because a default port is left out there.
 */
#include "runtime/websocket_url.hpp"

#include <boost/url/parse.hpp>

namespace tarno::runtime {

std::expected<WebSocketUrl, std::string> parse_websocket_url(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::unexpected("not a valid WebSocket address: " + std::string(text));
  const auto& url = *parsed;
  WebSocketUrl out;
  const auto scheme = url.scheme();
  if (scheme == "wss") {
    out.tls = true;
  } else if (scheme != "ws") {
    return std::unexpected("a WebSocket address must start with wss: or ws:, not " +
                           std::string(scheme) + ":");
  }
  if (url.has_userinfo()) return std::unexpected("a WebSocket address must not carry a user");
  bool loopback = false;
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
      out.host = url.host_ipv4_address().to_string();
      loopback = (url.host_ipv4_address().to_uint() >> 24) == 127;
      break;
    case boost::urls::host_type::ipv6:
      out.host = url.host_ipv6_address().to_string();
      loopback = url.host_ipv6_address().is_loopback();
      break;
    case boost::urls::host_type::name:
      out.host = url.host_name();
      break;
    default:
      return std::unexpected("a WebSocket address needs a host name or address");
  }
  if (out.host.empty()) return std::unexpected("a WebSocket address needs a host");
  if (!out.tls && !loopback)
    return std::unexpected(
        "plain ws: is allowed only to a loopback address (127.0.0.0/8 or [::1]); use wss: for " +
        std::string(url.encoded_host_and_port()));
  const std::uint16_t default_port = out.tls ? 443 : 80;
  out.port = url.has_port() ? url.port_number() : default_port;
  if (url.has_port() && out.port == 0)
    return std::unexpected("a WebSocket address needs a port other than 0");
  const std::string bracketed =
      url.host_type() == boost::urls::host_type::ipv6 ? "[" + out.host + "]" : out.host;
  // For wss, port 443 gives "h" and port 8443 gives "h:8443".
  out.host_header =
      out.port == default_port ? bracketed : bracketed + ":" + std::to_string(out.port);
  out.target = std::string(url.encoded_path());
  if (out.target.empty()) out.target = "/";
  if (url.has_query()) out.target += "?" + std::string(url.encoded_query());
  if (url.has_fragment()) return std::unexpected("a WebSocket address must not carry a fragment");
  return out;
}

}  // namespace tarno::runtime
