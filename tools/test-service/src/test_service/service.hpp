#pragma once

// A local stand-in for the hosted service, for development and tests only. It listens on
// 127.0.0.1, keeps its state in memory, records every request, and can be told how to answer
// the next request to a path (an error payload, any HTTP status, or no answer at all).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_service/sockets.hpp"

namespace tarno::test_service {

struct Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The header's value, or none when it was not sent.
  const std::string* header(std::string_view name) const;
};

// A scripted answer for the next request to one path.
struct Answer {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool stall = false;  // never answer; keep the connection open
  bool cut = false;    // announce the body, send half of it, close
};

class Service {
 public:
  // Listens on 127.0.0.1:`port` (0 picks a free port).
  static std::expected<std::unique_ptr<Service>, std::string> start(std::uint16_t port = 0);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}"
  std::string origin() const;

  // The next request to `path` gets `answer` instead of the service's own; several queue up.
  void script(std::string path, Answer answer);
  // Every request received so far, in order.
  std::vector<Request> requests() const;

  // The WebSocket endpoints on the same port (see sockets.hpp).
  Sockets& sockets();

  struct Impl;

 private:
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::test_service
