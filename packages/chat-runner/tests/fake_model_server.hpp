#pragma once

// A loopback HTTP server that plays a local model server for the provider tests: it lists
// models at "/api/tags" and answers "/v1/chat/completions" with whatever the test set, and can
// stall before answering or after the head of its answer. One thread per connection; every
// connection is closed after one exchange.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarno::chat_runner::testing {

class FakeModelServer {
 public:
  struct Reply {
    int status = 200;
    std::string body = {};
    std::string extra_headers = {};                   // each line ending in "\r\n"
    std::optional<std::size_t> declared_length = {};  // none: the body's own length
    bool omit_length = false;                         // no Content-Length: the body ends at close
    enum class Stall { None, BeforeReply, AfterHead } stall = Stall::None;
  };
  struct Request {
    std::string method, path, body;
  };

  FakeModelServer();
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // "http://127.0.0.1:{port}/"
  std::string origin() const;
  void set_inventory(Reply reply);
  void set_completion(Reply reply);
  std::vector<Request> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stop_ = false;
  Reply inventory_;
  Reply completion_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// {"models":[{"name": name, "digest": "sha256:" + digest}]}
std::string inventory_json(const std::string& name, const std::string& digest_hex);

}  // namespace tarno::chat_runner::testing
