#include "test_service/service.hpp"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "test_service/sockets_upgrade.hpp"

namespace tarno::test_service {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

const std::string* Request::header(std::string_view name) const {
  const auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

Answer json_answer(unsigned status, const json& body) {
  return Answer{status, body.dump()};
}

Answer error_answer(unsigned status, std::string message) {
  return json_answer(status, json{{"message", std::move(message)}, {"code", status}});
}

std::string text_member(const json& body, const char* name) {
  if (!body.is_object()) return {};
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

struct Service::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;

  mutable std::mutex mutex;  // guards everything below
  std::vector<Request> requests;
  std::map<std::string, std::deque<Answer>> scripts;
  struct Account {
    std::string password;
    std::string token;
  };
  std::map<std::string, Account> accounts;    // by email
  std::map<std::string, std::string> titles;  // conversation id -> title
  std::uint64_t visits = 0;
  std::mt19937_64 random{std::random_device{}()};
  Sockets sockets{[this](std::string_view token) {
    std::lock_guard lock(mutex);
    return std::ranges::any_of(accounts, [&](const auto& a) { return a.second.token == token; });
  }};

  bool signed_in(const json& body) const {
    const auto token = text_member(body, "token");
    return !token.empty() &&
           std::ranges::any_of(accounts, [&](const auto& a) { return a.second.token == token; });
  }

  // The service's own answer. Called with the mutex held.
  Answer own_answer(const std::string& path, const std::string& text) {
    const json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (path == "/api/realtime/ws-url")
      return json_answer(200, "ws://127.0.0.1:" + std::to_string(port));
    if (path == "/api/console/signup") {
      const auto email = text_member(body, "email");
      const auto password = text_member(body, "password");
      if (email.empty() || password.empty())
        return error_answer(400, "email and password are required");
      if (accounts.contains(email)) return error_answer(409, "this email is already registered");
      const auto token = "tok-" + std::to_string(random());
      accounts[email] = Account{password, token};
      return json_answer(200, token);
    }
    if (path == "/api/console/login") {
      const auto it = accounts.find(text_member(body, "email"));
      if (it == accounts.end() || it->second.password != text_member(body, "password"))
        return error_answer(401, "invalid email or password");
      return json_answer(200, json{{"Token", it->second.token}});
    }
    if (path == "/api/admin/session/validate") return json_answer(200, signed_in(body));
    if (path == "/api/chat/conversations/rename") {
      if (!signed_in(body)) return error_answer(401, "not signed in");
      titles[text_member(body, "id")] = text_member(body, "title");
      return Answer{200, ""};
    }
    return error_answer(404, "no server function at " + path);
  }

  // Records the request and picks its answer.
  Answer answer_for(const http::request<http::string_body>& request, std::string& cookie) {
    Request recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    for (const auto& field : request) {
      auto& value = recorded.headers[lower(field.name_string())];
      if (!value.empty()) value += ", ";
      value += std::string(field.value());
    }
    recorded.body = request.body();
    const auto path = recorded.target.substr(0, recorded.target.find('?'));
    const auto* cookies = recorded.header("cookie");

    std::lock_guard lock(mutex);
    if (!cookies || cookies->find("tarno_visit=") == std::string::npos)
      cookie = "tarno_visit=v" + std::to_string(++visits) + "; Path=/; HttpOnly";
    requests.push_back(std::move(recorded));
    if (auto it = scripts.find(path); it != scripts.end() && !it->second.empty()) {
      Answer scripted = std::move(it->second.front());
      it->second.pop_front();
      return scripted;
    }
    if (request.method() != http::verb::post) return error_answer(405, "only POST is served");
    return own_answer(path, requests.back().body);
  }

  // An upgrade request to a path with a scripted answer gets that answer instead.
  bool scripted(const http::request<http::string_body>& request) {
    const std::string target(request.target());
    std::lock_guard lock(mutex);
    const auto it = scripts.find(target.substr(0, target.find('?')));
    return it != scripts.end() && !it->second.empty();
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      beast::flat_buffer buffer;
      while (true) {
        http::request<http::string_body> request;
        auto [read_error, read] =
            co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
        if (read_error) co_return;
        if (beast::websocket::is_upgrade(request) && !scripted(request)) {
          co_await serve_upgrade(sockets, std::move(socket), std::move(request));
          co_return;
        }
        std::string cookie;
        const Answer answer = answer_for(request, cookie);
        if (answer.stall) {
          asio::steady_timer hold(socket.get_executor(), std::chrono::hours(24));
          co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
          co_return;
        }
        if (answer.cut) {
          const auto half = answer.body.substr(0, answer.body.size() / 2);
          const auto head = "HTTP/1.1 " + std::to_string(answer.status) +
                            " OK\r\nContent-Type: " + answer.content_type +
                            "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                            "\r\n\r\n" + half;
          co_await asio::async_write(socket, asio::buffer(head),
                                     asio::as_tuple(asio::use_awaitable));
          co_return;  // closing the socket breaks the body off
        }
        http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                                   request.version()};
        if (!answer.content_type.empty() && !answer.body.empty())
          response.set(http::field::content_type, answer.content_type);
        if (!cookie.empty()) response.set(http::field::set_cookie, cookie);
        response.keep_alive(request.keep_alive());
        response.body() = answer.body;
        response.prepare_payload();
        auto [write_error, written] =
            co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
        if (write_error || !response.keep_alive()) co_return;
      }
    } catch (const std::exception&) {
      // One broken connection must not stop the service.
    }
  }

  asio::awaitable<void> accept() {
    while (true) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) {
        if (error == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<Service>, std::string> Service::start(std::uint16_t port) {
  auto impl = std::make_unique<Impl>();
  try {
    const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(where.protocol());
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl->acceptor.bind(where);
    impl->acceptor.listen();
    impl->port = impl->acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the test service cannot listen on 127.0.0.1:") +
                           std::to_string(port) + ": " + e.what());
  }
  Impl* raw = impl.get();
  asio::co_spawn(raw->io, raw->accept(), asio::detached);
  raw->thread = std::thread([raw] {
    try {
      raw->io.run();
    } catch (const std::exception&) {
      // Stops serving; the owner sees failed calls.
    }
  });
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

std::uint16_t Service::port() const {
  return impl_->port;
}

std::string Service::origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void Service::script(std::string path, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[std::move(path)].push_back(std::move(answer));
}

Sockets& Service::sockets() {
  return impl_->sockets;
}

std::vector<Request> Service::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace tarno::test_service
