#include "test_service/upgrade.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>
#include <string>

namespace tarno::test_service {
namespace http = boost::beast::http;
namespace asio = boost::asio;

asio::awaitable<void> route_upgrade(asio::ip::tcp::socket socket, boost::beast::flat_buffer,
                                    http::request<http::string_body> request) {
  // No socket endpoint yet: the chat socket and the Station tunnel are routed here by path.
  http::response<http::string_body> response{http::status::not_found, request.version()};
  response.set(http::field::content_type, "text/plain");
  response.keep_alive(false);
  response.body() = "no socket endpoint at " + std::string(request.target());
  response.prepare_payload();
  co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
}

}  // namespace tarno::test_service
