/*
 * Runs one browser session through a helper process that takes one JSON line per connection over a
 * Unix socket and answers with one. start() settles the broker, DNS pins, routes and folder paths,
 * then makes the folders, launches the helper, waits for its socket and sends the opening commands
 * in order. Later requests go through command(), which opens a new connection each time.
 * shutdown() closes the browser, ends the helper and deletes the folders. The helper handle is
 * shared between shutdown(), watch_helper() and the destructor, and a mutex guards it.
 */
#include "chat_runner/providers/browser_session.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "chat_runner/providers/browser_boundary_launch.hpp"
#include "chat_runner/providers/browser_broker.hpp"
#include "chat_runner/providers/browser_private_dirs.hpp"
#include "chat_runner/providers/provider_failure.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unless_cancelled.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;
using local_stream = asio::local::stream_protocol;

namespace {

// `count` bytes from the operating system's random source, URL-safe Base64 without padding.
std::string random_text(std::size_t count) {
  // `count` must not exceed these 32 bytes; the callers ask for 16 or 32.
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), count);
  // The length includes the terminator: 16 bytes need 22 characters plus one, 32 bytes need 43
  // plus one. The resize below drops that last NUL.
  std::string text(sodium_base64_ENCODED_LEN(count, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                   '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), count,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Whether the helper has ended, without reaping it: its handle still owns the wait.
std::expected<bool, int> helper_exited(pid_t pid) {
  // Must start out zeroed: with WNOHANG, waitid also succeeds when the child is still running, and
  // a process id of 0 then tells the two cases apart.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return std::unexpected(errno);
  return info.si_pid != 0;
}

// A socket address for a file in a folder whose own path may be too long for one.
class DirectoryHandle {
 public:
  explicit DirectoryHandle(const std::filesystem::path& directory)
      : directory_(directory),
        fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  // A copy would close the same descriptor twice.
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  ~DirectoryHandle() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::optional<std::string> address_of(const std::string& name) const {
    std::string address = (directory_ / name).string();
#if defined(__linux__)
    if (fd_ < 0) return std::nullopt;
    // The kernel resolves this short path through the open descriptor, so its length does not
    // depend on how deep the folder lies. It works only while this object is alive.
    address = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
#endif
    // The terminator needs a byte as well, so a text that fills sun_path exactly is already too
    // long. On Linux that leaves 107 characters.
    if (address.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
    return address;
  }

 private:
  std::filesystem::path directory_;
  int fd_;
};

json::Value command_value(nlohmann::json tree) {
  return json::Value(std::move(tree));
}

}  // namespace

// Serves both as the startup signal in start() and as a check before each connection. lstat makes
// a symbolic link fail, and a socket that group or others can use does not count as ready.
bool private_socket_ready(const std::filesystem::path& directory, const std::string& name) {
  const auto path = directory / (name + ".sock");
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The arguments are taken by value because the coroutine suspends, and references could outlive
// what they point to.
asio::awaitable<std::expected<std::string, ProviderError>> exchange_line(
    std::filesystem::path directory, std::string name, std::string bytes, std::size_t largest) {
  if (!private_socket_ready(directory, name))
    co_return unavailable("browser boundary socket failed its ownership or no-symlink check");
  // The session's socket path (its name twice under the storage root) is longer than a socket
  // address can hold, so the connection goes through the opened socket folder instead.
  const DirectoryHandle folder(directory);
  // `folder` stays in the coroutine's frame until the end, so the descriptor in this address is
  // still open when the connect uses it.
  const auto address = folder.address_of(name + ".sock");
  auto executor = co_await asio::this_coro::executor;
  local_stream::socket socket(executor);
  boost::system::error_code error;
  local_stream::endpoint endpoint;
  try {
    // A missing address joins the path of the endpoint constructor, which throws when a name is
    // too long, so both give the same error.
    if (!address) throw std::length_error("socket folder");
    endpoint = local_stream::endpoint(*address);
  } catch (const std::exception&) {
    co_return unavailable("browser daemon socket is unavailable");
  }
  // Opened here, close-on-exec, before the connect (which keeps an open socket).
  socket.open(local_stream(), error);
  if (error) co_return unavailable("browser daemon socket is unavailable");
  ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
  // as_tuple hands errors back as values, so a refused connection becomes a provider error instead
  // of an exception.
  std::tie(error) = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  if (error) co_return unavailable("browser daemon socket is unavailable");
  // The newline ends the request. It is added before the buffer is made, since growing the string
  // could move its bytes.
  bytes.push_back('\n');
  auto [write_error, written] =
      co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  if (write_error || written == 0) co_return execution("browser command transport failed");
  const ReadSome read = [&socket](std::span<char> into) -> asio::awaitable<std::size_t> {
    auto [read_error, got] = co_await socket.async_read_some(asio::buffer(into.data(), into.size()),
                                                             asio::as_tuple(asio::use_awaitable));
    // End of stream is reported as a read of zero bytes; other failures are thrown to the reader.
    if (read_error == asio::error::eof) co_return 0;
    if (read_error) throw boost::system::system_error(read_error);
    co_return got;
  };
  auto line = co_await read_response_line(read, largest);
  // The line is already complete, so an error on closing is ignored.
  socket.close(error);
  co_return line;
}

// The socket folder is built from the member root_dir_, not from the parameter, which has been
// moved from by then. Members are initialised in the order of their declaration, so root_dir_ has
// to be declared before control_socket_dir_.
BrowserSession::BrowserSession(std::string session_name, std::string session_auth,
                               std::filesystem::path root_dir,
                               std::chrono::nanoseconds command_timeout, runtime::Child helper)
    : session_name_(std::move(session_name)),
      session_auth_(std::move(session_auth)),
      root_dir_(std::move(root_dir)),
      control_socket_dir_(root_dir_ / "socket"),
      command_timeout_(command_timeout),
      helper_(std::move(helper)) {}

// A destructor cannot await, so it only sends the kill. Deleting the folders is left to
// shutdown(), after which there is no helper here to kill.
BrowserSession::~BrowserSession() {
  std::lock_guard lock(helper_mutex_);
  if (helper_) helper_->kill();
}

// Returns a new descriptor that becomes readable when the helper exits, and the caller must close
// it. There is none after shutdown() or when the kernel refuses the call.
std::optional<int> BrowserSession::watch_helper() {
  std::lock_guard lock(helper_mutex_);
  // Held here, the helper is not reaped yet, so its process id is still its own.
  if (!helper_) return std::nullopt;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, helper_->id(), 0));
  if (fd < 0) return std::nullopt;
  return fd;
}

// Sends one command and returns the "data" of its answer. Cancellation, timeout, transport failure
// and refusal each end in an error, and none of them shuts the session down; that is the caller's
// decision.
asio::awaitable<std::expected<json::Value, ProviderError>> BrowserSession::command(
    json::Value command, runtime::CancellationToken cancellation) const {
  // The secret travels with every command, because each one uses a new connection.
  nlohmann::json envelope = {{"command", std::move(command.tree())},
                             {"schema_version", 1},
                             {"session_auth", session_auth_}};
  std::string bytes;
  // dump() throws on strings that are not valid UTF-8.
  try {
    bytes = envelope.dump();  // nlohmann keeps object keys sorted
  } catch (const std::exception&) {
    co_return execution("browser command encoding failed");
  }
  // A command that is already cancelled never reaches the helper.
  if (cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  const auto now = runtime::Clock::now();
  // A timeout that reaches past the clock's last time point would overflow when added to now. Such
  // a value is treated as no timeout at all.
  const bool bounded = command_timeout_ <= runtime::Clock::time_point::max() - now;
  // Starts out as the timeout error and is replaced only when an exchange finishes, so a timeout
  // needs no branch of its own.
  std::expected<std::string, ProviderError> line = execution("browser command timed out");
  if (bounded) {
    // There are two layers of emptiness: an empty outer result means cancelled, an empty inner one
    // means timed out. Only below both lies the answer or its transport error.
    auto timed = co_await runtime::unless_cancelled(
        cancellation, runtime::with_timeout(
                          std::chrono::duration_cast<runtime::Clock::duration>(command_timeout_),
                          exchange_line(control_socket_dir_, session_name_, std::move(bytes),
                                        kMaxBrowserResponseBytes)));
    // The token is asked again, so an answer that arrives together with the cancellation is
    // dropped. The helper may have carried out the command all the same.
    if (cancellation.is_cancelled() || !timed)
      co_return std::unexpected(ProviderError::Cancelled{});
    if (*timed) line = std::move(**timed);
  } else {
    auto answered = co_await runtime::unless_cancelled(
        cancellation, exchange_line(control_socket_dir_, session_name_, std::move(bytes),
                                    kMaxBrowserResponseBytes));
    if (cancellation.is_cancelled() || !answered)
      co_return std::unexpected(ProviderError::Cancelled{});
    line = std::move(*answered);
  }
  if (!line) co_return std::unexpected(std::move(line.error()));
  auto parsed = json::parse(*line);
  if (!parsed) co_return execution("browser daemon returned invalid data");
  const auto& tree = parsed->tree();
  const auto success = tree.is_object() ? tree.find("success") : tree.end();
  // Only a literal true counts as success. A missing field, 1 or "true" is treated as a refusal,
  // and so is an answer that is not an object.
  if (!tree.is_object() || success == tree.end() || !success->is_boolean() || !success->get<bool>())
    co_return execution("browser command was refused by the local runtime");
  const auto data = tree.find("data");
  // {"success": true} without data is still a success, with an empty value as its result.
  if (data == tree.end()) co_return json::Value();
  co_return json::Value(*data);
}

// Asks the browser where it is now, since a redirect or a click can lead away from the URL that
// was checked before opening.
asio::awaitable<std::expected<void, ProviderError>> BrowserSession::verify_current_url(
    const BrowserPolicy& policy, runtime::CancellationToken cancellation) const {
  json::Value ask = command_value({{"id", "verify-current-url"}, {"action", "url"}});
  auto data = co_await command(std::move(ask), std::move(cancellation));
  if (!data) co_return std::unexpected(std::move(data.error()));
  const auto& tree = data->tree();
  std::string current;
  // The answer may be an object with "url" or a bare string. Other shapes are errors, so an
  // unknown location is never taken for an approved one.
  if (tree.is_object() && tree.contains("url") && tree.at("url").is_string())
    current = tree.at("url").get<std::string>();
  else if (tree.is_string())
    current = tree.get<std::string>();
  else
    co_return execution("browser did not report its current URL");
  // A blank page has no HTTPS origin and would fail permits(), so it is let through first.
  if (current == "about:blank") co_return std::expected<void, ProviderError>();
  const auto url = runtime::whatwg::parse_url(current);
  if (!url) co_return execution("browser reported an invalid URL");
  if (!policy.permits(*url))
    co_return execution("browser navigation left the owner-approved origin");
  co_return std::expected<void, ProviderError>();
}

asio::awaitable<void> BrowserSession::shutdown() {
  // A fresh token, so that cleaning up still runs when the caller's own operation was cancelled.
  const runtime::CancellationToken never;
  json::Value close = command_value({{"id", "close-session"}, {"action", "close"}});
  auto closed =
      co_await runtime::with_timeout(kShutdownCloseTimeout, command(std::move(close), never));
  // The result does not matter, because the helper is killed next in either case. The time limit
  // keeps a hung helper from blocking the shutdown.
  static_cast<void>(closed);
  std::optional<runtime::Child> helper;
  {
    // The handle is moved out under the lock and awaited after it, so the mutex is not held across
    // a suspension. A second shutdown() finds no helper and only repeats the harmless removal.
    std::lock_guard lock(helper_mutex_);
    helper.swap(helper_);
  }
  // The helper must be gone before the folders are deleted, or it could still be writing into
  // them.
  if (helper) co_await kill_and_reap(*helper);
  // Copies, so the work on the other thread does not touch the session object.
  auto directory = control_socket_dir_;
  auto name = session_name_;
  auto root = root_dir_;
  // Named: g++ 12 destroys a temporary lambda's captures twice around co_await.
  auto remove = [directory, name, root] {
    remove_stale_transport(directory, name);
    std::error_code ignored;
    // Takes the socket and profile folders along, since both lie under the root.
    std::filesystem::remove_all(root, ignored);
  };
  co_await runtime::spawn_blocking(std::move(remove));
}

asio::awaitable<std::expected<std::shared_ptr<BrowserSession>, ProviderError>>
BrowserSession::start(BrowserPolicy policy, core::PassageId passage_id, bool probe,
                      runtime::CancellationToken cancellation, BrowserSessionHooks hooks) {
  // Without a broker there is nothing to contain the browser, so the session is refused before any
  // lookup or folder is made.
  if (!policy.broker)
    co_return unavailable(
        "Install the signed Tarno Browser Boundary and native network-containment helper, then "
        "verify its runtime digests; Chromium flags alone are not containment");
  auto broker = verify_broker(*policy.broker);
  if (!broker) co_return std::unexpected(std::move(broker.error()));
  // Resolving blocks, so it runs away from the event loop. The references stay valid because this
  // coroutine is suspended until the work is done.
  auto pin = [&policy, &hooks] { return pinned_hosts(policy, hooks.resolve); };
  auto pinned = co_await runtime::spawn_blocking(std::move(pin));
  if (!pinned) co_return std::unexpected(std::move(pinned.error()));

  // Every request is denied but those to the approved hosts; an origin that cannot be routed
  // is refused before any helper starts.
  std::vector<json::Value> steps;  // the launch goes first, once the helper runs
  // The deny rule goes into the list before the allowed hosts, and the steps are sent in list
  // order. At no point is a host opened up before the general denial is in place.
  steps.push_back(command_value(
      {{"id", "route-deny-all"}, {"action", "route"}, {"url", "**/*"}, {"abort", true}}));
  for (const auto& origin : policy.allowed_origins) {
    const auto url = runtime::whatwg::parse_url(origin);
    if (!url)
      co_return std::unexpected(
          ProviderError::InvalidConfiguration{"stored browser origin is invalid"});
    if (!url->host)
      co_return std::unexpected(ProviderError::InvalidConfiguration{"browser origin has no host"});
    const auto host = runtime::whatwg::serialize_host(*url->host);
    steps.push_back(command_value(
        {{"id", "route-" + host}, {"action", "route"}, {"url", "https://" + host + "/**"}}));
  }

  const std::string kind = probe ? "probe" : "passage";
  // 16 random bytes, 22 characters, keep names apart even for the same passage. The folder for
  // this name must not exist yet, so a repeated name would fail the start.
  const std::string session_name =
      "tarno-" + kind + "-" + simple_id(passage_id) + "-" + random_text(16);
  const auto root_dir = policy.storage_root / session_name;
  const auto socket_dir = root_dir / "socket";
  const auto profile_dir = root_dir / "profile";
  // The helper is handed its folders as JSON text, which a name that is not UTF-8 has none of.
  auto socket_text = path_text(socket_dir);
  auto profile_text = path_text(profile_dir);
  if (!socket_text || !profile_text)
    co_return std::unexpected(
        ProviderError::InvalidConfiguration{"browser private storage path is not valid UTF-8"});
  if (auto made = create_private_dir(policy.storage_root); !made)
    co_return std::unexpected(std::move(made.error()));
  // The order matters: mkdir makes a single level, so the root has to exist before the two folders
  // inside it.
  for (const auto* dir : {&root_dir, &socket_dir, &profile_dir})
    if (auto made = create_new_private_dir(*dir); !made)
      co_return std::unexpected(std::move(made.error()));
  auto clear = [&socket_dir, &session_name] { remove_stale_transport(socket_dir, session_name); };
  co_await runtime::spawn_blocking(std::move(clear));
  // Checked once more right before use, because the coroutine was suspended after the folders were
  // made.
  for (const auto* dir : {&root_dir, &socket_dir, &profile_dir})
    if (auto checked = verify_private_dir(*dir); !checked)
      co_return std::unexpected(std::move(checked.error()));

  // The same secret goes to the helper in the request and to the session, which puts it into each
  // command. The two copies must stay equal.
  std::string session_auth = random_text(32);
  BrowserBoundaryRequest request;
  request.passage_id = passage_id;
  request.session_name = session_name;
  request.session_auth = session_auth;
  request.session_auth_hash = core::ContentHash::digest(session_auth);
  request.nonce = random_text(32);
  request.control_socket_dir = std::move(*socket_text);
  request.profile_dir = std::move(*profile_text);
  request.pinned_origins = std::move(*pinned);
  request.runtime_manifest_hash = broker->runtime_manifest_hash;
  // UTF-8 already: the runtime's pinned paths were made canonical JSON when it was verified.
  request.node_executable = broker->node_executable.string();
  request.daemon_script = broker->daemon_script.string();
  request.chromium_executable = broker->chromium_executable.string();
  request.max_egress_bytes = broker->max_egress_bytes;
  request.max_session_ms = broker->max_session_ms;

  // The request is passed without moving, since its browser path and profile folder are needed
  // again for the launch command.
  auto launched =
      co_await launch_browser_boundary(*broker, request, cancellation, hooks.startup_limit);
  if (!launched) co_return std::unexpected(std::move(launched.error()));
  runtime::Child helper = std::move(launched->helper);
  const std::uint16_t proxy_port = launched->proof.body.proxy_port;

  // The wait for the socket gets a full limit of its own, counted from the end of the launch.
  const auto deadline = runtime::Clock::now() + hooks.startup_limit;
  while (true) {
    if (cancellation.is_cancelled()) {
      helper.kill();
      co_return std::unexpected(ProviderError::Cancelled{});
    }
    const auto exited = helper_exited(helper.id());
    if (!exited) co_return unavailable("browser daemon probe failed");
    // Tested before the socket, so a socket file left by a helper that has already died is not
    // taken as ready.
    if (*exited) co_return unavailable("browser daemon exited during startup");
    if (private_socket_ready(socket_dir, session_name)) break;
    // Tested last, so a socket that appears just at the deadline still counts.
    if (runtime::Clock::now() >= deadline) {
      helper.kill();
      co_return unavailable("browser daemon startup timed out");
    }
    co_await runtime::sleep_for(kDaemonPollInterval);
  }

  // From here on the session owns the helper, and a failure has to go through shutdown() to end
  // the process and remove the folders.
  auto session = std::make_shared<BrowserSession>(session_name, std::move(session_auth), root_dir,
                                                  policy.command_timeout, std::move(helper));
  nlohmann::json args = chromium_policy_args(proxy_port);
  steps.insert(steps.begin(), command_value({{"id", "launch-" + simple_id(passage_id)},
                                             {"action", "launch"},
                                             {"headless", probe || !policy.visible_browser},
                                             {"browser", "chromium"},
                                             {"executablePath", request.chromium_executable},
                                             {"profile", request.profile_dir},
                                             {"args", std::move(args)},
                                             {"ignoreHTTPSErrors", false}}));
  // Each command waits for its answer before the next one goes out. The first failure tears the
  // session down, so no caller receives a browser with only part of its routes.
  for (auto& step : steps)
    if (auto sent = co_await session->command(std::move(step), cancellation); !sent) {
      co_await session->shutdown();
      co_return std::unexpected(std::move(sent.error()));
    }
  co_return session;
}

}  // namespace tarno::chat_runner::providers
