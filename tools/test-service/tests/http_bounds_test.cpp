// What an HTTP request costs the service: nothing of it is kept once it is answered (unless a
// test asks for the record), and one that has not arrived whole by the deadline ends its
// connection.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "client.hpp"
#include "live_bytes.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using testing::kMiB;
using testing::live_bytes;
using testing::started;
using namespace std::chrono_literals;

// One request with this body, answered: its status.
unsigned post(std::uint16_t port, const std::string& target, std::string body) {
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.expires_after(30s);
  stream.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  request.prepare_payload();
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return response.result_int();
}

TEST(HttpBounds, AnAnsweredRequestLeavesNothingBehindUnlessATestAsksForTheRecord) {
  const auto service = started();
  const std::string body(kMiB - 1024, 'x');
  const auto before = live_bytes();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(post(service->port(), "/api/nowhere", body), 404u);
  EXPECT_TRUE(service->requests().empty());
  // Under the sanitizer only: kept, the 100 requests would hold 100 MiB.
  if (const auto held = testing::settled_growth(before, 4 * kMiB)) {
    EXPECT_LT(*held, 4 * kMiB) << "held after the answers";
  }

  const auto recording = started({.record_requests = true});
  ASSERT_EQ(post(recording->port(), "/api/nowhere?at=1", "{}"), 404u);
  const auto requests = recording->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/nowhere?at=1");
  EXPECT_EQ(requests[0].body, "{}");
}

// Half a request, and none at all, are ended once the deadline passes; the service answers
// throughout.
TEST(HttpBounds, ARequestNotWholeByTheDeadlineEndsItsConnection) {
  const auto service = started({.request_deadline = 1s});
  asio::io_context io;
  constexpr int kConnections = 200;
  std::vector<std::unique_ptr<tcp::socket>> held;
  const std::string half =
      "POST /api/console/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"em";
  for (int i = 0; i < kConnections; ++i) {
    auto& socket = *held.emplace_back(std::make_unique<tcp::socket>(io));
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), service->port()));
    if (i % 2 == 0) asio::write(socket, asio::buffer(half));
  }
  int ended = 0;
  std::vector<char> byte(held.size());
  for (std::size_t i = 0; i < held.size(); ++i)
    held[i]->async_read_some(asio::buffer(&byte[i], 1),
                             [&](boost::system::error_code error, std::size_t) {
                               if (error == asio::error::eof) ++ended;
                             });
  // A guard against a hung test, not a timing check.
  asio::steady_timer guard(io, 60s);
  guard.async_wait([&](boost::system::error_code) { io.stop(); });
  while (ended < kConnections && !io.stopped()) io.run_one();
  EXPECT_EQ(ended, kConnections) << "connections still held";

  testing::Client client(service->origin());
  EXPECT_FALSE(testing::sign_in(client, kDemoEmail, service->demo_password()).empty());
}

}  // namespace
}  // namespace tarno::test_service
