/*
 * Sends POST requests with libcurl from one background thread and reports each result through a
 * completion. detail::send takes an encoded body and hands it to the process-wide transport, whose
 * post queues the call and wakes the thread; the thread starts it, drives it to its end and turns
 * curl's result into an answer or a ServiceCallError. The queue and the stop flag are shared under
 * a mutex, while running transfers belong to the transport thread alone. Settings must be given
 * before the first call, because the result of creating the shared transport is kept, even when it
 * is a failure.
 */
#include "api/transport.hpp"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/secret_text.hpp"
#include "json/format.hpp"
#include "json/read.hpp"
#include "json/record.hpp"

#ifndef TARNO_SERVICE_ORIGIN
#define TARNO_SERVICE_ORIGIN ""
#endif

namespace tarno::api {
namespace {

std::string_view origin_host(std::string_view authority, std::string_view& port) {
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    port = authority.substr(close + 1);
    return authority.substr(1, close - 1);
  }
  const auto colon = authority.find(':');
  port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  return authority.substr(0, colon);
}

// Takes exactly four decimal parts of 0 to 255, the first being 127. "127.1" ends after two parts
// and fails the final count; "127.0.0.1." fails on its empty fifth part.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  unsigned first = 0;
  while (true) {
    const auto dot = host.find('.');
    const auto part = host.substr(0, dot);
    unsigned value = 0;
    // from_chars stops at the first character that is not a digit without reporting an error, so
    // the end is compared too: "1x" reads as 1 but is refused.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A leading zero makes curl's resolver read the part as octal, or the whole text as a
    // host name ("127.0.0.08"): only the plain form is taken as an address.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
        ec != std::errc{} || end != part.data() + part.size() || value > 255)
      return false;
    if (parts++ == 0) first = value;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// Compares text and looks nothing up, so a name such as "localhost" does not count, nor does a
// longer spelling of the IPv6 address.
bool is_loopback(std::string_view host) {
  return host == "::1" || is_loopback_ipv4(host);
}

// Serialises the cookie store (and the other shared caches) between easy handles.
struct ShareLocks {
  // One mutex for each kind of shared data, indexed by curl's own number for it.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};
// curl takes and gives back the lock in two separate callbacks, so a scoped guard cannot be used.
// The access mode is ignored: readers exclude each other as well.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ShareLocks*>(user)->locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<ShareLocks*>(user)->locks[data].unlock();
}

std::once_flag curl_initialised;

}  // namespace

std::string_view built_in_service_origin() {
  return TARNO_SERVICE_ORIGIN;
}

std::expected<void, std::string> check_origin(std::string_view origin) {
  bool tls = false;
  std::string_view authority;
  if (origin.starts_with("https://")) {
    tls = true;
    authority = origin.substr(8);
  } else if (origin.starts_with("http://")) {
    authority = origin.substr(7);
  } else {
    return std::unexpected("the service origin \"" + std::string(origin) +
                           "\" is not an https:// origin");
  }
  // These characters could begin a path, query, fragment or user part, and the host judged here
  // would then not be the one curl connects to. post also relies on the missing trailing slash,
  // since it appends the path directly.
  if (authority.empty() || authority.find_first_of("/?#@\\ \t\r\n") != std::string_view::npos)
    return std::unexpected("the service origin \"" + std::string(origin) +
                           "\" must be a scheme, a host and an optional port only");
  std::string_view port;
  const auto host = origin_host(authority, port);
  if (host.empty())
    return std::unexpected("the service origin \"" + std::string(origin) + "\" has no host");
  // The port is not empty here, so substr(1) stays in range. "host:" leaves no digits and is
  // refused, as are ":0", ":65536" and "[::1]x", whose port does not start with a colon.
  if (!port.empty()) {
    unsigned value = 0;
    const auto digits = port.substr(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (port[0] != ':' || digits.empty() || ec != std::errc{} ||
        end != digits.data() + digits.size() || value == 0 || value > 65535)
      return std::unexpected("the service origin \"" + std::string(origin) +
                             "\" has an invalid port");
  }
  if (!tls && !is_loopback(host))
    return std::unexpected("the service origin \"" + std::string(origin) +
                           "\" is refused: without TLS only a loopback address is allowed");
  return {};
}

struct Transport::Impl {
  // curl keeps pointers to the body, the headers, the error buffer and the Call itself while the
  // transfer runs. The Call is therefore held by unique_ptr, so that its address stays the same
  // when ownership passes from the queue to the active map.
  struct Call {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string body;
    std::string response;
    std::array<char, CURL_ERROR_SIZE> error{};
    Completion<HttpAnswer> done;
    CallCancel cancel;
    // Set by watch_progress, as is `stalled`: curl reports the same abort code for both, and
    // outcome needs the flags to tell them apart.
    bool cancelled = false;
    std::size_t max_response_bytes = 0;
    bool too_large = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::milliseconds call_timeout{};
    // Stall watch: when a byte last moved either way.
    std::chrono::milliseconds stall_timeout{};
    std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
    // Byte totals at the last movement; watch_progress compares curl's current totals with them.
    curl_off_t received = 0;
    curl_off_t sent = 0;
    bool stalled = false;
  };

  // Keeps the response at or below the cap, so the subtraction cannot wrap. With a cap of 10 and 8
  // bytes held, a chunk of 3 exceeds the 2 left and is refused whole.
  static std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& call = *static_cast<Call*>(user);
    const std::size_t bytes = size * count;
    if (bytes > call.max_response_bytes - call.response.size()) {
      call.too_large = true;
      return 0;  // curl ends the transfer with a write error
    }
    call.response.append(data, bytes);
    return bytes;
  }

  // Called by curl about once a second even when nothing moves.
  static int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t,
                            curl_off_t sent) {
    auto& call = *static_cast<Call*>(user);
    // A running call notices its cancellation only here, so it ends at the next callback and not
    // at the moment of the request.
    if (call.cancel.cancelled()) {
      call.cancelled = true;
      return 1;  // abort the transfer
    }
    const auto now = std::chrono::steady_clock::now();
    if (received != call.received || sent != call.sent) {
      call.received = received;
      call.sent = sent;
      call.last_moved = now;
      return 0;
    }
    // Waiting for the answer to begin counts as well, since no byte moves then: a limit of 5000 ms
    // ends a call whose service stays silent that long. A limit of zero does not switch the watch
    // off; it ends the call at the first callback without movement.
    if (now - call.last_moved < call.stall_timeout) return 0;
    call.stalled = true;
    return 1;  // abort the transfer
  }

  TransportSettings settings;
  bool loopback = false;
  ShareLocks share_locks;
  CURLSH* share = nullptr;
  // While the thread runs, other threads may only call curl_multi_wakeup on this handle;
  // everything else happens on the transport thread.
  CURLM* multi = nullptr;

  std::mutex mutex;  // guards `queued` and `stopping`
  std::vector<std::unique_ptr<Call>> queued;
  bool stopping = false;

  std::unordered_map<CURL*, std::unique_ptr<Call>> active;  // transport thread only
  std::thread thread;

  // The transfers go before the share they use. The share's locks are a member and so still exist
  // here, which matters because curl may call the lock functions during the cleanup.
  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
    if (share) curl_share_cleanup(share);
  }

  // Ends a call at most once: the completion is cleared after it ran, even if it threw, and a
  // second attempt returns at the first line.
  static void complete(Call& call, CallResult<HttpAnswer> result) {
    if (!call.done) return;
    try {
      call.done(std::move(result));
    } catch (...) {
      // A completion that throws must not take the transport thread down.
    }
    call.done = nullptr;
  }

  // Runs on the transport thread. On false the caller must still release the call, which frees
  // whatever had been set up by then.
  bool start(Call& call) {
    call.easy = curl_easy_init();
    if (!call.easy) return false;
    CURL* e = call.easy;
    call.headers = curl_slist_append(call.headers,
                                     ("X-Request-Client: " + std::string(kRequestClient)).c_str());
    // Leave out the headers curl would add on its own.
    call.headers = curl_slist_append(call.headers, "Accept:");
    call.headers = curl_slist_append(call.headers, "Expect:");
    // An empty argument object or null is sent as no body at all, and the empty "Content-Type:"
    // entry then stops curl from adding its form type to the POST.
    const bool bodyless = call.body.empty() || call.body == "{}" || call.body == "null";
    if (bodyless) call.body.clear();
    call.headers = curl_slist_append(call.headers,
                                     bodyless ? "Content-Type:" : "Content-Type: application/json");

    curl_easy_setopt(e, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    // curl does not copy this text, so the body must stay unchanged until release. The size set
    // above makes curl take the length from there instead of looking for a terminating zero.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, call.headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &call);
    call.max_response_bytes = settings.max_response_bytes;
    // A declared length over the cap is refused before any of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.max_response_bytes));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, call.error.data());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &call);
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");      // cookie engine on, memory only
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // the body carries the token
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    call.call_timeout = settings.call_timeout;
    call.started = std::chrono::steady_clock::now();
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.call_timeout.count()));
    call.stall_timeout = settings.stall_timeout;
    call.last_moved = std::chrono::steady_clock::now();
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &call);
    if (loopback) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");  // a proxy cannot reach our loopback
    return curl_multi_add_handle(multi, e) == CURLM_OK;
  }

  // Must come after outcome, which still queries the easy handle and moves the answer out of the
  // response. The header list is freed after the handle because curl only borrows it. Also works
  // on a call that never started, where both pointers are null.
  void release(Call& call) {
    if (call.easy) {
      curl_multi_remove_handle(multi, call.easy);
      curl_easy_cleanup(call.easy);
      call.easy = nullptr;
    }
    curl_slist_free_all(call.headers);
    call.headers = nullptr;
    wipe(call.body);
    wipe(call.response);  // what was not handed on: an answer may carry a token too
  }

  // The order of the tests decides the error. The reasons recorded by the callbacks come first,
  // because curl's own code for them is only a general abort or write error; the timeouts follow,
  // and the remaining codes are mapped to stages last.
  CallResult<HttpAnswer> outcome(Call& call, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(call.easy, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_ABORTED_BY_CALLBACK && call.cancelled)
      return std::unexpected(
          ServiceCallError::transport(RequestStage::Request, std::string(kCancelledText)));
    if (code == CURLE_ABORTED_BY_CALLBACK && call.stalled)
      return std::unexpected(ServiceCallError::transport(
          RequestStage::Timeout,
          "no data moved for " + std::to_string(call.stall_timeout.count()) + " ms"));
    if (call.too_large || code == CURLE_FILESIZE_EXCEEDED)
      return std::unexpected(ServiceCallError::transport(
          RequestStage::Body, "the answer is larger than the limit of " +
                                  std::to_string(call.max_response_bytes) + " bytes"));
    // Once connected, only the call's own limit times a call out. Before that the connect limit
    // may have; curl keeps time in whole milliseconds, so the clock here can read just under.
    curl_off_t connected_us = 0;
    curl_easy_getinfo(call.easy, CURLINFO_CONNECT_TIME_T, &connected_us);
    // With a connect limit of 10 s and a call limit of 60 s, a timeout after 10 s without a
    // connection does not match here. It falls through to the switch below and keeps curl's own
    // description.
    if (code == CURLE_OPERATION_TIMEDOUT &&
        (connected_us > 0 ||
         std::chrono::steady_clock::now() - call.started >= call.call_timeout))
      return std::unexpected(ServiceCallError::transport(
          RequestStage::Timeout,
          "the call did not finish within " + std::to_string(call.call_timeout.count()) + " ms"));
    if (code != CURLE_OK) {
      // The error buffer has the more specific text but may be empty, since curl does not fill it
      // for every failure.
      std::string description = call.error[0] ? call.error.data() : curl_easy_strerror(code);
      RequestStage stage = RequestStage::Request;
      switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
          stage = RequestStage::Timeout;
          break;
        case CURLE_TOO_MANY_REDIRECTS:
          stage = RequestStage::Redirect;
          break;
        case CURLE_BAD_CONTENT_ENCODING:
          stage = RequestStage::Decode;
          break;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2_STREAM:
          // Broken off after the answer began: the body failed.
          if (status != 0) stage = RequestStage::Body;
          break;
        default:
          break;
      }
      return std::unexpected(ServiceCallError::transport(stage, std::move(description)));
    }
    // Any HTTP status counts as an answer here, a 500 or an unfollowed redirect included; only a
    // failed transfer is an error.
    return HttpAnswer{static_cast<std::uint16_t>(status), std::move(call.response)};
  }

  // The transport thread's loop: take over new calls, let curl work, finish what is done, then
  // sleep until there is traffic or a wakeup. Completions run on this thread, so a slow one holds
  // up every other transfer.
  void run() {
    while (true) {
      std::vector<std::unique_ptr<Call>> incoming;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Taking the whole queue at once keeps the lock short. The completions below run without
        // it, so one of them may call post without deadlocking.
        incoming.swap(queued);
      }
      for (auto& call : incoming) {
        if (call->cancel.cancelled()) {
          complete(*call, std::unexpected(ServiceCallError::transport(
                              RequestStage::Request, std::string(kCancelledText))));
          continue;
        }
        if (!start(*call)) {
          release(*call);
          complete(*call,
                   std::unexpected(ServiceCallError::transport(
                       RequestStage::Request, "the HTTP client could not start the request")));
          continue;
        }
        // The key is read before the pointer is moved away.
        CURL* key = call->easy;
        active.emplace(key, std::move(call));
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        const auto it = active.find(message->easy_handle);
        if (it == active.end()) continue;
        auto call = std::move(it->second);
        active.erase(it);
        // The result is read from curl's message before release, because removing the handle makes
        // the message invalid.
        auto result = outcome(*call, message->data.result);
        release(*call);
        complete(*call, std::move(result));
      }
      // A wakeup sent before this call is remembered and makes it return at once, so a call posted
      // since the swap above does not wait out the full second.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Stopped: every call still open ends with an error, so nothing waits forever.
    std::vector<std::unique_ptr<Call>> rest;
    {
      std::lock_guard lock(mutex);
      // Nothing can join the queue after this, because post sees `stopping` under the same mutex
      // and ends the call itself.
      rest.swap(queued);
    }
    for (auto& [easy, call] : active) rest.push_back(std::move(call));
    active.clear();
    for (auto& call : rest) {
      release(*call);
      complete(*call, std::unexpected(ServiceCallError::transport(
                          RequestStage::Request, "the HTTP client was shut down")));
    }
  }
};

Transport::Transport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The thread fails all open calls before it ends, so their completions have run when the join
// returns. The last handle must be dropped on another thread, since a thread cannot join itself.
Transport::~Transport() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  // Cuts the poll short; without it the join could wait up to a second.
  curl_multi_wakeup(impl_->multi);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::shared_ptr<Transport>, std::string> Transport::create(
    TransportSettings settings) {
  if (auto ok = check_origin(settings.origin); !ok) return std::unexpected(ok.error());
  // curl's global setup must happen once and before any handle is made, however many transports
  // are created.
  std::call_once(curl_initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto impl = std::make_unique<Impl>();
  std::string_view port;
  const auto authority = std::string_view(settings.origin).substr(settings.origin.find("://") + 3);
  // Has to be done before the settings are moved, because `authority` is a view into their origin
  // text.
  impl->loopback = is_loopback(origin_host(authority, port));
  impl->settings = std::move(settings);
  impl->share = curl_share_init();
  impl->multi = curl_multi_init();
  // An early return here leaves the cleanup to ~Impl, which skips whichever handle is null.
  if (!impl->share || !impl->multi)
    return std::unexpected(std::string("the HTTP client could not be created"));
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &lock_share);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &unlock_share);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, &impl->share_locks);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  Impl* raw = impl.get();
  std::shared_ptr<Transport> transport(new Transport(std::move(impl)));
  // Started last, when everything run() uses is set up. The raw pointer stays valid because the
  // destructor joins the thread before the Impl goes away.
  raw->thread = std::thread([raw] { raw->run(); });
  return transport;
}

// Callable from any thread. The path must begin with a slash, since the checked origin cannot end
// in one.
void Transport::post(std::string_view path, std::string body, Completion<HttpAnswer> done,
                     CallCancel cancel) {
  auto call = std::make_unique<Impl::Call>();
  call->url = impl_->settings.origin + std::string(path);
  call->body = std::move(body);
  call->done = std::move(done);
  call->cancel = std::move(cancel);
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->stopping) {
      impl_->queued.push_back(std::move(call));
      call = nullptr;
    }
  }
  // The pointer is still set only when the transport is stopping. The call then fails on the
  // caller's own thread, after the lock is released.
  if (call) {
    Impl::complete(*call, std::unexpected(ServiceCallError::transport(
                              RequestStage::Request, "the HTTP client was shut down")));
    return;
  }
  curl_multi_wakeup(impl_->multi);
}

namespace {

// The process-wide transport, made at the first call and kept until the process ends.
struct Shared {
  std::mutex mutex;
  std::optional<TransportSettings> settings;
  std::shared_ptr<Transport> transport;
  // Set before the first attempt, so a failure is remembered and each later call reports the same
  // text without trying again.
  bool tried = false;
  std::string failure;
};
Shared& shared() {
  static auto* state = new Shared;  // never destroyed: calls may still complete at exit
  return *state;
}

// The lock is held during creation, so simultaneous first calls wait and share one transport.
std::expected<std::shared_ptr<Transport>, std::string> shared_transport() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.tried) {
    s.tried = true;
    TransportSettings settings = s.settings.value_or(TransportSettings{});
    if (!s.settings) settings.origin = std::string(built_in_service_origin());
    if (settings.origin.empty()) {
      s.failure = "no service origin is set";
    } else if (auto made = Transport::create(std::move(settings))) {
      s.transport = std::move(*made);
    } else {
      s.failure = made.error();
    }
  }
  if (!s.transport) return std::unexpected(s.failure);
  return s.transport;
}

}  // namespace

// The error object of a failed call: {"message", "code", "data"}.
namespace answer_wire {
struct ErrorObject {
  std::string message;
  std::uint16_t code = 0;
  std::optional<json::Value> data;
};
TARNO_JSON_DECLARE(ErrorObject);
constexpr auto kErrorObject = json::record<ErrorObject>(
    "ErrorObject", json::field("message", &ErrorObject::message),
    json::field("code", &ErrorObject::code), json::field("data", &ErrorObject::data));
TARNO_JSON_RECORD(ErrorObject, kErrorObject)
}  // namespace answer_wire

// Succeeds at most once, and only before the first call. A refused origin changes nothing, so the
// caller may try again with another.
std::expected<void, std::string> configure_transport(TransportSettings settings) {
  if (auto ok = check_origin(settings.origin); !ok) return ok;
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (s.tried || s.settings)
    return std::unexpected(std::string("the transport is already configured"));
  s.settings = std::move(settings);
  return {};
}

namespace detail {

// Failures found here complete on the caller's thread before send returns, whereas a queued call
// completes on the transport thread; a completion must cope with both. A body that failed to
// encode is reported without creating the transport.
void send(std::string_view path, std::expected<std::string, json::Error> body,
          Completion<HttpAnswer> done, CallCancel cancel) {
  if (!body) {
    done(std::unexpected(
        ServiceCallError::transport(RequestStage::Serialization, body.error().text())));
    return;
  }
  auto transport = shared_transport();
  if (!transport) {
    done(std::unexpected(ServiceCallError::transport(RequestStage::Request, transport.error())));
    return;
  }
  (*transport)->post(path, std::move(*body), std::move(done), std::move(cancel));
}

// Turns a failure answer into the most specific error it holds. Readable `data` replaces the outer
// message and code altogether, and unreadable `data` gives a decoding error. Without `data`, the
// code comes from the object, not from the HTTP status.
ServiceCallError error_from_answer(const HttpAnswer& answer) {
  const std::string_view body = answer.body.empty() ? std::string_view("null") : answer.body;
  auto object = json::from_text<answer_wire::ErrorObject>(body, json::DepthLimit::read_values);
  if (!object) {
    if (!json::is_valid_utf8(body)) return ServiceCallError::decoding(object.error().text());
    // The body is not the expected object but is text, as from a proxy, so it is shown with its
    // status: "HTTP 502: Bad Gateway".
    return ServiceCallError::server(
        "HTTP " + std::to_string(answer.status) + ": " + std::string(body), answer.status);
  }
  if (!object->data) return ServiceCallError::server(std::move(object->message), object->code);
  std::string why;
  if (auto inner = error_from_wire(*object->data, why)) return std::move(*inner);
  return ServiceCallError::decoding(std::move(why));
}

}  // namespace detail
}  // namespace tarno::api
