#pragma once

// The server-function transport: one POST per call to the service origin plus the endpoint's
// path, over one process-wide HTTP client (libcurl) with an in-memory cookie store.
//
// Calls are asynchronous: the blocking exchange runs on the transport's own thread, and the
// completion is invoked there. Completions must be short and must not wait for another call
// (post the result to the UI thread instead).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/service_call_error.hpp"
#include "json/error.hpp"

namespace tarno::api {

template <class T>
using CallResult = std::expected<T, ServiceCallError>;
template <class T>
using Completion = std::move_only_function<void(CallResult<T>)>;

// Lets the caller give up on a call: the transport stops the exchange (within
// about a second; the connection is dropped) and completes the call with a
// Request error, kCancelledText. Asked from the transport's thread.
class CallCancel {
 public:
  CallCancel() = default;  // never cancelled
  explicit CallCancel(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}
  bool cancelled() const { return cancelled_ && cancelled_(); }

 private:
  std::function<bool()> cancelled_;
};

inline constexpr std::string_view kCancelledText = "the call was cancelled";

// Fixed value of the "X-Request-Client" header.
inline constexpr std::string_view kRequestClient = "tarno";

struct TransportSettings {
  // "https://host[:port]"; "http://" only for a loopback host (the local test service).
  std::string origin;
  // Failing to connect within this time ends the call at stage Timeout.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // No byte moving for this long ends the call at stage Timeout. Generous, because the
  // service may think for minutes before it answers.
  std::chrono::milliseconds stall_timeout = std::chrono::minutes(5);
  // The whole call, answer included, ends at stage Timeout after this long, so that a server
  // dripping a byte now and then cannot hold a call forever.
  std::chrono::milliseconds call_timeout = std::chrono::minutes(10);
  // An answer body larger than this ends the call at stage Body instead of filling memory.
  std::size_t max_response_bytes = std::size_t{64} << 20;
};

// The origin this build was configured with (CMake TARNO_SERVICE_ORIGIN); empty for a build
// with no real service, whose entry point then uses the local test service.
std::string_view built_in_service_origin();

// Accepts "https://host[:port]", or "http://" with a loopback host (127.0.0.0/8 written as
// four plain decimal numbers without leading zeros, or [::1]); no user, path, query or
// fragment, and no trailing "/". Otherwise the reason.
std::expected<void, std::string> check_origin(std::string_view origin);

// Sets the process-wide transport's origin and time-outs. Once, before the first call; later
// calls and refused origins fail with the reason.
std::expected<void, std::string> configure_transport(TransportSettings settings);

struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// One HTTP client with its cookie store, connection cache and thread. The process uses one
// (see configure_transport); tests may create their own.
class Transport {
 public:
  static std::expected<std::shared_ptr<Transport>, std::string> create(TransportSettings settings);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // POSTs `body` (sent without a body when it is empty, "{}" or "null") to origin + path; the
  // body is wiped from memory once sent, as it may carry the session token. A redirect is not
  // followed: a 3xx answer is returned like any other status.
  void post(std::string_view path, std::string body, Completion<HttpAnswer> done,
            CallCancel cancel = {});

  struct Impl;

 private:
  explicit Transport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

namespace detail {

// Sends one encoded call through the process-wide transport.
void send(std::string_view path, std::expected<std::string, json::Error> body,
          Completion<HttpAnswer> done, CallCancel cancel = {});

// The error that an answer outside 200..299 stands for.
ServiceCallError error_from_answer(const HttpAnswer& answer);

}  // namespace detail
}  // namespace tarno::api
