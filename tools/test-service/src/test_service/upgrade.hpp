#pragma once

// Requests to upgrade the connection (the WebSocket endpoints): the one place that routes them
// by path. Beast and Asio stay inside the tool; nothing outside it includes this header.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace tarno::test_service {

// Serves one upgrade request on `socket` (with what was read past the request in `buffer`),
// until that connection ends. A path with no socket endpoint is answered 404.
boost::asio::awaitable<void> route_upgrade(
    boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer buffer,
    boost::beast::http::request<boost::beast::http::string_body> request);

}  // namespace tarno::test_service
