#include "runtime/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <variant>

#include "files/unique_fd.hpp"

namespace tarno::runtime {
namespace asio = boost::asio;

namespace {

int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ExitStatus status_of(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// A posix_spawn object, initialised, destroyed when the scope ends.
template <class T, int (*Destroy)(T*)>
struct SpawnObject {
  T& object;
  ~SpawnObject() { Destroy(&object); }
};

}  // namespace

struct Pipe::Impl {
  asio::posix::stream_descriptor stream;
};

Pipe::Pipe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pipe::~Pipe() = default;
Pipe::Pipe(Pipe&&) noexcept = default;
Pipe& Pipe::operator=(Pipe&&) noexcept = default;

asio::awaitable<std::size_t> Pipe::read_some(std::span<char> into) {
  auto [ec, n] = co_await impl_->stream.async_read_some(asio::buffer(into.data(), into.size()),
                                                        asio::as_tuple(asio::use_awaitable));
  if (ec == asio::error::eof) co_return 0;
  if (ec) throw boost::system::system_error(ec);
  co_return n;
}

asio::awaitable<std::string> Pipe::read_to_end(std::size_t limit) {
  std::string out;
  std::vector<char> buffer(16384);
  while (true) {
    const auto n = co_await read_some(buffer);
    if (n == 0) co_return out;
    out.append(buffer.data(), std::min(n, limit - std::min(limit, out.size())));
  }
}

asio::awaitable<void> Pipe::write_all(std::string_view bytes) {
  co_await asio::async_write(impl_->stream, asio::buffer(bytes.data(), bytes.size()),
                             asio::use_awaitable);
}

void Pipe::close() {
  boost::system::error_code ignored;
  impl_->stream.close(ignored);
}

struct Child::Impl {
  pid_t pid = -1;
  bool reaped = false;
  std::optional<ExitStatus> status;
  asio::posix::stream_descriptor pidfd;
  std::optional<Pipe> in, out, err;
  explicit Impl(asio::any_io_executor ex) : pidfd(ex) {}
};

std::expected<Child, std::string> Child::spawn(asio::any_io_executor executor,
                                               const Command& command) {
  const std::string what = "cannot start " + command.program;
  // A bare or relative name would be found from the child's working folder, which an action
  // may have written to: callers resolve programs to absolute paths first.
  if (!command.program.starts_with('/'))
    return std::unexpected(what + ": the program path is not absolute");
  files::UniqueFd pipes[3][2];  // [stream][read end, write end]
  const bool piped[3] = {command.pipe_stdin, command.pipe_stdout, command.pipe_stderr};
  for (int s = 0; s < 3; ++s) {
    if (!piped[s]) continue;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(what, errno));
    pipes[s][0] = files::UniqueFd(fds[0]);
    pipes[s][1] = files::UniqueFd(fds[1]);
  }

  // Every step the child must take before its program starts is added, or nothing starts: a
  // child that skipped entering its folder would run in this process's own, one that skipped a
  // close would hold what it must not.
  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0)
    return std::unexpected(errno_text(what, error));
  const SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_destroy> destroy_actions{
      actions};
  int failed = 0;  // the first step that could not be added
  const auto add = [&failed](int error) {
    if (failed == 0) failed = error;
  };
  // First, while the folder's descriptor is still open: the child starts in the folder that was
  // opened (and checked), not in whatever its path names by now.
  if (command.working_directory_fd >= 0)
    add(posix_spawn_file_actions_addfchdir_np(&actions, command.working_directory_fd));
  else if (command.working_directory)
    add(posix_spawn_file_actions_addchdir_np(&actions, command.working_directory->c_str()));
  for (int s = 0; s < 3; ++s) {
    if (piped[s])
      add(posix_spawn_file_actions_adddup2(&actions, pipes[s][s == 0 ? 0 : 1].get(), s));
    else
      add(posix_spawn_file_actions_addopen(&actions, s, "/dev/null", s == 0 ? O_RDONLY : O_WRONLY,
                                           0));
  }
  // Nothing else the process holds reaches the child: not the service link's socket, not a
  // file some other thread opened without close-on-exec.
  if (command.program_descriptor > 2) {
    for (int fd = 3; fd < command.program_descriptor; ++fd)
      add(posix_spawn_file_actions_addclose(&actions, fd));  // one not open is skipped
    add(posix_spawn_file_actions_addclosefrom_np(&actions, command.program_descriptor + 1));
  } else {
    add(posix_spawn_file_actions_addclosefrom_np(&actions, 3));
  }
  if (failed != 0) return std::unexpected(errno_text(what, failed));

  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes); error != 0)
    return std::unexpected(errno_text(what, error));
  const SpawnObject<posix_spawnattr_t, posix_spawnattr_destroy> destroy_attributes{attributes};
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  add(posix_spawnattr_setsigmask(&attributes, &none));
  add(posix_spawnattr_setsigdefault(&attributes, &all));
  add(posix_spawnattr_setpgroup(&attributes, 0));  // a new group led by the child
  add(posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (failed != 0) return std::unexpected(errno_text(what, failed));

  std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
  for (const auto& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : command.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  if (spawned != 0) return std::unexpected(errno_text(what, spawned));

  auto impl = std::make_unique<Impl>(executor);
  impl->pid = pid;
  const int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(errno_text(what, error));
  }
  impl->pidfd.assign(pidfd);
  auto parent_end = [&](int s) {
    files::UniqueFd& end = pipes[s][s == 0 ? 1 : 0];
    ::fcntl(end.get(), F_SETFL, ::fcntl(end.get(), F_GETFL) | O_NONBLOCK);
    auto pipe_impl =
        std::make_unique<Pipe::Impl>(Pipe::Impl{asio::posix::stream_descriptor(executor)});
    pipe_impl->stream.assign(end.release());
    return Pipe(std::move(pipe_impl));
  };
  if (piped[0]) impl->in.emplace(parent_end(0));
  if (piped[1]) impl->out.emplace(parent_end(1));
  if (piped[2]) impl->err.emplace(parent_end(2));
  return Child(std::move(impl));
}

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Child dropped(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Child::~Child() {
  if (!impl_ || impl_->reaped) return;
  kill();
  // Reap off the caller's thread: the group is dead or dying.
  std::thread([pid = impl_->pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

pid_t Child::id() const {
  return impl_->pid;
}

Pipe* Child::stdin_pipe() {
  return impl_->in ? &*impl_->in : nullptr;
}
Pipe* Child::stdout_pipe() {
  return impl_->out ? &*impl_->out : nullptr;
}
Pipe* Child::stderr_pipe() {
  return impl_->err ? &*impl_->err : nullptr;
}

void Child::kill() {
  if (impl_->reaped) return;  // the group id may belong to someone else by now
  ::kill(-impl_->pid, SIGKILL);
}

bool process_ended(int pidfd) {
  pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
  int ready = 0;
  while ((ready = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;  // an error too: waiting on would never end
}

asio::awaitable<ExitStatus> Child::wait() {
  if (impl_->status) co_return *impl_->status;
  // Not ended yet after a wake: the blocking reap below would hold this thread until it does.
  do {
    co_await impl_->pidfd.async_wait(asio::posix::stream_descriptor::wait_read,
                                     asio::use_awaitable);
  } while (!process_ended(impl_->pidfd.native_handle()));
  int raw = 0;
  while (::waitpid(impl_->pid, &raw, 0) < 0 && errno == EINTR) {
  }
  impl_->reaped = true;
  impl_->status = status_of(raw);
  boost::system::error_code ignored;
  impl_->pidfd.close(ignored);
  co_return *impl_->status;
}

asio::awaitable<ExitStatus> Child::wait(const CancellationToken& token) {
  using namespace asio::experimental::awaitable_operators;
  auto first = co_await (wait() || token.cancelled());
  if (const auto* status = std::get_if<ExitStatus>(&first)) co_return *status;
  kill();
  co_return co_await wait();
}

}  // namespace tarno::runtime
