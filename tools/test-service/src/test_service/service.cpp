#include "test_service/service.hpp"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/sockets_upgrade.hpp"
#include "test_service/state_file.hpp"
#include "test_service/station_passages.hpp"
#include "test_service/station_sessions.hpp"

namespace tarno::test_service {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const std::string* Request::header(std::string_view name) const {
  const auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

namespace {

// A failed accept (out of descriptors, say) is tried again after a pause, growing from the first
// to the most, rather than at once, which would spin.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(10);
constexpr auto kMostAcceptPause = std::chrono::milliseconds(500);
// Descriptors the connections leave free: the service's own (8 in the program) and what it opens
// as it goes (its state file, a sanitizer's checks, which end the program when they find none)
// are met while peers hold every connection they may.
constexpr rlim_t kSpareDescriptors = 16;
// How long a connection has to end once the service stops.
constexpr auto kStopGrace = std::chrono::seconds(1);

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

struct Service::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;
  std::size_t connections = 0;              // open; the service's thread only
  asio::steady_timer connection_ended{io};  // a wait for room to accept another

  std::filesystem::path state_file;  // empty: memory only
  bool record_requests = false;
  std::chrono::milliseconds request_deadline{};
  // The Gate assigned after the start, and when it shows.
  std::vector<Gate> late_gates;
  std::chrono::steady_clock::time_point late_gates_at;

  mutable std::mutex mutex;  // guards everything below
  std::vector<Request> requests;
  std::map<std::string, std::deque<Answer>> scripts;
  State state;
  std::uint64_t visits = 0;
  Sockets sockets{
      ChatHooks{.admit = [this](std::string_view token,
                                std::string_view id) { return admit_chat(token, id); },
                .change =
                    [this](std::string_view id, const std::function<void(Conversation&)>& change) {
                      return change_conversation(id, change);
                    }}};
  std::unique_ptr<StationSessions> stations;  // made once the port is known
  // The Stations whose tunnel is up, as the tunnels last said.
  std::set<std::string> tunnels_up;
  std::uint64_t tunnels_revision = 0;

  // A chat socket's runner is online while a Station of its member has its tunnel up.
  bool runner_online(std::string_view token) {
    std::lock_guard lock(mutex);
    const Member* member = member_by_token(state, token);
    if (member == nullptr) return false;
    return std::ranges::any_of(state.stations.stations, [&](const api::StationView& s) {
      return s.owner_user_id == member->user_id && tunnels_up.contains(s.id);
    });
  }

  // A chat socket opens on a conversation of the session's member only, as the conversation
  // calls answer: another member's is as unknown as a missing one.
  unsigned admit_chat(std::string_view token, std::string_view id) {
    std::lock_guard lock(mutex);
    const Member* member = member_by_token(state, token);
    if (member == nullptr) return 401;
    const bool own = std::ranges::any_of(state.conversations, [&](const Conversation& c) {
      return c.view.id == id && c.owner == member->user_id;
    });
    return own ? 0 : 404;
  }

  // A change a chat socket makes to its conversation, kept like any answered call.
  bool change_conversation(std::string_view id, const std::function<void(Conversation&)>& change) {
    std::lock_guard lock(mutex);
    const auto held = [&](const Conversation& c) { return c.view.id == id; };
    if (std::ranges::none_of(state.conversations, held)) return false;
    return keep([&](State& next) {
      const auto it = std::ranges::find_if(next.conversations, held);
      change(*it);
      it->view.updated_at = now_text();
      // Last in the list's order of equals: of the conversations changed within the same
      // second, the list shows this one first.
      std::rotate(it, it + 1, next.conversations.end());
    });
  }

  // The decision on a tunnel's hello, kept like any answered call.
  std::expected<StationAdmission, StationRefusal> admit(const nlohmann::json& hello) {
    std::lock_guard lock(mutex);
    State next = state;
    auto admitted = test_service::admit_station(next.stations, hello);
    if (!admitted) return admitted;
    if (!state_file.empty()) {
      if (auto saved = save_state(state_file, next); !saved)
        return std::unexpected(
            StationRefusal{"service_unavailable", "The service could not save."});
    }
    state = std::move(next);
    return admitted;
  }

  // Applies `change` to a copy of the state and keeps it once it is saved. Called with the
  // mutex held; false when the copy could not be saved (the state stays as it was).
  template <class F>
  bool keep(F&& change) {
    State next = state;
    change(next);
    if (!state_file.empty() && !save_state(state_file, next)) return false;
    state = std::move(next);
    return true;
  }

  // The service's own answer. Called with the mutex held. A call that changes the state works
  // on a copy, which replaces the state only once it is on disk: a call answered as done is
  // never lost, and one that failed to save leaves no trace.
  Answer own_answer(const std::string& path, std::string_view body) {
    // Once due, the late Gate is assigned like any other: stored, listed and decided.
    if (!late_gates.empty() && std::chrono::steady_clock::now() >= late_gates_at &&
        keep([&](State& next) {
          for (const auto& g : late_gates) next.gates.push_back(g);
        }))
      late_gates.clear();
    // A Gate whose expiry passed is expired for this call and every later one, as the hosted
    // service has it: no longer waiting for anyone, no longer decided. Kept on its own, so the
    // call's own copy is still kept only when the call changed it.
    if (State expiring = state; expire_overdue_gates(expiring, now_ms()) &&
                                (state_file.empty() || save_state(state_file, expiring)))
      state = std::move(expiring);
    State next = state;
    CallContext call{next, body, port};
    Answer answer = answer_call(call, path);
    if (!call.changed) return answer;
    if (!state_file.empty()) {
      if (auto saved = save_state(state_file, next); !saved)
        return error_answer(500, "the local service could not save its state: " + saved.error());
    }
    state = std::move(next);
    // What the call asked of a Station starts only now that its answer is kept, and the open
    // chats of a conversation hear of it only now.
    for (auto& work : call.station_work) stations->start(std::move(work));
    for (auto& [conversation, frame] : call.chat_frames)
      sockets.send_to_conversation(conversation, std::move(frame));
    return answer;
  }

  // Records the request when asked to, and picks its answer.
  Answer answer_for(const http::request<http::string_body>& request, std::string& cookie) {
    const std::string target(request.target());
    const auto path = target.substr(0, target.find('?'));
    const auto [first, last] = request.equal_range(http::field::cookie);
    const bool visited = std::any_of(first, last, [](const auto& field) {
      return field.value().find("tarno_visit=") != std::string_view::npos;
    });

    std::lock_guard lock(mutex);
    if (!visited) cookie = "tarno_visit=v" + std::to_string(++visits) + "; Path=/; HttpOnly";
    if (record_requests) requests.push_back(record(request));
    if (auto it = scripts.find(path); it != scripts.end() && !it->second.empty()) {
      Answer scripted = std::move(it->second.front());
      it->second.pop_front();
      if (!scripted.own) return scripted;
    }
    if (request.method() == http::verb::get && path == kDesktopAuthPath)
      return desktop_auth_page(target, "");
    if (request.method() != http::verb::post) return error_answer(405, "only POST is served");
    return own_answer(path, request.body());
  }

  static Request record(const http::request<http::string_body>& request) {
    Request recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    for (const auto& field : request) {
      auto& value = recorded.headers[lower(field.name_string())];
      if (!value.empty()) value += ", ";
      value += std::string(field.value());
    }
    recorded.body = request.body();
    return recorded;
  }

  // An upgrade request to a path with a scripted answer gets that answer instead.
  bool scripted(const http::request<http::string_body>& request) {
    const std::string target(request.target());
    std::lock_guard lock(mutex);
    const auto it = scripts.find(target.substr(0, target.find('?')));
    return it != scripts.end() && !it->second.empty();
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      beast::tcp_stream stream(std::move(socket));
      beast::flat_buffer buffer;
      while (true) {
        http::request<http::string_body> request;
        // A request not whole by the deadline (half sent, or none on an idle connection) ends
        // its connection, so that no client holds one for as long as it likes.
        stream.expires_after(request_deadline);
        auto [read_error, read] =
            co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
        if (read_error) co_return;
        if (beast::websocket::is_upgrade(request) && !scripted(request)) {
          if (record_requests) {
            std::lock_guard lock(mutex);
            requests.push_back(record(request));
          }
          stream.expires_never();
          co_await serve_upgrade(sockets, stream.release_socket(), std::move(request));
          co_return;
        }
        std::string cookie;
        const Answer answer = answer_for(request, cookie);
        // So is an answer the client does not take.
        stream.expires_after(request_deadline);
        if (answer.stall) {
          stream.expires_never();
          asio::steady_timer hold(stream.get_executor(), std::chrono::hours(24));
          co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
          co_return;
        }
        if (answer.cut) {
          const auto half = answer.body.substr(0, answer.body.size() / 2);
          const auto head = "HTTP/1.1 " + std::to_string(answer.status) +
                            " OK\r\nContent-Type: " + answer.content_type +
                            "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                            "\r\n\r\n" + half;
          co_await asio::async_write(stream, asio::buffer(head),
                                     asio::as_tuple(asio::use_awaitable));
          co_return;  // closing the socket breaks the body off
        }
        if (answer.drip) {
          const auto head = "HTTP/1.1 " + std::to_string(answer.status) +
                            " OK\r\nContent-Type: " + answer.content_type +
                            "\r\nConnection: close\r\n\r\n";
          auto [head_error, head_written] = co_await asio::async_write(
              stream, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
          if (head_error) co_return;
          asio::steady_timer pause(stream.get_executor());
          for (const char byte : answer.body) {
            if (answer.drip->count() > 0) {
              pause.expires_after(*answer.drip);
              co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            stream.expires_after(request_deadline);
            auto [error, written] = co_await asio::async_write(stream, asio::buffer(&byte, 1),
                                                               asio::as_tuple(asio::use_awaitable));
            if (error) co_return;  // the client gave up
          }
          co_return;  // closing the socket ends the body
        }
        http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                                   request.version()};
        if (!answer.content_type.empty() && !answer.body.empty())
          response.set(http::field::content_type, answer.content_type);
        if (!cookie.empty()) response.set(http::field::set_cookie, cookie);
        if (!answer.location.empty()) response.set(http::field::location, answer.location);
        response.keep_alive(request.keep_alive());
        response.body() = answer.body;
        response.prepare_payload();
        auto [write_error, written] =
            co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
        if (write_error || !response.keep_alive()) co_return;
      }
    } catch (const std::exception&) {
      // One broken connection must not stop the service.
    }
  }

  // How many connections may be open at once: all the descriptors but the spare ones, and one
  // under a limit that leaves none.
  static std::size_t most_connections() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
      return std::numeric_limits<std::size_t>::max();
    return limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 1;
  }

  asio::awaitable<void> accept() {
    asio::steady_timer backoff(io);
    auto pause = kFirstAcceptPause;
    while (true) {
      // Past the most, peers wait in the listen queue until a connection ends.
      while (connections >= most_connections()) {
        connection_ended.expires_at(asio::steady_timer::time_point::max());
        co_await connection_ended.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (!error) {
        pause = kFirstAcceptPause;
        ++connections;
        asio::co_spawn(io, serve(std::move(socket)), [this](std::exception_ptr) {
          --connections;
          connection_ended.cancel();
        });
        continue;
      }
      if (error == asio::error::operation_aborted) co_return;
      backoff.expires_after(pause);
      co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
      pause = std::min(pause * 2, kMostAcceptPause);
    }
  }
};

namespace {

// The Station sessions and the thread that serves every connection.
void start_threads(Service::Impl& impl) {
  Service::Impl* raw = &impl;
  raw->stations = std::make_unique<StationSessions>(StationSessions::Hooks{
      .admit = [raw](const nlohmann::json& hello) { return raw->admit(hello); },
      .state =
          [raw] {
            std::lock_guard lock(raw->mutex);
            return raw->state;
          },
      .change =
          [raw](const std::function<void(State&)>& change) {
            std::lock_guard lock(raw->mutex);
            return raw->keep(change);
          },
      .tunnels_changed =
          [raw](std::uint64_t revision, std::set<std::string> up) {
            {
              std::lock_guard lock(raw->mutex);
              if (revision < raw->tunnels_revision) return;
              raw->tunnels_revision = revision;
              raw->tunnels_up = std::move(up);
            }
            raw->sockets.runner_status_changed();
          },
      .port = raw->port});
  raw->sockets.set_runner_online(
      [raw](std::string_view token) { return raw->runner_online(token); });
  asio::co_spawn(raw->io, raw->accept(), asio::detached);
  raw->thread = std::thread([raw] {
    // Named, so that a test can tell the service's side of a connection from the client's.
    pthread_setname_np(pthread_self(), "test-service");
    try {
      raw->io.run();
    } catch (const std::exception&) {
      // Stops serving; the owner sees failed calls.
    }
  });
}

}  // namespace

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
  impl_->sockets.take_tunnels(nullptr);
  impl_->sockets.set_runner_online(nullptr);
  asio::post(impl_->io, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // The sessions stop waiting, then every connection is told (a handshake waiting for its
  // Station's next frame ends at once), and the threads are joined.
  if (impl_->stations) impl_->stations->stop();
  impl_->sockets.stop(kStopGrace);
  impl_->stations.reset();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<Service>, std::string> Service::start(std::uint16_t port) {
  return start(Options{.port = port, .state_file = {}});
}

std::expected<std::unique_ptr<Service>, std::string> Service::start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->state_file = std::move(options.state_file);
  impl->record_requests = options.record_requests;
  impl->request_deadline = options.request_deadline;
  if (!impl->state_file.empty()) {
    remove_leftover_temporaries(impl->state_file);
    auto stored = load_state(impl->state_file);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
      impl->state = std::move(**stored);
      // A file from an older seed gains the newer demo data, and keeps it.
      if (upgrade_state(impl->state))
        if (auto saved = save_state(impl->state_file, impl->state); !saved)
          return std::unexpected(saved.error());
    } else {
      impl->state = demo_state(random_password());
      if (auto saved = save_state(impl->state_file, impl->state); !saved)
        return std::unexpected(saved.error());
    }
  } else {
    impl->state = demo_state(random_password());
  }
  if (options.late_gate_after) {
    if (const Member* demo = member_by_email(impl->state, kDemoEmail)) {
      impl->late_gates.push_back(late_demo_gate(*demo));
      impl->late_gates_at = std::chrono::steady_clock::now() + *options.late_gate_after;
    }
  }
  const std::uint16_t port = options.port;
  try {
    const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(where.protocol());
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl->acceptor.bind(where);
    impl->acceptor.listen();
    impl->port = impl->acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the test service cannot listen on 127.0.0.1:") +
                           std::to_string(port) + ": " + e.what());
  }
  Impl* raw = impl.get();
  forget_station_passages(raw->port);
  try {
    start_threads(*raw);
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("the test service cannot start a thread: ") + e.what());
  }
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

std::uint16_t Service::port() const {
  return impl_->port;
}

std::string Service::origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string Service::demo_email() {
  return kDemoEmail;
}

std::string Service::demo_password() const {
  std::lock_guard lock(impl_->mutex);
  const auto* demo = member_by_email(impl_->state, kDemoEmail);
  return demo ? demo->password : std::string();
}

void Service::script(std::string path, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[std::move(path)].push_back(std::move(answer));
}

std::expected<StationAdmission, StationRefusal> Service::admit_station(
    const nlohmann::json& hello) {
  return impl_->admit(hello);
}

void Service::serve_stations(bool on) {
  if (!on) return impl_->sockets.take_tunnels(nullptr);
  impl_->sockets.take_tunnels([stations = impl_->stations.get()](std::shared_ptr<SocketPeer> peer) {
    stations->take(std::move(peer));
  });
}

std::expected<StationReadOutcome, std::string> Service::read_on_station(const StationRead& read) {
  return impl_->stations->read(read);
}

Sockets& Service::sockets() {
  return impl_->sockets;
}

State Service::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state;
}

std::vector<Request> Service::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace tarno::test_service
