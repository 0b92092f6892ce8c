/*
 * Runs a child process under a time limit and a cancellation token and returns its exit code and
 * capped output. run_bounded_process_inner resolves the program, spawns it and races the token,
 * the deadline and collect, which feeds stdin and drains both output pipes at once. A GroupKill
 * guard covers every exit until the run is known to have finished. configure_scrubbed_environment
 * is a separate step for the caller: it clears the command's environment, so it must come before
 * any entries the caller adds and before the run, which looks for the program in that
 * environment's PATH.
 */
#include "chat_runner/tools/bounded_process.hpp"

#include <unistd.h>

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <variant>

#include "chat_runner/tools/lossy_text.hpp"
#include "json/value_tree.hpp"
#include "runtime/time.hpp"

namespace tarno::chat_runner::tools {
namespace asio = boost::asio;

namespace {

// The only variables copied from the Station's own environment; the others stay out of the
// command.
constexpr std::array<const char*, 5> kPassedThrough = {"PATH", "HOME", "LANG", "TMPDIR", "TERM"};

// A failure of one step of the run, carried out of the racing tasks.
struct StepFailure {
  std::string text;
};

// Writing into the pipe of a child that stopped reading must fail the write, not end the Station.
void ignore_broken_pipes() {
  // The signal disposition belongs to the whole process, so it is set once and stays set after the
  // run.
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// At most the cap is kept; the rest is read and dropped so that the child never blocks on a
// full pipe. A read error ends the stream with what was collected.
asio::awaitable<std::string> read_capped(runtime::Pipe& pipe) {
  std::string collected;
  std::array<char, kProcessReadChunkBytes> buffer;
  try {
    while (true) {
      const std::size_t n = co_await pipe.read_some(buffer);
      if (n == 0) break;
      // Room shrinks to zero and never below: with 10 bytes left and a chunk of 4,000, 10 are kept
      // and 3,990 dropped, and later chunks add nothing.
      const std::size_t room =
          kProcessOutputCapBytes - std::min(kProcessOutputCapBytes, collected.size());
      collected.append(buffer.data(), std::min(n, room));
    }
  } catch (const boost::system::system_error& error) {
    // An abort means the race was lost, so it must go on up; swallowing it would make a cut-off
    // stream look complete.
    if (error.code() == asio::error::operation_aborted) throw;
  }
  co_return collected;
}

asio::awaitable<runtime::ExitStatus> feed_and_wait(runtime::Child& child,
                                                   const std::optional<std::string>& input) {
  if (input) {
    runtime::Pipe* in = child.stdin_pipe();
    try {
      co_await in->write_all(*input);
    } catch (const boost::system::system_error& error) {
      if (error.code() == asio::error::operation_aborted) throw;
      throw StepFailure{"tool stdin delivery failed"};
    }
    // Closing gives the child its end of input. A child that reads until then would otherwise
    // never exit, and the wait below would last until the deadline.
    in->close();
  }
  try {
    co_return co_await child.wait();
  } catch (const boost::system::system_error& error) {
    if (error.code() == asio::error::operation_aborted) throw;
    throw StepFailure{error.code().message()};
  }
}

struct Collected {
  runtime::ExitStatus status;
  std::string out;
  std::string err;
};

// The three tasks must run side by side: a child blocked on a full output pipe may stop reading
// its input, and waiting for one before draining the other would hang both. All three must end, so
// a descendant that keeps an output pipe open holds the run up even after the child has exited.
asio::awaitable<Collected> collect(runtime::Child& child, const std::optional<std::string>& input) {
  using namespace asio::experimental::awaitable_operators;
  auto [status, out, err] =
      co_await (feed_and_wait(child, input) && read_capped(*child.stdout_pipe()) &&
                read_capped(*child.stderr_pipe()));
  co_return Collected{status, std::move(out), std::move(err)};
}

// Kills the child's group at most once; on any way out while still armed.
class GroupKill {
 public:
  explicit GroupKill(pid_t pid) : pid_(pid) {}
  GroupKill(const GroupKill&) = delete;
  GroupKill& operator=(const GroupKill&) = delete;
  ~GroupKill() { fire(); }
  void fire() {
    // A negative pid signals the whole process group, which requires the child to lead a group
    // with its own pid as the number. The check matters because 0 would signal the Station's own
    // group.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
    pid_ = -1;
  }
  // For a child that has ended and been waited for: its number may be reused, so it must not be
  // signalled later.
  void disarm() { pid_ = -1; }

 private:
  pid_t pid_;
};

}  // namespace

// A child may print arbitrary bytes, while JSON strings must be UTF-8, hence the lossy conversion
// of both streams.
json::Value ProcessOutput::into_json() const {
  nlohmann::json tree = nlohmann::json::object();
  tree["exit_code"] = exit_code;
  tree["stderr"] = lossy_utf8(stderr_bytes);
  tree["stdout"] = lossy_utf8(stdout_bytes);
  tree["timed_out"] = timed_out;
  return json::Value(std::move(tree));
}

namespace {

// The absolute folders of a search path: an empty or relative entry names the child's working
// folder (a Chamber an action may have written to) or one below it.
std::string absolute_entries(std::string_view search) {
  // For example, "/usr/bin::bin:/bin" becomes "/usr/bin:/bin"; a path without any absolute entry
  // gives an empty string.
  std::string out;
  while (true) {
    const auto colon = search.find(':');
    const auto folder = search.substr(0, colon);
    if (folder.starts_with('/')) {
      if (!out.empty()) out += ':';
      out += folder;
    }
    if (colon == std::string_view::npos) return out;
    search.remove_prefix(colon + 1);
  }
}

}  // namespace

void configure_scrubbed_environment(runtime::Command& command) {
  command.environment.clear();
  for (const char* name : kPassedThrough) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    if (std::string_view(name) == "PATH") {
      const auto path = absolute_entries(value);
      // With no absolute folder left, PATH is omitted altogether, and resolve_program then fails
      // for a bare program name.
      if (!path.empty()) command.environment.push_back("PATH=" + path);
      continue;
    }
    command.environment.push_back(std::string(name) + "=" + value);
  }
}

// Replaces a bare program name with a full path; a name that contains a slash is left as it is.
// The search uses the command's own PATH, not the Station's, and the last PATH entry counts if
// there are several.
std::expected<void, std::string> resolve_program(runtime::Command& command) {
  if (command.program.find('/') != std::string::npos) return {};
  std::string_view search;
  for (const auto& entry : command.environment) {
    if (entry.starts_with("PATH=")) search = std::string_view(entry).substr(5);
  }
  while (!command.program.empty() && !search.empty()) {
    const auto colon = search.find(':');
    std::string_view folder = search.substr(0, colon);
    // The search moves on before the folder is tested, so skipping one cannot loop forever.
    search = colon == std::string_view::npos ? std::string_view{} : search.substr(colon + 1);
    // An empty or relative entry names the working folder or one below it: never searched.
    if (!folder.starts_with('/')) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / command.program;
    std::error_code ignored;
    // Folders can pass the execute check too, so the candidate must also be a regular file. With
    // PATH "/a:/b", a folder named /a/tool is passed over and /b/tool is taken.
    if (::access(candidate.c_str(), X_OK) == 0 &&
        std::filesystem::is_regular_file(candidate, ignored)) {
      command.program = candidate.string();
      return {};
    }
  }
  return std::unexpected("cannot start " + command.program + ": " + std::strerror(ENOENT));
}

asio::awaitable<std::expected<ProcessOutput, std::string>> run_bounded_process_inner(
    runtime::Command command, std::optional<std::string> input,
    std::chrono::steady_clock::duration limit, runtime::CancellationToken cancellation) {
  using namespace asio::experimental::awaitable_operators;
  if (input) ignore_broken_pipes();
  command.pipe_stdin = input.has_value();
  command.pipe_stdout = true;
  command.pipe_stderr = true;
  if (auto found = resolve_program(command); !found) co_return std::unexpected(found.error());

  const auto executor = co_await asio::this_coro::executor;
  auto spawned = runtime::Child::spawn(executor, command);
  if (!spawned) co_return std::unexpected(std::move(spawned.error()));
  runtime::Child child = std::move(*spawned);
  // Armed right after the spawn, so the early returns for a missing pipe below also kill the
  // child.
  GroupKill group(child.id());

  if (!child.stdout_pipe()) co_return std::unexpected(std::string("no stdout pipe"));
  if (!child.stderr_pipe()) co_return std::unexpected(std::string("no stderr pipe"));
  if (input && !child.stdin_pipe()) co_return std::unexpected(std::string("no stdin pipe"));

  // A fixed point in time, counted from after the spawn, serves both the timer and the later
  // check.
  const auto deadline = runtime::Clock::now() + limit;
  std::optional<Collected> collected;
  std::optional<std::string> failure;
  try {
    auto raced = co_await (cancellation.cancelled() || runtime::sleep_until(deadline) ||
                           collect(child, input));
    if (auto* done = std::get_if<Collected>(&raced)) collected = std::move(*done);
  } catch (const StepFailure& step) {
    failure = step.text;
  }

  // Cancellation first, then the deadline, then whatever the run reached.
  const bool cancelled = cancellation.is_cancelled();
  const bool expired = !cancelled && runtime::Clock::now() >= deadline;
  const bool stdin_failed = failure && *failure == "tool stdin delivery failed";
  if (cancelled || expired || (failure && !stdin_failed)) {
    // The kill must precede the wait, which would otherwise last as long as the child chose to
    // run. The wait then reaps the child before the caller gets its answer.
    group.fire();
    child.kill();
    co_await child.wait();
  }
  if (cancelled) co_return std::unexpected(std::string(kToolExecutionCancelled));
  if (expired) co_return ProcessOutput{.timed_out = true};
  if (failure) co_return std::unexpected(std::move(*failure));  // the guard kills the group
  // From here on the run must have been collected, since a race won by the token or the timer has
  // already returned above; the dereferences below rely on that. Descendants still running are
  // left alone.
  group.disarm();

  ProcessOutput output;
  output.stdout_bytes = std::move(collected->out);
  output.stdout_bytes.resize(std::min(output.stdout_bytes.size(), kProcessOutputCapBytes));
  output.stderr_bytes = std::move(collected->err);
  // Both streams share one cap, with stdout served first: if it fills the cap, stderr comes back
  // empty. Trimming stdout beforehand keeps the subtraction from wrapping around.
  output.stderr_bytes.resize(
      std::min(output.stderr_bytes.size(), kProcessOutputCapBytes - output.stdout_bytes.size()));
  // An exit status without a code is reported as -1.
  output.exit_code = collected->status.code ? *collected->status.code : -1;
  co_return output;
}

asio::awaitable<std::expected<ProcessOutput, std::string>> run_bounded_process(
    runtime::Command command, std::chrono::steady_clock::duration limit,
    runtime::CancellationToken cancellation) {
  co_return co_await run_bounded_process_inner(std::move(command), std::nullopt, limit,
                                               std::move(cancellation));
}

asio::awaitable<std::expected<ProcessOutput, std::string>> run_bounded_process_with_stdin(
    runtime::Command command, std::chrono::steady_clock::duration limit, std::string input,
    runtime::CancellationToken cancellation) {
  // Even an empty string counts as input: the child gets a stdin pipe that is closed at once,
  // whereas run_bounded_process requests no pipe at all.
  std::optional<std::string> bytes(std::move(input));
  co_return co_await run_bounded_process_inner(std::move(command), std::move(bytes), limit,
                                               std::move(cancellation));
}

}  // namespace tarno::chat_runner::tools
