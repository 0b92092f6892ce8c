/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which reads
 * one request, records it and answers with the reply set for its path. The mutex guards the
 * replies, the recorded requests, the connection list and the stop flag. A stalled reply keeps its
 * thread waiting on the condition variable until the destructor sets the flag.
 */
#include "fake_model_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

namespace tarno::chat_runner::testing {
namespace {

// A send may take only part of the bytes, so the loop drops what was taken and goes on.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
// program.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

FakeModelServer::FakeModelServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 64);
  // The port was left at 0, so the kernel picked a free one, and this call reads it back.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the loop uses the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeModelServer::~FakeModelServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopping_.notify_all();
  // The acceptor is joined first so that `connections_` can no longer grow while it is walked. The
  // mutex is not held here, since the threads being joined need it to finish.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
}

std::string FakeModelServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FakeModelServer::set_inventory(Reply reply) {
  std::lock_guard lock(mutex_);
  inventory_ = std::move(reply);
}

void FakeModelServer::set_completion(Reply reply) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(reply);
}

std::vector<FakeModelServer::Request> FakeModelServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeModelServer::accept_loop() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    pollfd ready{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop look at `stop_` again even when no client connects.
    if (::poll(&ready, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void FakeModelServer::serve(int fd) {
  std::string received;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string head = received.substr(0, head_end);
  // Stays 0 when the head names no length, as with a plain GET, and then no body is awaited.
  std::size_t body_length = 0;
  for (const std::string name : {"Content-Length:", "content-length:"}) {
    if (const auto at = head.find(name); at != std::string::npos) {
      auto start = head.c_str() + at + name.size();
      while (*start == ' ') ++start;
      std::from_chars(start, head.c_str() + head.size(), body_length);
    }
  }
  // The last read may have brought part of the body along; the 4 skips the blank line's
  // "\r\n\r\n".
  std::string body = received.substr(head_end + 4);
  while (body.size() < body_length) {
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  // For "POST /v1/chat/completions HTTP/1.1" the spaces are at 4 and 25, so the path starts at 5
  // and is 25 - 4 - 1 = 20 characters long.
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  Request request{head.substr(0, first_space),
                  head.substr(first_space + 1, second_space - first_space - 1), body};

  Reply reply;
  {
    // The reply is copied under the lock and used after its release, so a later setter does not
    // change an answer under way. Requests answered with 404 are recorded too.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (request.method == "GET" && request.path == "/api/tags")
      reply = inventory_;
    else if (request.method == "POST" && request.path == "/v1/chat/completions")
      reply = completion_;
    else
      reply.status = 404;
  }
  // Takes the mutex itself, so it must be called only after the block above has released it.
  const auto wait_for_stop = [this] {
    std::unique_lock lock(mutex_);
    stopping_.wait(lock, [this] { return stop_; });
  };
  if (reply.stall == Reply::Stall::BeforeReply) return wait_for_stop();
  std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\n" +
                       "Content-Type: application/json\r\nConnection: close\r\n" +
                       reply.extra_headers;
  if (!reply.omit_length)
    answer +=
        "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) +
        "\r\n";
  answer += "\r\n";
  if (!send_all(fd, answer)) return;
  if (reply.stall == Reply::Stall::AfterHead) return wait_for_stop();
  send_all(fd, reply.body);
  ::shutdown(fd, SHUT_WR);
}

// The texts go in unescaped, so a quote or backslash in `name` would break the JSON.
std::string inventory_json(const std::string& name, const std::string& digest_hex) {
  return R"({"models":[{"digest":"sha256:)" + digest_hex + R"(","name":")" + name + R"("}]})";
}

}  // namespace tarno::chat_runner::testing
