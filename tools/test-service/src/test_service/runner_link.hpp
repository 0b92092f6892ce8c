#pragma once

// The service's side of the older runner link (protocol 1) on a tunnel connection, for tests:
// it reads what the Station sends (hello, heartbeat, tool_result) and writes what the service
// sends (registered, hello_ok, denied, policy, tool_call). Frames are built and read here with
// the service's own JSON code, not the Station's records, so a wire mistake on either side
// shows.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_service/sockets.hpp"

namespace tarno::test_service {

struct RunnerHelloSeen {
  std::uint64_t protocol = 0;
  std::optional<std::string> install_token;  // null is none
  std::optional<std::string> runner_token;   // null is none
  std::string version;
  std::string platform;
};

struct RunnerToolResultSeen {
  std::string id;
  bool ok = false;
  std::string output;                // compact JSON
  std::optional<std::string> error;  // the output's "error" member, when it is a string
};

class RunnerLink {
 public:
  explicit RunnerLink(std::shared_ptr<SocketPeer> peer) : peer_(std::move(peer)) {}

  SocketPeer& peer() { return *peer_; }

  // The next frame, which must be a hello with both credential members; else why not.
  std::expected<RunnerHelloSeen, std::string> hello(
      std::chrono::milliseconds wait = std::chrono::seconds(10));
  // The next tool_result, heartbeats skipped; else why not (another frame, or none in time).
  std::expected<RunnerToolResultSeen, std::string> tool_result(
      std::chrono::milliseconds wait = std::chrono::seconds(10));
  // The "type" of the next frame; none when nothing arrives in time or it has no text type.
  std::optional<std::string> next_type(std::chrono::milliseconds wait = std::chrono::seconds(10));

  void registered(const std::string& runner_id, const std::string& runner_token);
  void hello_ok(const std::string& runner_id);
  void denied(const std::string& reason);
  // fs_write_mode none leaves the member out (the Station reads "ask_once").
  void policy(const std::string& shell_mode, const std::vector<std::string>& allowlist,
              const std::optional<std::string>& fs_write_mode = std::nullopt);
  // `args` is JSON text; approval_id none leaves the member out.
  void tool_call(const std::string& id, const std::string& tool, const std::string& args,
                 const std::optional<std::string>& approval_id = std::nullopt);

 private:
  std::shared_ptr<SocketPeer> peer_;
};

}  // namespace tarno::test_service
