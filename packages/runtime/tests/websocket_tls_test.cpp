// A wss: round trip against a TLS echo server on loopback, with a certificate made for the test
// and trusted through the process-wide context, host name checking left on.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "run.hpp"
#include "runtime/detail/tls_context.hpp"
#include "runtime/timeout.hpp"
#include "runtime/websocket.hpp"

namespace tarno::runtime {
namespace {
using namespace testing;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct Pem {
  std::string certificate;
  std::string key;
};

std::string pem_of(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A throwaway self-signed P-256 certificate for "localhost", valid for a day.
Pem self_signed_localhost() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return {};
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return {};
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return {};
  return Pem{pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }),
             pem_of([&](BIO* bio) {
               return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr,
                                               nullptr);
             })};
}

// The test's certificate, made once and trusted through the process-wide context (in this
// process only): a second certificate of the same name would be looked up in its place.
const Pem& trusted_localhost() {
  static const Pem pem = [] {
    auto made = self_signed_localhost();
    if (!made.certificate.empty())
      detail::tls_context().add_certificate_authority(asio::buffer(made.certificate));
    return made;
  }();
  return pem;
}

// Echoes every message of every connection on 127.0.0.1 over TLS, on its own thread; to
// "close and hold" it answers with its close frame instead and holds the connection open until
// the client ends it.
class TlsEchoServer {
 public:
  explicit TlsEchoServer(const Pem& pem)
      : tls_(ssl::context::tls_server),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    tls_.use_certificate_chain(asio::buffer(pem.certificate));
    tls_.use_private_key(asio::buffer(pem.key), ssl::context::pem);
    asio::co_spawn(io_, accept_all(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsEchoServer() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // Whether a client that was held has ended its connection, within `wait`.
  bool held_client_ended(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!held_client_ended_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return held_client_ended_;
  }

 private:
  asio::awaitable<void> accept_all() {
    while (true) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::co_spawn(io_, echo(std::move(socket)), asio::detached);
    }
  }
  asio::awaitable<void> echo(tcp::socket socket) {
    beast::websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), tls_);
    co_await ws.next_layer().async_handshake(ssl::stream_base::server, asio::use_awaitable);
    co_await ws.async_accept(asio::use_awaitable);
    beast::flat_buffer buffer;
    while (true) {
      co_await ws.async_read(buffer, asio::use_awaitable);
      if (beast::buffers_to_string(buffer.data()) == "close and hold") break;
      ws.text(ws.got_text());
      co_await ws.async_write(buffer.data(), asio::use_awaitable);
      buffer.consume(buffer.size());
    }
    // Written as bytes (1000, "bye"), so that nothing waits for the client's answer; then the
    // TCP connection is read, and nothing sent, until the client ends it.
    const std::string close =
        "\x88\x05\x03\xe8"
        "bye";
    co_await asio::async_write(ws.next_layer(), asio::buffer(close), asio::use_awaitable);
    auto& tcp = ws.next_layer().next_layer();
    char bytes[4096];
    while (true) {
      auto [error, got] =
          co_await tcp.async_read_some(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
      if (error) break;
    }
    held_client_ended_ = true;
  }

  asio::io_context io_;
  ssl::context tls_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> held_client_ended_ = false;
};

TEST(WebSocketTls, ARoundTripSucceedsWithATrustedCertificateAndTheHostNameIsStillChecked) {
  const auto& pem = trusted_localhost();
  ASSERT_FALSE(pem.certificate.empty());
  ASSERT_FALSE(pem.key.empty());
  TlsEchoServer server(pem);
  const auto port = std::to_string(server.port());

  run([&]() -> asio::awaitable<void> {
    auto socket = co_await WebSocket::connect("wss://localhost:" + port + "/echo");
    EXPECT_TRUE(socket.has_value()) << socket.error().message;
    if (!socket) co_return;
    const std::string hello = "hello over TLS";
    EXPECT_TRUE(co_await socket->send_text(hello));
    auto echo = co_await socket->receive();
    EXPECT_TRUE(echo.has_value()) << echo.error().message;
    if (echo) {
      EXPECT_EQ(echo->kind, WebSocketMessage::Kind::text);
      EXPECT_EQ(echo->data, hello);
    }
    const std::string big(300 * 1024, 'x');  // many TLS records each way
    EXPECT_TRUE(co_await socket->send_binary(big));
    echo = co_await socket->receive();
    EXPECT_TRUE(echo.has_value() && echo->data == big);

    // The same trusted certificate under a name it does not carry is refused.
    auto wrong_name = co_await WebSocket::connect("wss://127.0.0.1:" + port + "/echo");
    EXPECT_FALSE(wrong_name.has_value());
    if (!wrong_name) {
      EXPECT_EQ(wrong_name.error().kind, WebSocketError::Kind::tls) << wrong_name.error().message;
    }
  }());
}

// Over TLS, Beast's teardown also waits for the server's close_notify: a server that sends its
// close frame and then holds the connection is still left a moment later, and the stream ends.
TEST(WebSocketTls, AServerThatHoldsTheConnectionAfterItsCloseIsLeftAMomentLater) {
  const auto& pem = trusted_localhost();
  ASSERT_FALSE(pem.certificate.empty());
  TlsEchoServer server(pem);
  const auto port = std::to_string(server.port());
  run([&]() -> asio::awaitable<void> {
    auto socket = co_await WebSocket::connect("wss://localhost:" + port + "/echo");
    EXPECT_TRUE(socket.has_value()) << socket.error().message;
    if (!socket) co_return;
    const std::string hold = "close and hold";
    EXPECT_TRUE(co_await socket->send_text(hold));
    // A guard against a hung test, far over the moment it takes.
    auto closing = co_await with_timeout(20s, socket->receive());
    EXPECT_TRUE(closing && *closing && (*closing)->kind == WebSocketMessage::Kind::close);
    auto end = co_await with_timeout(20s, socket->receive());
    EXPECT_TRUE(end && !*end) << "the stream did not end while the server held on";
  }());
  EXPECT_TRUE(server.held_client_ended(10s))
      << "the client held the connection while the server did";
}

}  // namespace
}  // namespace tarno::runtime
