#pragma once

// Browser sign-in: the service's desktop sign-in page opens in the system browser with a
// loopback port and a random state; once the user has signed in there, the browser sends the
// session token to a one-shot listener on 127.0.0.1, which takes the first request carrying the
// same state and a non-empty token. The token is never logged.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/secret_text.hpp"
#include "reactive/future.hpp"

namespace tarno::ui::browser_auth {

// Starts the system browser on `url` ("xdg-open"), without waiting for it; a failure to start is
// ignored (the wait then ends by its time-out).
void open_in_browser(const std::string& url);

using Opener = std::function<void(const std::string& url)>;

struct BrowserSignInOptions {
  Opener opener = &open_in_browser;  // tests play the browser instead
  std::chrono::milliseconds timeout = std::chrono::seconds(300);
};

// How long one connection may take to send its request before it is closed; the listener goes
// on accepting others meanwhile.
inline constexpr std::chrono::milliseconds kConnectionReadLimit = std::chrono::seconds(5);
// Connections read at the same time; the oldest is closed to make room for a new one.
inline constexpr std::size_t kMaxWaitingConnections = 32;

inline constexpr std::string_view kDidNotComplete = "browser sign-in did not complete";
inline constexpr std::string_view kTimedOut = "browser sign-in timed out. Please try again.";
inline constexpr std::string_view kListenerFailed = "could not start the local sign-in listener: ";

using BrowserSignInResult = std::expected<api::SecretText, std::string>;

// Binds the listener, opens "{origin}/console/desktop-auth?port={}&state={}" and waits for the
// token on a thread of its own. Cancelling the future (the page goes away) ends the wait and
// closes the listener.
reactive::Future<BrowserSignInResult> sign_in_via_browser(std::string origin,
                                                          BrowserSignInOptions options = {});

// --- the pieces, for tests ---

// A TCP listener on 127.0.0.1 with a port the system chose; closed when destroyed.
class Listener {
 public:
  static std::expected<Listener, std::string> bind_loopback();
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&&) = delete;
  ~Listener();
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// 32 lowercase hexadecimal digits of a random version-4 UUID.
std::string make_state();

// The origin without trailing "/" and the desktop sign-in path with the port and state.
std::string sign_in_url(std::string_view origin, std::uint16_t port, std::string_view state);

// The token of a request whose target's query carries "state" equal to `expected_state`
// (compared in constant time) and a non-empty "token"; none otherwise. Values are taken as
// they stand (no percent-decoding); a later duplicate key replaces an earlier one.
std::optional<api::SecretText> verified_token(std::string_view request,
                                              std::string_view expected_state);

// The whole HTTP answer: the success page when verified, the failure page otherwise.
std::string response(bool verified);

enum class WaitEnd { token, failed, timed_out, stopped };
struct WaitResult {
  WaitEnd end = WaitEnd::failed;
  api::SecretText token;  // WaitEnd::token only
};

// Accepts connections until one brings a verified request (answered, closed, its token
// returned), accepting or reading fails, `deadline` passes or `stop` says so. Every other
// request gets the failure page and the wait goes on. Connections are read as they speak, not
// one after another: one that says nothing is closed after kConnectionReadLimit and holds no
// other up meanwhile.
WaitResult accept_token(const Listener& listener, std::string_view expected_state,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool()>& stop);

}  // namespace tarno::ui::browser_auth
