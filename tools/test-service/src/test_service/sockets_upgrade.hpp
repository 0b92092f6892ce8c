#pragma once

// Where the HTTP side of the test service hands over a WebSocket upgrade request.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "test_service/sockets.hpp"

namespace tarno::test_service {

// Accepts the upgrade on a known path (and serves the connection until it ends), or answers
// it with an HTTP error.
boost::asio::awaitable<void> serve_upgrade(
    Sockets& sockets, boost::asio::ip::tcp::socket socket,
    boost::beast::http::request<boost::beast::http::string_body> request);

}  // namespace tarno::test_service
