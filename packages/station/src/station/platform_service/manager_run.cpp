/*
 * Runs the service manager as a child process and returns its standard output with a wait status,
 * within a time and size limit. run_manager blocks its caller while a private io_context drives
 * supervise, which races the deadline against finish. finish waits for the exit and drains both
 * pipes at once. On a timeout or exception the process group is killed and the child awaited
 * before the error is returned. verify_manager_program is a separate check that run_manager does
 * not repeat.
 */
#include "station/platform_service/manager_run.hpp"

#include <sys/stat.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <optional>
#include <variant>

#include "runtime/process.hpp"
#include "runtime/time.hpp"

namespace tarno::station::platform_service {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunk = 4096;

// The flag tells output that was cut from output that exactly fills the limit.
struct Bounded {
  std::string kept;
  bool discarded = false;
};

// Reads to the end whatever comes, keeping the first `limit` bytes, so the manager never blocks
// on a full pipe.
asio::awaitable<Bounded> read_bounded(runtime::Pipe& pipe, std::size_t limit) {
  Bounded read;
  std::array<char, kReadChunk> buffer;
  for (;;) {
    const std::size_t got = co_await pipe.read_some(buffer);
    if (got == 0) break;
    // kept never grows past limit, so this cannot wrap around. With a limit of 10, 8 bytes kept
    // and 5 read, room is 2: two bytes are added and discarded is set.
    const std::size_t room = limit - read.kept.size();
    read.kept.append(buffer.data(), std::min(got, room));
    if (got > room) read.discarded = true;
  }
  co_return read;
}

struct Finished {
  runtime::ExitStatus status;
  Bounded out;
  Bounded err;
};

// Exit and pipes are awaited together, because a child blocked on a full pipe would never exit. A
// pipe ends only once all its writers have closed it, so a descendant holding it open can delay
// this until the deadline.
asio::awaitable<Finished> finish(runtime::Child& child, std::size_t limit) {
  using namespace asio::experimental::awaitable_operators;
  auto [status, out, err] = co_await (child.wait() && read_bounded(*child.stdout_pipe(), limit) &&
                                      read_bounded(*child.stderr_pipe(), limit));
  co_return Finished{status, std::move(out), std::move(err)};
}

// Rebuilds the usual wait status layout: exit code 3 becomes 768, death by signal 9 becomes 9, and
// -1 means neither is known. Success is thus 0.
std::int32_t raw_wait_status(const runtime::ExitStatus& status) {
  if (status.code) return (*status.code & 0xff) << 8;
  return status.signal ? (*status.signal & 0x7f) : -1;
}

asio::awaitable<std::expected<ManagerOutput, PlatformServiceError>> supervise(
    runtime::Child& child, std::chrono::steady_clock::duration deadline, std::size_t limit) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<Finished> finished;
  // co_await is not allowed inside a catch handler, so the handler only sets this flag and the
  // cleanup follows below.
  bool failed = false;
  try {
    // The side that finishes first cancels the other. If the sleep wins, the variant holds no
    // Finished and the run counts as timed out.
    auto raced = co_await (runtime::sleep_for(deadline) || finish(child, limit));
    if (auto* done = std::get_if<Finished>(&raced)) finished = std::move(*done);
  } catch (...) {
    failed = true;
  }
  if (!finished) {
    // The group outlives its leader while anything it started still runs.
    ::kill(-child.id(), SIGKILL);
    child.kill();
    try {
      // Reaps the killed child. A failure here is ignored because the error to return is already
      // decided.
      co_await child.wait();
    } catch (...) {
    }
    co_return std::unexpected(failed ? PlatformServiceError::ManagerFailed
                                     : PlatformServiceError::ManagerTimeout);
  }
  // Cut output is refused whatever the exit status, so no caller interprets half an answer.
  // Standard error counts towards this check but is not returned.
  if (finished->out.discarded || finished->err.discarded)
    co_return std::unexpected(PlatformServiceError::ManagerOutputTooLarge);
  co_return ManagerOutput{std::move(finished->out.kept), raw_wait_status(finished->status)};
}

// Names of a path: repeated separators and "." are not names.
std::vector<std::string> names_of(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    auto name = part.string();
    if (name.empty() || name == ".") continue;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::expected<void, PlatformServiceError> verify_manager_program(const fs::path& path) {
  const auto unavailable = std::unexpected(PlatformServiceError::ManagerUnavailable);
  std::error_code error;
  const auto canonical = fs::canonical(path, error);
  // Differing names mean that the path passes through a symbolic link or "..".
  if (error || !path.is_absolute() || names_of(canonical) != names_of(path)) return unavailable;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return unavailable;
  // Requires a regular file with a single name, owned by root, not writable by group or others and
  // with at least one execute bit: mode 0755 passes, 0775 and 0644 do not.
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != 0 ||
      (info.st_mode & 022) != 0 || (info.st_mode & 0111) == 0)
    return unavailable;
  return {};
}

std::expected<ManagerOutput, PlatformServiceError> run_manager(
    const ManagerProgram& program, std::span<const std::string> arguments,
    std::chrono::steady_clock::duration deadline, std::size_t limit) {
  // Declared before the child, so it outlives the child that uses its executor.
  asio::io_context io;
  runtime::Command command{
      .program = program.path.string(),
      .arguments = {arguments.begin(), arguments.end()},
      .environment = program.environment,
      .pipe_stdout = true,
      .pipe_stderr = true,
  };
  auto spawned = runtime::Child::spawn(io.get_executor(), command);
  if (!spawned) return std::unexpected(PlatformServiceError::ManagerUnavailable);
  runtime::Child child = std::move(*spawned);
  // Dropping the child kills its group and reaps it.
  if (!child.stdout_pipe() || !child.stderr_pipe())
    return std::unexpected(PlatformServiceError::ManagerUnavailable);

  // Stays empty if the completion handler never runs, which is reported below as ManagerFailed.
  std::optional<std::expected<ManagerOutput, PlatformServiceError>> result;
  // The coroutine and the handler refer to locals of this function, which is sound because
  // io.run() returns only when no work is left.
  asio::co_spawn(io, supervise(child, deadline, limit),
                 [&](std::exception_ptr error, std::expected<ManagerOutput, PlatformServiceError> run) {
                   if (error) {
                     result = std::unexpected(PlatformServiceError::ManagerFailed);
                   } else {
                     result = std::move(run);
                   }
                 });
  io.run();
  if (!result) return std::unexpected(PlatformServiceError::ManagerFailed);
  return std::move(*result);
}

// For commands where only success counts: the output is dropped, and exit code 1, a wait status of
// 256, becomes ManagerFailed.
std::expected<void, PlatformServiceError> run_checked(const ManagerProgram& program,
                                                      std::span<const std::string> arguments) {
  auto run = run_manager(program, arguments);
  if (!run) return std::unexpected(run.error());
  if (run->wait_status != 0) return std::unexpected(PlatformServiceError::ManagerFailed);
  return {};
}

}  // namespace tarno::station::platform_service
