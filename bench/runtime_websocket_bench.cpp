// WebSocket round trips over loopback with the runtime's client, beside a raw TCP echo of the
// same bytes in the same run. Both servers are plain blocking echoes on their own threads; the
// clients run on the runtime. Goal: the WebSocket rate is at least 0.7 of the raw one
// ("vs_raw", reported by the WebSocket benchmarks; the raw ones run first). A blocking Beast
// client on the same WebSocket server is the third line: what framing and masking cost by
// themselves, without the runtime's tasks and queues. The machine may be shared: compare the
// best of a few repetitions (--benchmark_repetitions=5).

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <map>
#include <string>
#include <thread>

#include "runtime/runtime.hpp"
#include "runtime/websocket.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using tarno::runtime::Runtime;
using tarno::runtime::WebSocket;
using tarno::runtime::WebSocketOptions;

// Round trips per second of the raw echo, by message size.
std::map<std::int64_t, double> raw_rate;

// Accepts connections on 127.0.0.1 and serves each on its own thread; never stops.
class EchoServer {
 public:
  template <class Serve>
  explicit EchoServer(Serve serve)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    std::thread([this, serve] {
      while (true) {
        tcp::socket socket(io_);
        acceptor_.accept(socket);
        socket.set_option(tcp::no_delay(true));
        std::thread([serve, s = std::move(socket)]() mutable {
          try {
            serve(std::move(s));
          } catch (const std::exception&) {
          }
        }).detach();
      }
    }).detach();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
};

EchoServer& raw_server() {
  static auto* server = new EchoServer([](tcp::socket socket) {
    std::vector<char> buffer(1 << 20);
    while (true) {
      const auto n = socket.read_some(asio::buffer(buffer));
      asio::write(socket, asio::buffer(buffer.data(), n));
    }
  });
  return *server;
}

EchoServer& websocket_server() {
  static auto* server = new EchoServer([](tcp::socket socket) {
    beast::websocket::stream<tcp::socket> ws(std::move(socket));
    ws.read_message_max(64 << 20);
    // One frame per message, like the raw echo's one write: Beast's default splits an unmasked
    // message into frames of 4 KiB, a system call each, which made this server the bottleneck.
    ws.auto_fragment(false);
    ws.accept();
    beast::flat_buffer buffer;
    while (true) {
      do {
        buffer.commit(ws.read_some(buffer.prepare(64 << 10)));
      } while (!ws.is_message_done());
      ws.binary(true);
      ws.write(buffer.data());
      buffer.consume(buffer.size());
    }
  });
  return *server;
}

void report(benchmark::State& state) {
  const auto trips = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
  state.counters["round_trips"] = benchmark::Counter(trips, benchmark::Counter::kIsRate);
}

void BM_RawTcpEcho(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto port = raw_server().port();
  Runtime runtime(1);
  runtime.block_on([&]() -> asio::awaitable<void> {
    tcp::socket socket(co_await asio::this_coro::executor);
    const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), port);
    co_await socket.async_connect(where, asio::use_awaitable);
    socket.set_option(tcp::no_delay(true));
    const std::string payload(size, 'r');
    std::string echo(size, '\0');
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      co_await asio::async_write(socket, asio::buffer(payload), asio::use_awaitable);
      co_await asio::async_read(socket, asio::buffer(echo), asio::use_awaitable);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    raw_rate[state.range(0)] = static_cast<double>(state.iterations()) / seconds;
  }());
  report(state);
}

void BM_WebSocketEcho(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto url = "ws://127.0.0.1:" + std::to_string(websocket_server().port()) + "/echo";
  Runtime runtime(1);
  double seconds = 0;
  runtime.block_on([&]() -> asio::awaitable<void> {
    WebSocketOptions options;
    options.max_message_bytes = 64 << 20;
    auto socket = co_await WebSocket::connect(url, options);
    if (!socket) {
      state.SkipWithError(socket.error().message.c_str());
      co_return;
    }
    // The client takes ownership of what it sends, so each echo is sent again: no copy of the
    // payload per round trip that the raw loop does not make either.
    std::string payload(size, 'w');
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      auto sent = co_await socket->send_binary(std::move(payload));
      auto echo = co_await socket->receive();
      if (!sent || !echo || echo->data.size() != size) {
        state.SkipWithError("the echo failed");
        break;
      }
      payload = std::move(echo->data);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }());
  report(state);
  const auto raw = raw_rate.find(state.range(0));
  if (raw != raw_rate.end() && seconds > 0)
    state.counters["vs_raw"] = static_cast<double>(state.iterations()) / seconds / raw->second;
}

}  // namespace

BENCHMARK(BM_RawTcpEcho)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_WebSocketEcho)->Arg(64)->Arg(64 << 10)->UseRealTime();

namespace {
void BM_BeastSyncClientEcho(benchmark::State& state) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), websocket_server().port()));
  socket.set_option(tcp::no_delay(true));
  beast::websocket::stream<tcp::socket> ws(std::move(socket));
  ws.handshake("127.0.0.1", "/");
  ws.binary(true);
  ws.write_buffer_bytes(64 << 10);
  ws.read_message_max(64 << 20);
  const std::string payload(state.range(0), 'b');
  beast::flat_buffer buffer;
  for (auto _ : state) {
    ws.write(asio::buffer(payload));
    ws.read(buffer);
    buffer.consume(buffer.size());
  }
  report(state);
}
}  // namespace
BENCHMARK(BM_BeastSyncClientEcho)->Arg(64)->Arg(64 << 10)->UseRealTime();
