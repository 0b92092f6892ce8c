#pragma once

// Child processes. Each child leads a process group of its own, so killing it reaches every
// process it started. A child is killed with its whole group when its handle is dropped before
// it was waited for, and when a wait's cancellation token fires. The environment is cleared
// unless the command lists variables.

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cancellation.hpp"

namespace tarno::runtime {

struct Command {
  std::string program;                        // an absolute path; the PATH is not searched
  std::vector<std::string> arguments = {};    // after the program name
  std::vector<std::string> environment = {};  // "NAME=value"; empty means a cleared environment
  std::optional<std::string> working_directory = {};
  // A folder already opened (kept open until the spawn): the child starts in it, whatever its
  // path names meanwhile. Taken over working_directory.
  int working_directory_fd = -1;
  // Piped streams are read and written through the child's pipes; the others are /dev/null.
  bool pipe_stdin = false;
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  // For a program run as "/proc/self/fd/N" (a verified file, still open): N, kept open until
  // the exec (it is close-on-exec, so the program never holds it). Every other descriptor
  // above 2 is closed in the child.
  int program_descriptor = -1;
};

struct ExitStatus {
  std::optional<int> code;    // the exit code of a normal end
  std::optional<int> signal;  // the signal that ended it
  bool success() const { return code == 0; }
};

// One end of a pipe to a child.
class Pipe {
 public:
  ~Pipe();
  Pipe(Pipe&&) noexcept;
  Pipe& operator=(Pipe&&) noexcept;

  // Some bytes; 0 at the end of the stream. Throws on an I/O error.
  boost::asio::awaitable<std::size_t> read_some(std::span<char> into);
  // Everything up to the end of the stream, at most `limit` bytes (the rest is read and
  // dropped).
  boost::asio::awaitable<std::string> read_to_end(std::size_t limit);
  boost::asio::awaitable<void> write_all(std::string_view bytes);
  // The child sees the end of its input.
  void close();

  struct Impl;
  explicit Pipe(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether the process behind `pidfd` (a process descriptor) has ended. The reactor's wake on
// such a descriptor is only a hint: under load it has been seen while the process still ran.
bool process_ended(int pidfd);

class Child {
 public:
  // Starts the command; the error names the program and the cause.
  static std::expected<Child, std::string> spawn(boost::asio::any_io_executor executor,
                                                 const Command& command);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // Kills the group unless the child was already waited for.
  ~Child();

  pid_t id() const;
  Pipe* stdin_pipe();
  Pipe* stdout_pipe();
  Pipe* stderr_pipe();

  // Waits for the child to end. Can be raced; the child keeps running if the wait is cancelled.
  boost::asio::awaitable<ExitStatus> wait();
  // Waits; when `token` fires first, kills the group and waits for the child's end.
  boost::asio::awaitable<ExitStatus> wait(const CancellationToken& token);
  // SIGKILL to the whole group.
  void kill();

  struct Impl;

 private:
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::runtime
