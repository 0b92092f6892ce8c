/*
 * Performs one HTTP exchange through libcurl's multi interface on a blocking worker and reports
 * how it ended as a single Outcome. exchange_http() hands run_exchange() to spawn_blocking(); the
 * loop there drives the transfer, while the header and body callbacks apply the status and size
 * rules and note why they stopped it. A shared Transfer carries that state and lets a cancellation
 * from another thread wake the poll. The body is handed back only for a complete answer with
 * status 200.
 */
#include "chat_runner/providers/loopback_http.hpp"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/blocking.hpp"

namespace tarno::chat_runner::providers {
namespace {

using Outcome = HttpExchange::Outcome;

// What the transfer's callbacks see; shared with the cancellation callback, which may run on
// another thread while the transfer is still polling.
struct Transfer {
  // Guards multi only; the plain fields below belong to the thread that drives the transfer.
  std::mutex mutex;
  CURLM* multi = nullptr;  // cleared before the handle is cleaned up
  std::atomic<bool> cancelled = false;

  std::size_t limit = 0;
  long status = 0;
  bool headers_done = false;
  std::optional<std::size_t> declared_length;
  std::optional<Outcome> stopped;  // why a callback ended the transfer
  std::string body;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Runs once per header line, including the blank one that ends a head. Returning 0 for a non-empty
// line makes libcurl abort, so stopped is set first to keep the reason.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line = trimmed(std::string_view(data, length));
  if (line.starts_with("HTTP/")) {
    // A new response head (after a 1xx, a new status line follows).
    const auto space = line.find(' ');
    // A status that does not parse stays 0 and is later refused as not 200.
    long status = 0;
    if (space != std::string_view::npos)
      std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    transfer.status = status;
    transfer.declared_length.reset();
    return length;
  }
  if (line.empty()) {
    // An interim head such as 100 does not finish the headers; the final status line is still to
    // come.
    if (transfer.status >= 100 && transfer.status < 200) return length;
    transfer.headers_done = true;
    if (transfer.status != 200) {
      transfer.stopped = Outcome::Refused;
      return 0;
    }
    // Refuses before any body is read; on_body() still counts, since the length may be absent.
    if (transfer.declared_length && *transfer.declared_length > transfer.limit) {
      transfer.stopped = Outcome::TooLarge;
      return 0;
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos &&
      equals_ignoring_case(line.substr(0, colon), "content-length")) {
    const auto value = trimmed(line.substr(colon + 1));
    std::size_t declared = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), declared);
    // A number too big for size_t is kept as the largest value instead of being ignored, while
    // "12x" is ignored.
    if (error == std::errc::result_out_of_range)
      transfer.declared_length = static_cast<std::size_t>(-1);
    else if (error == std::errc{} && end == value.data() + value.size())
      transfer.declared_length = declared;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.cancelled) {
    transfer.stopped = Outcome::Cancelled;
    return 0;
  }
  // Tested before the append, so the body never outgrows the limit: with a limit of 10 and 8 bytes
  // held, a chunk of 2 fits and a chunk of 3 ends the transfer.
  if (transfer.body.size() + length > transfer.limit) {
    transfer.stopped = Outcome::TooLarge;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpExchange run_exchange(const HttpRequest& request, const runtime::CancellationToken& token) {
  auto transfer = std::make_shared<Transfer>();
  transfer->limit = request.body_limit;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (multi) curl_multi_cleanup(multi);
    return {};
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");  // loopback only: ambient proxies never apply
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // A redirect is not followed, so a 302 ends as Refused and the request stays at the given URL.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  // Keeps libcurl from using signals for timeouts, which matters on a worker thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, transfer.get());
  // libcurl calls on_progress() only while this is 0; its non-zero return aborts the transfer.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, transfer.get());
  if (request.json_body) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    // release() gives the list to the append, which returns it grown. The empty "Expect:" keeps
    // libcurl from waiting for a 100 reply before sending a larger body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.json_body->size()));
    // libcurl keeps this pointer without copying, so the request must outlive the transfer.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.json_body->data());
  }
  curl_multi_add_handle(multi, e);
  transfer->multi = multi;
  // The flag is set before the wakeup, so the loop sees it once the poll returns. The captured
  // pointer keeps Transfer alive for a late callback.
  auto registration = token.on_cancel([transfer] {
    transfer->cancelled = true;
    std::lock_guard lock(transfer->mutex);
    if (transfer->multi) curl_multi_wakeup(transfer->multi);
  });

  CURLcode result = CURLE_OK;
  while (!transfer->cancelled) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      if (CURLMsg* message = curl_multi_info_read(multi, &left);
          message && message->msg == CURLMSG_DONE)
        result = message->data.result;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  registration = {};
  {
    // From here a late callback finds null and cannot wake a handle that is being cleaned up.
    std::lock_guard lock(transfer->mutex);
    transfer->multi = nullptr;
  }
  curl_multi_remove_handle(multi, e);
  curl_multi_cleanup(multi);

  HttpExchange exchange;
  exchange.status = transfer->status;
  // The order matters: cancellation wins even over a finished answer, and a callback's reason wins
  // over the general write error its abort causes.
  if (transfer->cancelled) {
    exchange.outcome = Outcome::Cancelled;
  } else if (transfer->stopped) {
    exchange.outcome = *transfer->stopped;
  } else if (result != CURLE_OK) {
    // A timeout before the headers end is SendFailed; a later one is Interrupted.
    exchange.outcome = transfer->headers_done ? Outcome::Interrupted : Outcome::SendFailed;
  } else if (transfer->status != 200) {
    exchange.outcome = Outcome::Refused;
  } else {
    exchange.outcome = Outcome::Complete;
    exchange.body = std::move(transfer->body);
  }
  return exchange;
}

}  // namespace

bool http_client_available() {
  // The static makes the global initialisation run once, even with concurrent first callers, and
  // remembers a failure.
  static const bool available = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return available;
}

boost::asio::awaitable<HttpExchange> exchange_http(HttpRequest request,
                                                   runtime::CancellationToken cancellation) {
  if (cancellation.is_cancelled()) co_return HttpExchange{.outcome = Outcome::Cancelled};
  if (!http_client_available()) co_return HttpExchange{};
  // The lambda owns the request, so the buffers libcurl points into last as long as the work.
  std::function<HttpExchange()> work = [request = std::move(request), token = cancellation] {
    return run_exchange(request, token);
  };
  co_return co_await runtime::spawn_blocking(std::move(work));
}

}  // namespace tarno::chat_runner::providers
