/*
 * Finds, raises, confirms and captures a single X11 window through libxcb. Every public call that
 * talks to the server opens its own Display, whose socket a SocketWatchdog shuts down at the
 * deadline or on cancellation, and drops it before returning; only the window id links one call to
 * the next, through the caller. x11_resolve_target picks the window and asks for it to be raised,
 * x11_capture_png waits until that has taken effect and reads the pixels, and x11_confirm_target
 * checks the same id afterwards. Session turns the wait failures of a lookup into ProviderErrors,
 * while the capture maps them itself.
 */
#include "chat_runner/providers/computer/x11_windows.hpp"
#include "runtime/blocking.hpp"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace tarno::chat_runner::providers {
namespace {

using Clock = std::chrono::steady_clock;

// libxcb allocates its replies with malloc, so they have to go back through free and not delete.
struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Failed stands for both an error answer from the server and a broken connection; callers that
// need to tell "window gone" from "no time left" rely on this split.
enum class WaitFailure { Cancelled, TimedOut, Failed };

// How long a capture waits for its window to come on top, and how often it looks.
constexpr auto kX11SettleLimit = std::chrono::seconds(1);
// With a limit of one second this makes about 40 looks at most.
constexpr auto kX11SettlePoll = std::chrono::milliseconds(25);

// Shuts a socket down at its deadline or on a cancellation, whichever comes first, so that no
// blocking read or write libxcb makes on it outlasts either: the connection setup above all,
// which libxcb waits for without a limit.
class SocketWatchdog {
 public:
  // The duplicate refers to the same open socket, so shutting it down also ends reads and writes
  // on the descriptor libxcb holds. If duplicating fails it is -1, and the thread and the
  // destructor both skip it.
  SocketWatchdog(int socket, Clock::time_point deadline,
                 const runtime::CancellationToken& cancellation)
      : socket_(::fcntl(socket, F_DUPFD_CLOEXEC, 0)), state_(std::make_shared<State>()) {
    // Set before the callback and the thread exist, so neither can meet a state without a
    // deadline.
    state_->deadline = deadline;
    // The callback may still run, on the cancelling thread, after the registration is gone.
    registration_ = cancellation.on_cancel([state = state_] {
      std::lock_guard lock(state->mutex);
      state->fired = true;
      state->wake.notify_all();
    });
    thread_ = std::thread([state = state_, socket = socket_] {
      std::unique_lock lock(state->mutex);
      // The condition is tested again after each wake-up, because a wake-up can be spurious and
      // set_deadline may have moved the deadline in the meantime.
      while (!state->fired && !state->stopped && Clock::now() < state->deadline)
        state->wake.wait_until(lock, state->deadline);
      // A duplicate of the socket: libxcb may have closed its own descriptor by now, and the
      // number may belong to some other file.
      if (!state->stopped && socket >= 0) ::shutdown(socket, SHUT_RDWR);
    });
  }
  // The order matters: the registration goes first, then the thread is told to stop and joined,
  // and only then is the duplicate closed. Closing it earlier could leave the thread shutting down
  // a number that has since been given to another file.
  ~SocketWatchdog() {
    registration_ = {};
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
      state_->wake.notify_all();
    }
    thread_.join();
    if (socket_ >= 0) ::close(socket_);
  }
  SocketWatchdog(const SocketWatchdog&) = delete;
  SocketWatchdog& operator=(const SocketWatchdog&) = delete;

  // The notification makes a sleeping thread take up the new deadline at once. It cannot undo a
  // shutdown: once the old deadline has passed and the thread has acted, the connection stays
  // dead.
  void set_deadline(Clock::time_point deadline) {
    std::lock_guard lock(state_->mutex);
    state_->deadline = deadline;
    state_->wake.notify_all();
  }

 private:
  // Held by shared_ptr in the object, the callback and the thread, so a late callback still finds
  // a live mutex. All fields are read and written under that mutex once the thread runs.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    Clock::time_point deadline;
    bool fired = false;
    bool stopped = false;
  };
  int socket_;
  std::shared_ptr<State> state_;
  runtime::CancellationToken::Registration registration_;
  std::thread thread_;
};

struct FreeHost {
  void operator()(char* host) const { std::free(host); }
};

// Whoever receives this owns `fd`; Display passes that ownership on to libxcb.
struct DisplaySocket {
  int fd = -1;
  bool local = false;   // a Unix socket or the loopback: the host's own authorisation
  std::string address;  // the peer address for the authorisation of a remote display
  unsigned short family = 0;
};

// Connects a non-blocking socket without outstaying the deadline. It leaves the descriptor open on
// failure, so the caller has to close it.
bool connect_within(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline,
                    const runtime::CancellationToken& cancellation) {
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  while (!cancellation.is_cancelled()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd ready{fd, POLLOUT, 0};
    // Waits in slices of at most 50 ms so that a cancellation is noticed soon. The extra
    // millisecond makes up for the fraction the cast cut off; without it the last moments would
    // spin with a wait of zero.
    if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count() + 1, 50))) == 1) {
      // Writable only means the attempt has ended, and a refused connection wakes the poll as
      // well. SO_ERROR tells which of the two it was.
      int error = 0;
      socklen_t size = sizeof error;
      return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  return false;
}

int unix_socket(const std::string& name, bool abstract, Clock::time_point deadline,
                const runtime::CancellationToken& cancellation) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, which the cleared address already holds, so the text
  // is copied in one place later.
  const std::size_t offset = abstract ? 1 : 0;
  // Leaves room for the leading zero byte of an abstract name, or the closing one of a file path.
  if (name.size() + offset >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path + offset, name.data(), name.size());
  // For the 17 bytes of "/tmp/.X11-unix/X0" both forms count 18: one leading zero byte for the
  // abstract name, one closing zero byte for the path. An abstract name is compared over its exact
  // length, so a byte too many would name another socket.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + !abstract);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect_within(fd, reinterpret_cast<const sockaddr*>(&address), length, deadline,
                     cancellation))
    return fd;
  ::close(fd);
  return -1;
}

// A socket of the display's, connected within the deadline (checking the cancellation as it
// waits); fd -1 when it cannot be. A local display is tried at its abstract name first, as
// libxcb does, then at its socket file. Host names other than "localhost" are not looked up: a
// lookup could not be bounded.
DisplaySocket open_display_socket(const std::string& host, int number, Clock::time_point deadline,
                                  const runtime::CancellationToken& cancellation) {
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    int fd = unix_socket(path, true, deadline, cancellation);
    if (fd < 0) fd = unix_socket(path, false, deadline, cancellation);
    return {fd, true, {}, 0};
  }
  std::vector<std::pair<sockaddr_storage, socklen_t>> candidates;
  // The X11 convention for TCP: display 0 listens on port 6000, display 1 on 6001.
  const auto port = static_cast<std::uint16_t>(6000 + number);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  // Copies either address kind into a common storage type; the real size is kept beside it because
  // connect needs that and not the size of the storage.
  const auto add = [&candidates](const auto& address) {
    sockaddr_storage storage{};
    std::memcpy(&storage, &address, sizeof address);
    candidates.emplace_back(storage, static_cast<socklen_t>(sizeof address));
  };
  if (host == "localhost") {
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    add(v4);
    v6.sin6_addr = in6addr_loopback;
    add(v6);
  } else if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    add(v4);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    add(v6);
  }
  // The first address that connects wins. The deadline is shared by all candidates and not renewed
  // for each, and with no candidate at all the loop falls through to a result with fd -1.
  for (const auto& [storage, length] : candidates) {
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (!connect_within(fd, reinterpret_cast<const sockaddr*>(&storage), length, deadline,
                        cancellation)) {
      ::close(fd);
      continue;
    }
    DisplaySocket out{fd, host == "localhost", {}, 0};
    if (storage.ss_family == AF_INET) {
      sockaddr_in peer{};
      std::memcpy(&peer, &storage, sizeof peer);
      out.local = out.local || (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
      // Raw bytes in network order, as the authority file stores them, and not the dotted text.
      out.address.assign(reinterpret_cast<const char*>(&peer.sin_addr), 4);
      out.family = 0;  // FamilyInternet
    } else {
      sockaddr_in6 peer{};
      std::memcpy(&peer, &storage, sizeof peer);
      out.local = out.local || IN6_IS_ADDR_LOOPBACK(&peer.sin6_addr);
      out.address.assign(reinterpret_cast<const char*>(&peer.sin6_addr), 16);
      out.family = 6;  // FamilyInternet6
    }
    return out;
  }
  return {};
}

// The MIT-MAGIC-COOKIE-1 entry of the authority file for this display, as libxcb would pick it.
struct Authorisation {
  // `info` only points into `entry`, so this object has to live until the connection setup has
  // used it. Without an entry get() returns null and the connection is tried with no authorisation
  // data.
  Xauth* entry = nullptr;
  xcb_auth_info_t info{};
  ~Authorisation() {
    if (entry != nullptr) XauDisposeAuth(entry);
  }
  xcb_auth_info_t* get() { return entry != nullptr ? &info : nullptr; }
};

void find_authorisation(const DisplaySocket& socket, int number, Authorisation& out) {
  std::string address = socket.address;
  unsigned short family = socket.family;
  // Entries for a local display are filed under the host's name and not an address, so both the
  // address and the family are replaced.
  if (socket.local) {
    char host[256] = {};
    // The last byte is held back from the call and stays zero, so a name cut to fit is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) != 0) return;
    address = host;
    family = FamilyLocal;
  }
  const std::string display = std::to_string(number);
  char cookie[] = "MIT-MAGIC-COOKIE-1";
  char* names[] = {cookie};
  // The length leaves out the closing zero byte: 18 for this name.
  const int lengths[] = {static_cast<int>(sizeof cookie - 1)};
  out.entry = XauGetBestAuthByAddr(family, static_cast<unsigned short>(address.size()),
                                   address.data(), static_cast<unsigned short>(display.size()),
                                   display.data(), 1, names, lengths);
  if (out.entry == nullptr) return;
  out.info = {out.entry->name_length, out.entry->name, out.entry->data_length, out.entry->data};
}

class Display {
 public:
  // Connects within kX11ConnectLimit; every later wait for the server ends by `deadline` (or
  // the cancellation) at the latest, as the socket is shut down then.
  Display(Clock::time_point deadline, const runtime::CancellationToken& cancellation)
      : deadline_(deadline), cancellation_(cancellation) {
    const char* name = std::getenv("DISPLAY");
    char* host = nullptr;
    int number = 0;
    // Each early return in this constructor leaves `connection_` null, which usable() reports.
    // Callers must ask usable() before they use screen() or send a request.
    if (name == nullptr || xcb_parse_display(name, &host, &number, &screen_number_) == 0) return;
    const std::string host_name = host != nullptr ? host : "";
    std::unique_ptr<char, FreeHost> owned(host);
    // The connect limit may shorten the caller's deadline but not extend it.
    const auto connect_by = std::min(deadline, Clock::now() + kX11ConnectLimit);
    const auto socket = open_display_socket(host_name, number, connect_by, cancellation);
    if (socket.fd < 0) return;
    Authorisation authorisation;
    find_authorisation(socket, number, authorisation);
    // Has to be running before the next line, because xcb_connect_to_fd blocks until the server
    // has answered the setup.
    watchdog_.emplace(socket.fd, connect_by, cancellation);
    connection_ = xcb_connect_to_fd(socket.fd, authorisation.get());  // owns the socket now
    // From here on the whole call's deadline applies. If the connect limit has already struck, the
    // socket is shut down and usable() reports the error.
    watchdog_->set_deadline(deadline);
  }
  ~Display() {
    // Stops the thread and closes its duplicate first, so that the disconnect closes the last
    // descriptor of the socket.
    watchdog_.reset();
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // libxcb returns a connection object even when the setup failed, so the error test is the one
  // that tells, and the null test covers the early returns of the constructor.
  bool usable() const { return connection_ != nullptr && !xcb_connection_has_error(connection_); }
  xcb_connection_t* get() const { return connection_; }
  Clock::time_point deadline() const { return deadline_; }

  // Steps to the screen named in DISPLAY: ":0.1" means one step from the first root. A number past
  // the last screen gives null, which the callers treat as a failure.
  xcb_screen_t* screen() const {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number_ && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
  }

  // The reply to one request, waited for without blocking past the deadline or a cancellation.
  template <class T>
  std::expected<Reply<T>, WaitFailure> wait(unsigned int sequence) {
    // Requests wait in libxcb's buffer until flushed; without this the loop could wait for the
    // answer to a request that was never sent.
    xcb_flush(connection_);
    while (true) {
      if (cancellation_.is_cancelled()) return std::unexpected(WaitFailure::Cancelled);
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      // A nonzero result means the request is settled, with a reply, an error or neither. This is
      // tried before the deadline test, so an answer that has already arrived is still delivered
      // at the last moment.
      if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
        std::free(error);
        if (reply == nullptr) return std::unexpected(WaitFailure::Failed);
        return Reply<T>(static_cast<T*>(reply));
      }
      const auto now = Clock::now();
      if (now >= deadline_) return std::unexpected(WaitFailure::TimedOut);
      if (xcb_connection_has_error(connection_)) return std::unexpected(WaitFailure::Failed);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
      // The wait ends after 50 ms at most, so the cancellation at the top of the loop is looked at
      // regularly even when the server is silent.
      pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count() + 1, 50)));
    }
  }

 private:
  Clock::time_point deadline_;
  // Kept as a reference, so the token handed to the constructor must outlive this object.
  const runtime::CancellationToken& cancellation_;
  int screen_number_ = 0;
  xcb_connection_t* connection_ = nullptr;
  // Empty until a socket is connected, since there is nothing to watch before that.
  std::optional<SocketWatchdog> watchdog_;
};

// capture_window compares the timeout text word for word to let it through unchanged, so the two
// places have to change together.
ProviderError lookup_error(WaitFailure failure) {
  switch (failure) {
    case WaitFailure::Cancelled:
      return ProviderError::Cancelled{};
    case WaitFailure::TimedOut:
      return ProviderError::Execution{"target-window query timed out"};
    case WaitFailure::Failed:
      break;
  }
  return ProviderError::Execution{"target-window query failed"};
}

// One text for a missing, hidden, retitled or ambiguous target, so the error does not say which
// condition failed.
ProviderError unavailable_target() {
  return ProviderError::Execution{"the exact target application/window is unavailable"};
}

class Session {
 public:
  explicit Session(Display& display) : display_(display) {}

  std::expected<xcb_atom_t, ProviderError> atom(std::string_view name) {
    // The zero asks the server to create the atom if it does not exist yet, so an unknown name is
    // not an error.
    const auto cookie =
        xcb_intern_atom(display_.get(), 0, static_cast<std::uint16_t>(name.size()), name.data());
    auto reply = display_.wait<xcb_intern_atom_reply_t>(cookie.sequence);
    if (!reply) return std::unexpected(lookup_error(reply.error()));
    return (*reply)->atom;
  }

  // A property's bytes; none when the window has no such property of that type.
  std::expected<std::optional<std::string>, ProviderError> property(xcb_window_t window,
                                                                    xcb_atom_t name,
                                                                    xcb_atom_t type) {
    // The length is counted in units of four bytes, so at most 65,536 bytes come back.
    const auto cookie = xcb_get_property(display_.get(), 0, window, name, type, 0, 16'384);
    auto reply = display_.wait<xcb_get_property_reply_t>(cookie.sequence);
    if (!reply) return std::unexpected(lookup_error(reply.error()));
    // On a type mismatch the server names the real type and sends no value, so this is treated
    // like a missing property. A property of the right type with no bytes still gives an empty
    // string, which differs from none.
    if ((*reply)->type == XCB_ATOM_NONE || (*reply)->type != type)
      return std::optional<std::string>();
    const auto length = xcb_get_property_value_length(reply->get());
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply->get()));
    return std::optional<std::string>(std::string(bytes, static_cast<std::size_t>(length)));
  }

  template <class T>
  std::expected<Reply<T>, ProviderError> wait(unsigned int sequence) {
    auto reply = display_.wait<T>(sequence);
    if (!reply) return std::unexpected(lookup_error(reply.error()));
    return std::move(*reply);
  }

 private:
  Display& display_;
};

std::string class_name(const std::string& wm_class) {
  // "instance\0class\0": the class is the second string.
  const auto first = wm_class.find('\0');
  // An empty result matches no target, since a valid bundle id has at least one byte.
  if (first == std::string::npos) return {};
  auto rest = wm_class.substr(first + 1);
  if (const auto end = rest.find('\0'); end != std::string::npos) rest.resize(end);
  return rest;
}

// The server delivers 32-bit properties in this client's byte order, so a plain copy is enough.
// Fewer than four bytes read as 0.
std::uint32_t cardinal_of(const std::string& bytes) {
  std::uint32_t value = 0;
  if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

struct Candidate {
  xcb_window_t window = 0;
  std::int32_t pid = 0;
};

struct WindowAtoms {
  xcb_atom_t net_name = 0;
  xcb_atom_t utf8 = 0;
  xcb_atom_t net_pid = 0;
};

std::expected<WindowAtoms, ProviderError> window_atoms(Session& session) {
  auto net_name = session.atom("_NET_WM_NAME");
  auto utf8 = session.atom("UTF8_STRING");
  auto net_pid = session.atom("_NET_WM_PID");
  for (const auto* atom : {&net_name, &utf8, &net_pid})
    if (!*atom) return std::unexpected(atom->error());
  return WindowAtoms{*net_name, *utf8, *net_pid};
}

struct SeenWindow {
  bool of_application = false;  // its class is the target's
  bool viewable = false;
  bool titled = false;  // its title is exactly the target's
  std::int32_t pid = 0;
};

// Asks about the class first and stops there for windows of other applications, which spares
// several round trips for each of them. A default result means "not this application" and is not
// an error.
std::expected<SeenWindow, ProviderError> read_window(Session& session, Display& display,
                                                     xcb_window_t window, const WindowAtoms& atoms,
                                                     const TargetRequest& target) {
  SeenWindow seen;
  auto wm_class = session.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!wm_class) return std::unexpected(wm_class.error());
  if (!*wm_class || class_name(**wm_class) != target.bundle_id) return seen;
  seen.of_application = true;
  auto pid = session.property(window, atoms.net_pid, XCB_ATOM_CARDINAL);
  if (!pid) return std::unexpected(pid.error());
  // A window without the property counts as process 0, which resolve then treats as a process of
  // its own.
  seen.pid = static_cast<std::int32_t>(*pid ? cardinal_of(**pid) : 0);
  auto attributes = session.wait<xcb_get_window_attributes_reply_t>(
      xcb_get_window_attributes(display.get(), window).sequence);
  if (!attributes) return std::unexpected(attributes.error());
  // Viewable means that the window and all its ancestors are mapped, so one inside an unmapped
  // frame does not count.
  seen.viewable = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE;
  auto title = session.property(window, atoms.net_name, atoms.utf8);
  if (!title) return std::unexpected(title.error());
  // The older WM_NAME is read only when the UTF-8 title is absent; a UTF-8 title that differs is
  // not given a second chance.
  if (!*title) {
    title = session.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!title) return std::unexpected(title.error());
  }
  seen.titled = *title && **title == target.window_title;
  return seen;
}

std::expected<ObservedWindow, ProviderError> observe(Session& session, Display& display,
                                                     xcb_window_t root, Candidate chosen) {
  auto geometry = session.wait<xcb_get_geometry_reply_t>(
      xcb_get_geometry(display.get(), chosen.window).sequence);
  if (!geometry) return std::unexpected(geometry.error());
  // A window's own geometry is relative to its parent, often a window manager's frame, so its
  // corner is translated to the root. A window at (0, 24) in a borderless frame at (100, 50) is
  // reported at (100, 74).
  auto origin = session.wait<xcb_translate_coordinates_reply_t>(
      xcb_translate_coordinates(display.get(), chosen.window, root, 0, 0).sequence);
  if (!origin) return std::unexpected(origin.error());
  return ObservedWindow{chosen.pid,         (*origin)->dst_x,    (*origin)->dst_y,
                        (*geometry)->width, (*geometry)->height, chosen.window};
}

// Lists the windows front to back, keeps those that match, insists on a single process, then asks
// for the chosen one to be raised and returns its place. Success means that the raise was
// requested, not that it has happened.
std::expected<ObservedWindow, ProviderError> resolve(Display& display,
                                                     const TargetRequest& target) {
  Session session(display);
  auto* screen = display.screen();
  if (screen == nullptr) return std::unexpected(lookup_error(WaitFailure::Failed));
  const xcb_window_t root = screen->root;
  auto stacking = session.atom("_NET_CLIENT_LIST_STACKING");
  auto active = session.atom("_NET_ACTIVE_WINDOW");
  auto atoms = window_atoms(session);
  if (!stacking) return std::unexpected(stacking.error());
  if (!active) return std::unexpected(active.error());
  if (!atoms) return std::unexpected(atoms.error());

  // Bottom to top: a window manager's client list, else the root's children.
  std::vector<xcb_window_t> windows;
  auto listed = session.property(root, *stacking, XCB_ATOM_WINDOW);
  if (!listed) return std::unexpected(listed.error());
  if (*listed && !(*listed)->empty()) {
    // The division drops an incomplete last entry, and the copy is sized from the result.
    windows.resize((*listed)->size() / sizeof(xcb_window_t));
    std::memcpy(windows.data(), (*listed)->data(), windows.size() * sizeof(xcb_window_t));
  } else {
    auto tree = session.wait<xcb_query_tree_reply_t>(xcb_query_tree(display.get(), root).sequence);
    if (!tree) return std::unexpected(tree.error());
    const auto* children = xcb_query_tree_children(tree->get());
    windows.assign(children, children + xcb_query_tree_children_length(tree->get()));
  }
  // Front-most first, so that index 1 means the window on top: a list A, B, C from bottom to top
  // is searched as C, B, A.
  std::reverse(windows.begin(), windows.end());

  std::set<std::int32_t> processes;
  std::vector<Candidate> titled;
  for (const auto window : windows) {
    auto seen = read_window(session, display, window, *atoms, target);
    if (!seen) return std::unexpected(seen.error());
    if (!seen->of_application) continue;
    // Counted before the title and visibility are looked at, so a second process of the
    // application makes the target ambiguous even if none of its windows would match.
    processes.insert(seen->pid);
    if (seen->viewable && seen->titled) titled.push_back({window, seen->pid});
  }
  // As on macOS: exactly one process of the application, and enough windows of that title.
  if (processes.size() != 1 || titled.size() < target.window_index)
    return std::unexpected(unavailable_target());
  // The size test above and the target's lower bound of 1 keep this index within the vector.
  const auto chosen = titled[target.window_index - 1];

  // Asks an EWMH window manager to activate the window. Such a request goes to the root window
  // with both substructure masks below, which is where a window manager listens.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = chosen.window;
  message.type = *active;
  message.data.data32[0] = 2;  // asked for on the user's behalf, as a pager does
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(display.get(), 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  // Covers a display without a window manager, where nobody acts on the message. With one running,
  // the request for a top-level window is redirected to it. Neither request has a reply; the first
  // wait in observe flushes them out.
  xcb_configure_window(display.get(), chosen.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);

  return observe(session, display, root, chosen);
}

// Searches the visuals of all depths, because the window's visual need not be the screen's
// default. The result points into the connection's setup data and is valid only while the Display
// lives.
const xcb_visualtype_t* find_visual(xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem > 0;
       xcb_depth_next(&depth)) {
    for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0;
         xcb_visualtype_next(&visual)) {
      if (visual.data->visual_id == id) return visual.data;
    }
  }
  return nullptr;
}

// Cuts one colour out of a pixel and stretches it to 0 to 255. Pixel 0x00804020 with mask
// 0x00FF0000 gives 128 of 255 and stays 128; a five-bit channel holding 16 of 31 becomes 131. The
// zero test comes first because a shift by 32 would be undefined and `top` would be 0 as a
// divisor.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const auto shift = std::countr_zero(mask);
  const auto bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  const std::uint32_t top = (1u << bits) - 1;
  return static_cast<std::uint8_t>(value * 255u / top);
}

// libpng calls this with each piece of output; the pointer is the string that encode_png
// registered.
void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Plain C state only between setjmp and its longjmp.
bool encode_png(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Reached twice at most: now, and again if a later libpng call fails and jumps back here. The
  // cleanup accepts a null `info`, so one branch serves both failures.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed with three bytes per pixel: at width 100, row 2 starts at byte 600. The
  // product is formed in size_t so that it cannot wrap at 32 bits.
  for (std::uint32_t row = 0; row < height; ++row)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t{row} * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct Rectangle {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool contains(const Rectangle& other) const {
    return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
           other.y + other.height <= y + height;
  }
  // Strict comparisons: windows that merely share an edge do not overlap, such as one from 0 to 10
  // beside one that starts at 10.
  bool overlaps(const Rectangle& other) const {
    return other.x < x + width && x < other.x + other.width && other.y < y + height &&
           y < other.y + other.height;
  }
};

// Whether every pixel of the window on the screen is its own or its children's: each of its
// ancestors holds it whole (the root is the screen), and no mapped window stacked above it or
// above one of its ancestors overlaps it. Without backing store the server hands back, for a
// part that is covered or off the screen, whatever the screen shows there.
std::expected<bool, WaitFailure> wholly_visible(Display& display, xcb_window_t window,
                                                xcb_window_t root) {
  auto* c = display.get();
  // The area inside the border, in root coordinates, so that rectangles from different levels of
  // the tree can be compared.
  const auto origin_of = [&](xcb_window_t of) -> std::expected<Rectangle, WaitFailure> {
    auto geometry = display.wait<xcb_get_geometry_reply_t>(xcb_get_geometry(c, of).sequence);
    if (!geometry) return std::unexpected(geometry.error());
    auto origin = display.wait<xcb_translate_coordinates_reply_t>(
        xcb_translate_coordinates(c, of, root, 0, 0).sequence);
    if (!origin) return std::unexpected(origin.error());
    return Rectangle{(*origin)->dst_x, (*origin)->dst_y, (*geometry)->width, (*geometry)->height};
  };
  const auto own = origin_of(window);
  if (!own) return std::unexpected(own.error());
  // Climbs from the window through any frames up to the root, checking at each level the siblings
  // stacked above. A dialog over the frame is thus found one level up, though it is no sibling of
  // the window itself.
  for (xcb_window_t node = window; node != root;) {
    auto up = display.wait<xcb_query_tree_reply_t>(xcb_query_tree(c, node).sequence);
    if (!up) return std::unexpected(up.error());
    const xcb_window_t parent = (*up)->parent;
    const auto inside = origin_of(parent);
    if (!inside) return std::unexpected(inside.error());
    // Tested against each ancestor in turn, because each one clips what lies inside it; at the
    // root this is the edge of the screen.
    if (!inside->contains(*own)) return false;
    auto tree = display.wait<xcb_query_tree_reply_t>(xcb_query_tree(c, parent).sequence);
    if (!tree) return std::unexpected(tree.error());
    const auto* children = xcb_query_tree_children(tree->get());
    const auto count = xcb_query_tree_children_length(tree->get());
    const auto* above = std::find(children, children + count, node);
    if (above == children + count) return false;  // moved away meanwhile
    // Bottom to top: every sibling after this one is stacked above it.
    std::vector<std::pair<unsigned int, unsigned int>> asked;
    // Sends all the questions before waiting for the first answer, so a level with many siblings
    // costs about one round trip instead of two for each. That matters while the server is held.
    for (const auto* sibling = above + 1; sibling != children + count; ++sibling)
      asked.emplace_back(xcb_get_window_attributes(c, *sibling).sequence,
                         xcb_get_geometry(c, *sibling).sequence);
    bool covered = false;
    // Does not stop at the first window that covers, so that the reply to each request sent above
    // is collected.
    for (const auto& [attributes_sequence, geometry_sequence] : asked) {
      auto attributes = display.wait<xcb_get_window_attributes_reply_t>(attributes_sequence);
      auto geometry = display.wait<xcb_get_geometry_reply_t>(geometry_sequence);
      // An error answer means the window is gone meanwhile: it covers nothing.
      if (!attributes && attributes.error() != WaitFailure::Failed)
        return std::unexpected(attributes.error());
      if (!geometry && geometry.error() != WaitFailure::Failed)
        return std::unexpected(geometry.error());
      if (!attributes || !geometry) continue;
      const auto& g = **geometry;
      // A sibling's position is that of its border's outer corner, relative to the parent. With
      // the parent at (100, 50), a sibling at (10, 20) of 200 by 80 with a border of 2 covers 204
      // by 84 from (110, 70).
      const Rectangle outer{inside->x + g.x, inside->y + g.y, g.width + 2 * g.border_width,
                            g.height + 2 * g.border_width};
      // An unmapped window shows nothing, and an input-only window has no pixels, so neither hides
      // the target.
      covered =
          covered || ((*attributes)->map_state == XCB_MAP_STATE_VIEWABLE &&
                      (*attributes)->_class != XCB_WINDOW_CLASS_INPUT_ONLY && outer.overlaps(*own));
    }
    if (covered) return false;
    node = parent;
  }
  return true;
}

// The server held still (no other client's request runs) while the window is found wholly
// visible and its pixels are read; released on every way out.
class ServerGrab {
 public:
  // The grab has no reply to wait for. Requests of one connection run in order, so those sent
  // after it are already covered.
  explicit ServerGrab(Display& display) : display_(display) { xcb_grab_server(display.get()); }
  // The flush is needed: an ungrab left in the buffer would keep all other clients frozen until
  // something else sent it.
  ~ServerGrab() {
    xcb_ungrab_server(display_.get());
    xcb_flush(display_.get());
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display& display_;
};

}  // namespace

// Goes through the whole connection setup, so a server that refuses the authorisation counts as
// unreachable. A cancelled probe also answers false.
bool x11_display_reachable(const runtime::CancellationToken& cancellation) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Display display(Clock::now() + kX11ConnectLimit, cancellation);
  return display.usable() && !cancellation.is_cancelled();
}

boost::asio::awaitable<bool> x11_display_answers(runtime::CancellationToken cancellation) {
  std::stop_source stop;
  // Named: g++ 12 destroys a lambda passed straight to a coroutine twice. A child, so that an
  // abandoned wait cancels only this probe, never the caller's token.
  auto ask = [token = stop.get_token(), cancellation = cancellation.child()] {
    // Registered before the connection is tried and kept until it returns, so a stop request
    // reaches a setup that is still blocked. If the stop came earlier, the callback runs at once.
    const std::stop_callback stopped(token, [cancellation]() mutable { cancellation.cancel(); });
    return x11_display_reachable(cancellation);
  };
  co_return co_await runtime::spawn_blocking(std::move(ask), stop);
}

std::expected<ObservedWindow, ProviderError> x11_resolve_target(
    const TargetRequest& target, const runtime::CancellationToken& cancellation) {
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  Display display(Clock::now() + kX11WaitLimit, cancellation);
  // Asked again because a cancellation during the setup leaves an unusable display, which would
  // otherwise be reported as an unavailable service.
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  if (!display.usable())
    return std::unexpected(ProviderError::Unavailable{"X11 target-window service is unavailable"});
  return resolve(display, target);
}

// Looks at one window by its id and, unlike resolve, neither searches nor raises. The class, the
// title and visibility are checked afresh, so a window retitled since the lookup is refused.
std::expected<ObservedWindow, ProviderError> x11_confirm_target(
    std::uint32_t window, const TargetRequest& target,
    const runtime::CancellationToken& cancellation) {
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  Display display(Clock::now() + kX11WaitLimit, cancellation);
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  // screen() reads the connection's setup data, so it is asked only when the display is usable.
  auto* screen = display.usable() ? display.screen() : nullptr;
  if (screen == nullptr)
    return std::unexpected(ProviderError::Unavailable{"X11 target-window service is unavailable"});
  Session session(display);
  auto atoms = window_atoms(session);
  if (!atoms) return std::unexpected(atoms.error());
  // A window that is gone answers with an error, which reads as a failed query.
  auto seen = read_window(session, display, window, *atoms, target);
  if (!seen) return std::unexpected(seen.error());
  if (!seen->of_application || !seen->viewable || !seen->titled)
    return std::unexpected(unavailable_target());
  return observe(session, display, screen->root, {window, seen->pid});
}

std::expected<std::string, ProviderError> x11_capture_png(
    std::uint32_t window, const runtime::CancellationToken& cancellation) {
  const auto failed = [] {
    return std::unexpected(ProviderError(ProviderError::Execution{"target-window capture failed"}));
  };
  // Keeps a cancellation recognisable and folds timeouts and failures into the general capture
  // error.
  const auto waited = [&](WaitFailure failure) {
    if (failure == WaitFailure::Cancelled)
      return std::unexpected(ProviderError(ProviderError::Cancelled{}));
    return failed();
  };
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  Display display(Clock::now() + kX11WaitLimit, cancellation);
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  auto* screen = display.usable() ? display.screen() : nullptr;
  if (screen == nullptr)
    return std::unexpected(ProviderError::Execution{"screen capture process failed"});
  auto attributes = display.wait<xcb_get_window_attributes_reply_t>(
      xcb_get_window_attributes(display.get(), window).sequence);
  if (!attributes) return waited(attributes.error());
  auto geometry =
      display.wait<xcb_get_geometry_reply_t>(xcb_get_geometry(display.get(), window).sequence);
  if (!geometry) return waited(geometry.error());
  // The size is fixed here for the request and the buffers. If the window shrinks before the read,
  // the server refuses an area that reaches beyond it and the capture fails.
  const std::uint32_t width = (*geometry)->width;
  const std::uint32_t height = (*geometry)->height;
  const auto* visual = find_visual(screen, (*attributes)->visual);
  // Only a true-colour visual can be decoded with channel masks; others need a colour table.
  // Ruling out a zero height also protects the division for the row length, and the pixel cap
  // bounds the buffers before any image is requested.
  if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || width == 0 ||
      height == 0 || std::uint64_t{width} * height > kMaxCapturePixels)
    return failed();

  // The raise the lookup asked for is confirmed, not assumed: a window manager may take a
  // moment to carry it out, or refuse it. Until the window lies wholly visible the capture
  // waits; then nothing but its own pixels is read, with the server held still.
  const auto settle_by = std::min(display.deadline(), Clock::now() + kX11SettleLimit);
  // Starts as a failure and is replaced only by the look that finds the window visible, which is
  // also the only way to leave the loop with break.
  std::expected<Reply<xcb_get_image_reply_t>, WaitFailure> image =
      std::unexpected(WaitFailure::Failed);
  while (true) {
    std::expected<bool, WaitFailure> visible = false;
    {
      // One grab spans both the check and the read, so nothing can slide over the window in
      // between. It ends with this block and before the sleep, since the window manager needs the
      // server to carry out the raise.
      const ServerGrab grab(display);
      visible = wholly_visible(display, window, screen->root);
      if (visible && *visible)
        image = display.wait<xcb_get_image_reply_t>(
            xcb_get_image(display.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0u)
                .sequence);
    }
    if (!visible) return waited(visible.error());
    if (*visible) break;
    // Tested after the look, so the window is examined at least once however little time is left.
    if (Clock::now() >= settle_by)
      return std::unexpected(ProviderError::Execution{"target window is covered or off screen"});
    if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
    std::this_thread::sleep_for(kX11SettlePoll);
  }
  if (!image) return waited(image.error());

  const auto* setup = xcb_get_setup(display.get());
  std::uint8_t bits_per_pixel = 0;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
       xcb_format_next(&format)) {
    // Depth and storage size differ: a 24-bit depth is commonly stored in 32 bits per pixel, so
    // the size is taken from the server's own list for the image's depth.
    if (format.data->depth == (*image)->depth) bits_per_pixel = format.data->bits_per_pixel;
  }
  // The decoding below reads four bytes per pixel, so any other layout is refused, including a
  // depth that was not in the list.
  if (bits_per_pixel != 32) return failed();
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image->get()));
  // The row length is derived from the data because rows may carry padding. An image of 100 by 50
  // with 20,000 bytes has rows of 400, just enough for 100 pixels; a shorter row would let the
  // loop read past its end.
  const std::size_t stride = length / height;
  if (stride < std::size_t{width} * 4) return failed();
  const auto* data = xcb_get_image_data(image->get());
  // This is the server's byte order, which may differ from this host's when the display is remote.
  const bool big_endian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = data + y * stride + std::size_t{x} * 4;
      // Bytes 0x20, 0x40, 0x80, 0x00 from a little-endian server become 0x00804020. With the usual
      // masks that is red 128, green 64 and blue 32.
      const std::uint32_t pixel = big_endian
                                      ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 8 | p[3])
                                      : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                         std::uint32_t{p[1]} << 8 | p[0]);
      // The output has no padding: at width 100, the pixel at x 5 in row 2 starts at byte (200 +
      // 5) * 3 = 615.
      auto* out = rgb.data() + (std::size_t{y} * width + x) * 3;
      out[0] = channel(pixel, visual->red_mask);
      out[1] = channel(pixel, visual->green_mask);
      out[2] = channel(pixel, visual->blue_mask);
    }
  }
  std::string png;
  if (!encode_png(rgb, width, height, png)) return failed();
  return png;
}

}  // namespace tarno::chat_runner::providers
