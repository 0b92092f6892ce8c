// Browser sign-in: the loopback listener's rules, and the whole flow against the local service
// with the test playing the browser (libcurl).

#include "ui/console/browser_auth.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "test_service/service.hpp"

namespace tarno::ui::browser_auth {
namespace browser_auth_test {

using namespace std::chrono_literals;

TEST(BrowserAuth, StateAndUrl) {
  const auto state = make_state();
  // This is the layout of a random (version 4) UUID without dashes: 12 hex digits, the version
  // digit 4, three digits, a variant digit from 8 to b, then 15 more, 32 in all.
  EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")));
  // The state ties the browser's answer to one sign-in, so two calls must not give the same one.
  EXPECT_NE(make_state(), state);
  // Both trailing slashes of the origin are dropped before the path is added.
  EXPECT_EQ(sign_in_url("https://svc.example//", 4242, "ab"),
            "https://svc.example/console/desktop-auth?port=4242&state=ab");
}

TEST(BrowserAuth, OnlyTheRightStateWithATokenIsVerified) {
  const std::string s = "0123456789abcdef0123456789abcdef";
  const auto token = [&](std::string request) {
    auto t = verified_token(request, s);
    return t ? std::string(t->view()) : std::string("<none>");
  };
  EXPECT_EQ(token("GET /?state=" + s + "&token=tok-1 HTTP/1.1\r\nHost: x\r\n\r\n"), "tok-1");
  // Path and parameter order do not matter, a piece without "=" is skipped and a bare line feed
  // ends the line. The token comes back as sent: "t%2B1" is not decoded to "t+1".
  EXPECT_EQ(token("GET /cb?a=1&token=t%2B1&x&state=" + s + " HTTP/1.1\n"), "t%2B1");
  EXPECT_EQ(token("GET /?state=wrong&token=t HTTP/1.1\r\n"), "<none>");
  // The state has to match in full; a value that merely begins with it is refused.
  EXPECT_EQ(token("GET /?state=" + s + "x&token=t HTTP/1.1\r\n"), "<none>");
  // The right state does not help when the token is empty.
  EXPECT_EQ(token("GET /?state=" + s + "&token= HTTP/1.1\r\n"), "<none>");
  EXPECT_EQ(token("GET /favicon.ico HTTP/1.1\r\n"), "<none>");
  EXPECT_EQ(token("GET\r\n"), "<none>");
  EXPECT_EQ(token(""), "<none>");
  // Both names occur twice and the later values count: the second state matches, and the token is
  // "b" and not "a".
  EXPECT_EQ(token("GET /?state=other&token=a&state=" + s + "&token=b HTTP/1.1\r\n"), "b");
  EXPECT_EQ(token("GET /?STATE=" + s + "&token=t HTTP/1.1\r\n"), "<none>");
}

TEST(BrowserAuth, AnswersArePlainPagesOfTheGivenSizes) {
  // The body is what follows the blank line; the 4 skips the "\r\n\r\n" that ends the headers.
  const auto length = [](const std::string& r) { return r.size() - (r.find("\r\n\r\n") + 4); };
  // The same 306 appears in the Content-Length checked below, so a change to the page's text has
  // to change both.
  EXPECT_EQ(length(response(true)), 306u);
  EXPECT_EQ(length(response(false)), 134u);
  EXPECT_TRUE(response(true).starts_with(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 306\r\n"
      "Connection: close\r\n\r\n"));
  EXPECT_NE(response(true).find("You are signed in"), std::string::npos);
}

TEST(BrowserAuth, ListensOnLoopbackOnly) {
  auto listener = Listener::bind_loopback();
  ASSERT_TRUE(listener);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // Asks the kernel where the socket is really bound. The address comes back in network byte order
  // while INADDR_LOOPBACK is in host order, hence the ntohl.
  ASSERT_EQ(::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(listener->port(), 0);
}

// A TCP connection to the listener, or -1 when it is not taken within a second.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On Linux the send timeout also limits connect, so a full backlog gives -1 after a second and
  // not after the kernel's much longer retries.
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the other end closed the connection within `limit` (a read sees its end).
bool closed_by_listener(int fd, std::chrono::milliseconds limit) {
  // timeval wants seconds and microseconds apart: 2500 ms becomes 2 s and 500000 µs.
  timeval wait{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte = 0;
  // recv returns 0 when the peer has closed in an orderly way. A timeout gives -1 and a received
  // byte gives 1, so both count as not closed.
  return ::recv(fd, &byte, 1, 0) == 0;
}

// Connections that never speak, more than the listener's backlog, do not hold the sign-in up:
// the browser's request on another connection is answered at once.
TEST(BrowserAuth, IdleConnectionsDoNotHoldUpTheBrowsersRequest) {
  auto listener = Listener::bind_loopback();
  ASSERT_TRUE(listener);
  const std::string state = make_state();
  const auto started = std::chrono::steady_clock::now();
  // accept_token blocks, so it runs on its own thread while the test plays the clients. The
  // captured locals stay valid because the result is collected before the test ends.
  auto waiting = std::async(std::launch::async, [&] {
    return accept_token(*listener, state, started + 6s, {});
  });
  std::vector<int> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(connect_to(listener->port()));

  std::string answer;
  const int fd = connect_to(listener->port());
  if (fd >= 0) {
    timeval wait{3, 0};  // a listener that never answers fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request = "GET /?state=" + state + "&token=tok-7 HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, got);
    ::close(fd);
  }
  // Joins the two sides: after this the waiting thread has finished with the listener and the
  // state.
  const auto result = waiting.get();
  EXPECT_EQ(result.end, WaitEnd::token);
  EXPECT_EQ(result.token, "tok-7");
  // The deadline was 6 s, so ending within 4 s shows that the request ended the wait while the
  // twelve silent connections were still open.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_NE(answer.find("You are signed in"), std::string::npos);
  // Had some of these failed to connect, the listener would have been under less load than the
  // test means to apply.
  EXPECT_TRUE(std::ranges::none_of(idle, [](int fd) { return fd < 0; }));
  for (int idle_fd : idle)
    if (idle_fd >= 0) ::close(idle_fd);
}

TEST(BrowserAuth, AnIdleConnectionIsClosedAfterItsReadLimitAndTheWaitGoesOn) {
  auto listener = Listener::bind_loopback();
  ASSERT_TRUE(listener);
  // Connects before anyone accepts: the kernel completes the handshake and queues the connection.
  // The ASSERTs also come before the thread starts, because returning early with a joinable
  // std::thread would terminate the program.
  const int idle = connect_to(listener->port());
  ASSERT_GE(idle, 0);
  // Written here and read on the waiter's thread through the stop callback, hence atomic.
  std::atomic<bool> stop = false;
  std::thread waiter([&] {
    (void)accept_token(*listener, make_state(), std::chrono::steady_clock::now() + 20s,
                       [&] { return stop.load(); });
  });
  const auto started = std::chrono::steady_clock::now();
  // The extra 2 s are slack for a slow machine. Were the connection left open, recv would time out
  // and this would be false.
  EXPECT_TRUE(closed_by_listener(idle, kConnectionReadLimit + 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kConnectionReadLimit + 2s);
  // The listener still takes connections after that.
  const int next = connect_to(listener->port());
  EXPECT_GE(next, 0);
  // Has to come before the join, which would otherwise last until the 20 s deadline.
  stop = true;
  waiter.join();
  ::close(idle);
  if (next >= 0) ::close(next);
}

// One exchange as a browser would make it.
struct Fetched {
  // Stays 0 when the exchange failed, since fetch sets it only after CURLE_OK. The tests for a
  // closed listener rely on that.
  long status = 0;
  std::string body;
  // Where a redirect points; fetch does not follow it.
  std::string location;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // libcurl treats a count other than the one it passed in as a write error and aborts the
  // transfer.
  return size * count;
}

// An empty form makes a GET; otherwise setting the post fields turns the request into a POST.
// libcurl does not copy that string, so it has to outlive the transfer, as the parameter does.
Fetched fetch(const std::string& url, const std::string& form = {}) {
  Fetched got;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (!form.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &got.status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // The pointer belongs to the curl handle, so the text is copied before the cleanup below.
    if (location) got.location = location;
  }
  curl_easy_cleanup(curl);
  return got;
}

// Gives the raw, still encoded value, or an empty string when the key is absent. The leading [?&]
// keeps a key from matching the tail of a longer name. The key goes into the pattern as it is, so
// it must hold no regex characters.
std::string query_value(const std::string& url, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(url, m, std::regex("[?&]" + key + "=([^&]*)"))) return {};
  return m[1];
}

class BrowserSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = test_service::Service::start();
    // A fatal failure in SetUp makes googletest skip the test body, which would otherwise use a
    // null service_.
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
  }

  // Starts the sign-in; the opener hands the URL to the test instead of a browser.
  std::future<BrowserSignInResult> start(std::chrono::milliseconds timeout = 60s) {
    BrowserSignInOptions options;
    options.timeout = timeout;
    options.opener = [this](const std::string& url) {
      std::lock_guard lock(mutex_);
      url_ = url;
    };
    // The callback outlives this function, so it shares ownership of the promise; std::promise
    // itself cannot be copied.
    auto done = std::make_shared<std::promise<BrowserSignInResult>>();
    auto result = done->get_future();
    // The added slash checks on the way that the opened URL still has a single one before
    // "console".
    future_.emplace(sign_in_via_browser(service_->origin() + "/", options));
    // Passes the result on to a std::future, which a test can wait for with a time limit.
    future_->then([done](BrowserSignInResult r) { done->set_value(std::move(r)); });
    return result;
  }
  // Tests read this straight after start(), so the opener must have run by the time start()
  // returns.
  std::string opened() {
    std::lock_guard lock(mutex_);
    return url_;
  }
  // The browser's part: the page, the form, and the redirect to the app.
  Fetched sign_in_in_browser(const std::string& url, const std::string& state) {
    const auto page = fetch(url);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form"), std::string::npos);
    std::string email = service_->demo_email();
    email.replace(email.find('@'), 1, "%40");
    // The state is passed separately from the URL so that a test can post a forged one. The "@"
    // was encoded above because this is a form body.
    const auto posted = fetch(service_->origin() + "/console/desktop-auth",
                              "port=" + query_value(url, "port") + "&state=" + state +
                                  "&email=" + email + "&password=" + service_->demo_password());
    EXPECT_EQ(posted.status, 303);
    return posted;
  }

  std::unique_ptr<test_service::Service> service_;
  std::mutex mutex_;
  std::string url_;
  // Declared last and so destroyed first, before the mutex and the URL that the opener reaches
  // through this.
  std::optional<reactive::Future<BrowserSignInResult>> future_;
};

TEST_F(BrowserSignInTest, TheRightStateSignsIn) {
  auto result = start();
  const auto url = opened();
  ASSERT_TRUE(url.starts_with(service_->origin() + "/console/desktop-auth?port=")) << url;
  const auto redirect = sign_in_in_browser(url, query_value(url, "state"));
  ASSERT_TRUE(
      redirect.location.starts_with("http://127.0.0.1:" + query_value(url, "port") + "/?state="))
      << redirect.location;
  // Following the redirect is what carries the token to the listener.
  const auto landed = fetch(redirect.location);
  EXPECT_NE(landed.body.find("You are signed in"), std::string::npos);
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  const auto token = result.get();
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, query_value(redirect.location, "token"));
  EXPECT_TRUE(token->view().starts_with("tok-"));
}

TEST_F(BrowserSignInTest, AWrongStateIsRefusedAndTheWaitGoesOn) {
  auto result = start();
  const auto url = opened();
  const auto port = query_value(url, "port");
  // The service redirects with this state as with any other, so the refusal has to come from the
  // listener.
  const auto forged = sign_in_in_browser(url, "0123456789abcdef0123456789abcdef");
  const auto refused = fetch(forged.location);
  EXPECT_NE(refused.body.find("Sign-in could not be verified"), std::string::npos);
  // Browsers ask for this icon on their own; the request must be refused without ending the
  // sign-in.
  EXPECT_NE(fetch("http://127.0.0.1:" + port + "/favicon.ico").body.find("could not be verified"),
            std::string::npos);
  // Neither refused request may have produced a result.
  EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout);  // still waiting

  const auto redirect = sign_in_in_browser(url, query_value(url, "state"));
  fetch(redirect.location);
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST_F(BrowserSignInTest, ATimeOutEndsTheWaitAndClosesTheListener) {
  auto result = start(300ms);
  const auto port = query_value(opened(), "port");
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  const auto ended = result.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), kTimedOut);
  // Nothing listens any more: the browser's late request finds no one.
  EXPECT_EQ(fetch("http://127.0.0.1:" + port + "/?state=x&token=y").status, 0);
}

TEST_F(BrowserSignInTest, CancellingStopsTheWait) {
  auto result = start();
  const auto port = query_value(opened(), "port");
  future_->cancel();
  // The listener closes within a poll slice.
  bool closed = false;
  // Closing happens on another thread, so the port is tried up to 100 times, 50 ms apart. While
  // the listener is open a request gets an answer and a status; status 0 means that no one
  // answered.
  for (int i = 0; i < 100 && !closed; ++i) {
    std::this_thread::sleep_for(50ms);
    closed = fetch("http://127.0.0.1:" + port + "/").status == 0;
  }
  EXPECT_TRUE(closed);
}

}  // namespace browser_auth_test
}  // namespace tarno::ui::browser_auth
