#pragma once

// The local service: a stand-in for the hosted service, for development and tests only. It
// listens on 127.0.0.1 and answers the server functions with believable data from its state:
// in memory, and with a state file also on disk, so a restart keeps what was created. It starts
// with one demo organisation, the member `kDemoEmail`, a few models and one conversation.
// For tests it can record every request and be told how to answer the next request to a path
// (an error payload, any HTTP status, or no answer at all).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_service/sockets.hpp"
#include "test_service/station_admission.hpp"
#include "test_service/station_read.hpp"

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
  // When set: no length is announced, the body goes out one byte per interval, then the
  // connection closes.
  std::optional<std::chrono::milliseconds> drip = std::nullopt;
  std::string location = {};  // a redirect's target
  // The service's own answer: queued before a failure, it lets that failure reach a later call
  // to the same path.
  bool own = false;
};

struct Options {
  std::uint16_t port = 0;  // 0 picks a free port
  // Where the state is kept between runs; empty keeps it in memory only. A missing file starts
  // the demo state and writes it; a file that is not a valid state stops the start.
  std::filesystem::path state_file = {};
  // When set, one more pending Gate is assigned to the demo member this long after the start,
  // so the app's alerts can be seen; it is not stored.
  std::optional<std::chrono::seconds> late_gate_after = std::nullopt;
  // Keep every request for requests(): for tests that read them. Off, a request leaves nothing.
  bool record_requests = false;
  // A request that has not arrived whole this long after the service began waiting for it
  // (or an answer the client has not taken in that time) ends its connection.
  std::chrono::milliseconds request_deadline = std::chrono::seconds(30);
};

struct State;

class Service {
 public:
  // Listens on 127.0.0.1:`port` (0 picks a free port).
  static std::expected<std::unique_ptr<Service>, std::string> start(std::uint16_t port = 0);
  static std::expected<std::unique_ptr<Service>, std::string> start(Options options);
  // Stops within about a second whatever the peers do: every WebSocket connection is sent
  // "going away" (1001) and cut a second later if it has not ended, every Station session ends,
  // and the HTTP connections close with the service, a request being answered unanswered.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}"
  std::string origin() const;
  // The demo member's address (`kDemoEmail`) and password.
  static std::string demo_email();
  std::string demo_password() const;

  // The next request to `path` gets `answer` instead of the service's own; several queue up.
  void script(std::string path, Answer answer);
  // Every request received so far, in order, when started with `record_requests`; none
  // otherwise.
  std::vector<Request> requests() const;
  // A copy of everything the service holds now (state.hpp).
  State state() const;

  // The WebSocket endpoints on the same port (see sockets.hpp).
  Sockets& sockets();

  // The service's decision on a Station tunnel's hello (see station_admission.hpp), kept like
  // any answered call; hand it to StationLink::Accept::admit.
  std::expected<StationAdmission, StationRefusal> admit_station(const nlohmann::json& hello);

  // While on, the service itself answers each new Station tunnel as station_sessions.hpp says,
  // instead of handing it to sockets().accept_next. The program keeps it on.
  void serve_stations(bool on);
  // One signed "fs.read" action to a Station connected while serve_stations was on.
  std::expected<StationReadOutcome, std::string> read_on_station(const StationRead& read);

  struct Impl;

 private:
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::test_service
