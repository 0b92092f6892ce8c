#pragma once

// Running a child program on behalf of an action, bounded in every direction: it leads a process
// group of its own, sees only a scrubbed environment, shares one output cap between its two
// streams, and has one deadline for everything. When the runner gives up on it (deadline or the
// action's cancellation) the whole group is killed, so nothing it started outlives the call.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/cancellation.hpp"
#include "runtime/process.hpp"

namespace tarno::json {
class Value;
}

namespace tarno::chat_runner::tools {

inline constexpr std::size_t kProcessOutputCapBytes = 262'144;  // both streams together
inline constexpr std::size_t kProcessReadChunkBytes = 8192;

// The text a caller tells a cancelled run apart by.
inline constexpr std::string_view kToolExecutionCancelled = "tool execution cancelled";

struct ProcessOutput {
  std::string stdout_bytes = {};
  std::string stderr_bytes = {};
  std::int32_t exit_code = -1;  // -1 when ended by a signal or never waited for
  bool timed_out = false;

  // {"exit_code", "stderr", "stdout", "timed_out"}; invalid UTF-8 becomes U+FFFD.
  json::Value into_json() const;
};

// Clears the command's environment and copies "PATH", "HOME", "LANG", "TMPDIR" and "TERM" from
// this process's own, each only when it is set here; "PATH" keeps only its absolute folders.
void configure_scrubbed_environment(runtime::Command& command);

// A program name without a slash becomes the absolute path of the first executable of that
// name in the absolute folders of the command's own "PATH" (the scrubbed one); the working
// folder and relative entries are never searched. A name found nowhere is the error
// "cannot start {}: No such file or directory".
std::expected<void, std::string> resolve_program(runtime::Command& command);

// The runner. `input` given: it goes to standard input, which is then closed; none: standard
// input is the null device. The result is the output, or one sentence: the spawn or wait error,
// "no stdout pipe", "no stderr pipe", "no stdin pipe", "tool stdin delivery failed" or
// "tool execution cancelled". A deadline is not a failure: the output says "timed_out".
boost::asio::awaitable<std::expected<ProcessOutput, std::string>> run_bounded_process_inner(
    runtime::Command command, std::optional<std::string> input,
    std::chrono::steady_clock::duration limit, runtime::CancellationToken cancellation);

boost::asio::awaitable<std::expected<ProcessOutput, std::string>> run_bounded_process(
    runtime::Command command, std::chrono::steady_clock::duration limit,
    runtime::CancellationToken cancellation);

boost::asio::awaitable<std::expected<ProcessOutput, std::string>> run_bounded_process_with_stdin(
    runtime::Command command, std::chrono::steady_clock::duration limit, std::string input,
    runtime::CancellationToken cancellation);

}  // namespace tarno::chat_runner::tools
