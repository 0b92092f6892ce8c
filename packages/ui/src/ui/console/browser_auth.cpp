/*
 * Signs a user in through the system browser: a loopback listener is opened, the browser is sent
 * to a page with the listener's port and a random state, and a request that brings back the same
 * state delivers the token. The wait runs on its own detached thread, which owns the listener and
 * settles the promise, so the caller is not blocked. A single poll loop serves the listener and
 * the accepted connections, and checks for cancellation and the deadline on each round. A request
 * that does not verify gets the failure page and the wait goes on.
 */
#include "ui/console/browser_auth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <random>
#include <thread>
#include <utility>

extern char** environ;

namespace tarno::ui::browser_auth {
namespace {

constexpr std::string_view kFailurePage =
    "<!doctype html><meta charset=utf-8><title>Tarno Chat</title><body><p>Sign-in could not be "
    "verified. Please try again from the app.</p>";
constexpr std::string_view kSuccessPage =
    "<!doctype html><meta charset=utf-8><title>Tarno Chat</title><body "
    "style=\"font-family:system-ui;background:#06231a;color:#d7f5e9;display:grid;place-items:"
    "center;height:100vh;margin:0\"><div style=\"text-align:center\"><h2>You are signed "
    "in</h2><p>Return to the Tarno Chat app. You can close this tab.</p></div>";

// Takes as long for a wrong state as for a right one, so the state cannot be guessed byte by
// byte from the answer's timing.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // Only the length is revealed early, and that is no secret: make_state gives 32 characters each
  // time.
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from leaving the loop once a difference is known.
  volatile unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ = differ | static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

// How long one poll may block, so that a stop or the deadline is seen soon.
constexpr int kSliceMs = 100;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error; without it SIGPIPE could end the whole app.
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away: nothing to retry
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void open_in_browser(const std::string& url) {
  pid_t pid = 0;
  // The URL is one argument and no shell is involved, so the & in its query needs no quoting.
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  // The opener gets none of the app's descriptors (the listener, the service's sockets).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes descriptors from 3 upwards in the child; standard input, output and error stay open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int spawned = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;
  // Not waited for here; a thread reaps it so that no zombie is left.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

std::expected<Listener, std::string> Listener::bind_loopback() {
  // Non-blocking: a connection that goes between the poll and the accept leaves nothing to wait
  // for.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string(kListenerFailed) + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port; getsockname below finds out which one it was.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, static_cast<int>(kMaxWaitingConnections)) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(kListenerFailed) + std::strerror(error));
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(error)));
  }
  return Listener(fd, ntohs(address.sin_port));
}

// The moved-from listener is left with -1, so its destructor does not close the descriptor that
// now belongs to this one.
Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string make_state() {
  std::random_device random;
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  // Keeps the low four bits and forces the high four to 4: 0xff becomes 0x4f. The next line forces
  // the top two bits to 10, so 0xff becomes 0xbf there.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string state;
  // Two hex digits per byte, high half first, without dashes: 16 bytes give 32 characters that
  // need no escaping in a URL.
  for (const auto b : bytes) {
    state += kHex[b >> 4];
    state += kHex[b & 0x0f];
  }
  return state;
}

std::string sign_in_url(std::string_view origin, std::uint16_t port, std::string_view state) {
  while (origin.ends_with('/')) origin.remove_suffix(1);
  return std::string(origin) + "/console/desktop-auth?port=" + std::to_string(port) +
         "&state=" + std::string(state);
}

std::optional<api::SecretText> verified_token(std::string_view request,
                                              std::string_view expected_state) {
  // Only the first line is looked at. Without a newline find returns npos and substr takes the
  // whole request.
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The second white-space-separated word of the request line.
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  while (i < line.size() && !is_space(line[i])) ++i;
  while (i < line.size() && is_space(line[i])) ++i;
  std::size_t end = i;
  while (end < line.size() && !is_space(line[end])) ++end;
  // For "GET /?state=ab&token=cd HTTP/1.1" this is "/?state=ab&token=cd", and the query below
  // becomes "state=ab&token=cd". A line with fewer than two words gives an empty target and so no
  // token.
  const std::string_view target = line.substr(i, end - i);
  const auto question = target.find('?');
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  std::optional<std::string_view> state;
  std::optional<std::string_view> token;
  // Takes one piece up to the next & per round. A piece without = is skipped, a repeated key keeps
  // its last value, and values are used as sent, with no percent-decoding.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      const auto key = piece.substr(0, eq);
      if (key == "state") state = piece.substr(eq + 1);
      if (key == "token") token = piece.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // Both keys must be present and the token must not be empty; the state is compared only after
  // that.
  if (!state || !token || token->empty() || !equal_in_constant_time(*state, expected_state))
    return std::nullopt;
  return api::SecretText(*token);
}

std::string response(bool verified) {
  const std::string_view body = verified ? kSuccessPage : kFailurePage;
  // The status is 200 in both cases and only the page differs. Content-Length counts bytes, which
  // is what size() returns.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

WaitResult accept_token(const Listener& listener, std::string_view expected_state,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool()>& stop) {
  using Clock = std::chrono::steady_clock;
  // Accepted connections whose request has not come yet, oldest first: each is read as soon as
  // it speaks, or closed once its own limit passes, while the listener goes on accepting.
  struct Waiting {
    int fd;
    Clock::time_point until;
  };
  std::vector<Waiting> waiting;
  // Exits from the loop go through here, so that connections still waiting are closed whatever the
  // outcome.
  const auto end = [&waiting](WaitEnd how, api::SecretText token = {}) {
    for (const auto& w : waiting) ::close(w.fd);
    waiting.clear();
    return WaitResult{how, std::move(token)};
  };
  std::vector<pollfd> polled;
  while (true) {
    if (stop && stop()) return end(WaitEnd::stopped);
    const auto now = Clock::now();
    if (now >= deadline) return end(WaitEnd::timed_out);
    std::erase_if(waiting, [now](const Waiting& w) {
      if (w.until > now) return false;
      ::close(w.fd);  // it said nothing in time
      return true;
    });
    // The poll should wake for whichever comes first: the overall deadline or the limit of a
    // waiting connection.
    auto next = deadline;
    for (const auto& w : waiting) next = std::min(next, w.until);
    // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and the loop spin
    // until the time had passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    // Slot 0 is the listener and slot i belongs to waiting[i - 1]. The loop below relies on this,
    // so waiting must not shrink or grow until the requests have been read.
    polled.assign(1, pollfd{listener.fd(), POLLIN, 0});
    for (const auto& w : waiting) polled.push_back(pollfd{w.fd, POLLIN, 0});
    const int n = ::poll(polled.data(), polled.size(),
                         static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return end(WaitEnd::failed);
    }
    if (n == 0) continue;

    // The requests that came, in the order their connections were accepted.
    for (std::size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      // Takes the descriptor over and leaves -1 as a mark. The entry itself stays, which keeps the
      // indexes aligned, and is erased after the loop or before an early return.
      const int connection = std::exchange(waiting[i - 1].fd, -1);
      std::string bytes(8192, '\0');
      ssize_t got = 0;
      do {
        got = ::recv(connection, bytes.data(), bytes.size(), 0);
      } while (got < 0 && errno == EINTR);
      // Zero bytes is not an error: the peer closed without a request, verified_token finds
      // nothing in the empty text, and the wait goes on.
      if (got < 0) {
        ::close(connection);
        api::wipe(bytes);
        std::erase_if(waiting, [](const Waiting& w) { return w.fd < 0; });
        return end(WaitEnd::failed);
      }
      bytes.resize(static_cast<std::size_t>(got));
      auto token = verified_token(bytes, expected_state);
      // The buffer held the token in plain text, so it is wiped as soon as the token has been
      // copied out.
      api::wipe(bytes);
      write_all(connection, response(token.has_value()));
      ::close(connection);
      if (token) {
        std::erase_if(waiting, [](const Waiting& w) { return w.fd < 0; });
        return end(WaitEnd::token, std::move(*token));
      }
    }
    std::erase_if(waiting, [](const Waiting& w) { return w.fd < 0; });

    // Accepting comes last, after the requests are handled. One connection is taken per round;
    // others stay queued and make the next poll return at once.
    if (polled[0].revents == 0) continue;
    const int connection = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // The connection vanished or the call was interrupted, so there is nothing to accept this
      // time; other errors end the wait.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        continue;
      return end(WaitEnd::failed);
    }
    if (waiting.size() >= kMaxWaitingConnections) {
      // A flood of silent connections: the oldest makes room.
      ::close(waiting.front().fd);
      waiting.erase(waiting.begin());
    }
    waiting.push_back(Waiting{connection, Clock::now() + kConnectionReadLimit});
  }
}

reactive::Future<BrowserSignInResult> sign_in_via_browser(std::string origin,
                                                          BrowserSignInOptions options) {
  auto [promise, future] = reactive::make_promise<BrowserSignInResult>();
  auto listener = Listener::bind_loopback();
  if (!listener) {
    // A failed bind also arrives through the future, so the caller has one place to look for
    // errors.
    promise.resolve(std::unexpected(listener.error()));
    return std::move(future);
  }
  const std::string state = make_state();
  // The listener is already bound here, so even a very quick browser finds the port open.
  if (options.opener) options.opener(sign_in_url(origin, listener->port(), state));
  // The wait is counted from the moment the browser was asked to open.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // The thread takes the listener with it; the socket closes when the lambda is destroyed after
  // the wait.
  std::thread([listener = std::move(*listener), state, deadline, promise]() mutable {
    const auto cancel = promise.cancel_token();
    // The cancel token is polled as the stop condition, so a dropped sign-in is noticed within
    // about one slice of 100 ms.
    const auto result =
        accept_token(listener, state, deadline, [&cancel] { return cancel.cancelled(); });
    switch (result.end) {
      case WaitEnd::token:
        promise.resolve(result.token);
        break;
      case WaitEnd::timed_out:
        promise.resolve(std::unexpected(std::string(kTimedOut)));
        break;
      case WaitEnd::failed:
        promise.resolve(std::unexpected(std::string(kDidNotComplete)));
        break;
      case WaitEnd::stopped:
        break;  // nobody is waiting any more
    }
  }).detach();
  return std::move(future);
}

}  // namespace tarno::ui::browser_auth
