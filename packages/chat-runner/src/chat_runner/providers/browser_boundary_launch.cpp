/*
 * Starts a helper process, writes it one request line and accepts one proof line back within a
 * time limit. Control runs from canonicalizing and sizing the request, through the spawn and the
 * timed exchange, to parsing and verifying the proof. The running child reaches the caller only
 * when all of these succeed. Once the exchange has begun, cancellation kills the child and reports
 * Cancelled, while a late or bad proof kills it and then waits a bounded time for it to end.
 */
#include "chat_runner/providers/browser_boundary_launch.hpp"

#include <boost/asio/this_coro.hpp>
#include <csignal>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "chat_runner/providers/provider_failure.hpp"
#include "chat_runner/tools/bounded_process.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unless_cancelled.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

namespace {

// A helper that died before reading its request must not end the Station with SIGPIPE.
void ignore_broken_pipes() {
  static std::once_flag once;
  // A signal's disposition belongs to the whole process, so setting it once is enough. A write to
  // a closed pipe then fails with EPIPE instead of raising the signal.
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

asio::awaitable<std::expected<std::string, ProviderError>> exchange_with_helper(
    runtime::Child& helper, const std::string& line) {
  bool written = true;
  try {
    co_await helper.stdin_pipe()->write_all(line);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) co_return unavailable("browser boundary request failed");
  runtime::Pipe* out = helper.stdout_pipe();
  const ReadSome read = [out](std::span<char> into) { return out->read_some(into); };
  auto proof_line = co_await read_response_line(read, kMaxBoundaryProofLineBytes);
  // Only one line is ever read, so both channels end here, whether the read gave a line or an
  // error.
  helper.stdin_pipe()->close();
  helper.stdout_pipe()->close();
  co_return proof_line;
}

}  // namespace

asio::awaitable<void> kill_and_reap(runtime::Child& helper) {
  helper.kill();
  auto reaped = co_await runtime::with_timeout(kHelperReapTimeout, helper.wait());
  static_cast<void>(reaped);
}

asio::awaitable<std::expected<LaunchedBoundary, ProviderError>> launch_browser_boundary(
    const VerifiedBrowserBroker& broker, const BrowserBoundaryRequest& request,
    runtime::CancellationToken cancellation, std::chrono::steady_clock::duration proof_timeout) {
  const auto bytes = canonical_request(request);
  if (!bytes)
    co_return std::unexpected(
        ProviderError::InvalidConfiguration{"browser boundary request cannot be canonicalized"});
  // The limit does not count the newline added before sending: a request of 65,536 bytes passes
  // and goes out as 65,537.
  if (bytes->size() > kMaxBoundaryRequestBytes)
    co_return std::unexpected(
        ProviderError::InvalidConfiguration{"browser boundary request exceeds its local limit"});
  ignore_broken_pipes();

  // The very file that was verified runs, never whatever is at its path now.
  runtime::Command command{.program = broker.helper.program(),
                           .arguments = {std::string(kBoundaryOption)},
                           .pipe_stdin = true,
                           .pipe_stdout = true,
                           .program_descriptor = *broker.helper.fd};
  tools::configure_scrubbed_environment(command);
  auto executor = co_await asio::this_coro::executor;
  auto spawned = runtime::Child::spawn(executor, command);
  if (!spawned) co_return unavailable("signed Tarno browser boundary could not start");
  runtime::Child helper = std::move(*spawned);
  if (helper.stdin_pipe() == nullptr)
    co_return unavailable("browser boundary request channel is unavailable");
  if (helper.stdout_pipe() == nullptr)
    co_return unavailable("browser boundary proof channel is unavailable");

  // The request carries session_auth, so a launch that is already cancelled stops before any of it
  // is written.
  if (cancellation.is_cancelled()) {
    helper.kill();
    co_return std::unexpected(ProviderError::Cancelled{});
  }
  const std::string line = *bytes + "\n";
  // The result has three layers: empty outside means cancelled, empty inside means timed out, and
  // the innermost holds the line or the exchange's error. The exchange borrows helper and line,
  // which live in this coroutine's frame.
  auto answered = co_await runtime::unless_cancelled(
      cancellation, runtime::with_timeout(proof_timeout, exchange_with_helper(helper, line)));
  // Cancellation is checked again, so it wins even over a proof that arrived in time.
  if (cancellation.is_cancelled() || !answered) {
    helper.kill();
    co_return std::unexpected(ProviderError::Cancelled{});
  }
  auto& timed = *answered;
  // Starts as the timeout error, which stands unless the exchange finished and one of the branches
  // below replaces it.
  std::expected<SignedBrowserBoundaryProof, ProviderError> proof = std::unexpected(
      ProviderError(ProviderError::Unavailable{"browser boundary proof timed out"}));
  if (timed) {
    if (!*timed) {
      proof = std::unexpected(std::move(timed->error()));
    } else if (auto read = read_boundary_proof(**timed); !read) {
      proof = unavailable("browser boundary returned an invalid proof");
    } else if (auto verified = verify_browser_boundary_proof(broker, request, *read); !verified) {
      proof = std::unexpected(std::move(verified.error()));
    } else {
      proof = std::move(*read);
    }
  }
  if (!proof) {
    co_await kill_and_reap(helper);
    co_return std::unexpected(std::move(proof.error()));
  }
  co_return LaunchedBoundary{std::move(helper), std::move(*proof)};
}

}  // namespace tarno::chat_runner::providers
