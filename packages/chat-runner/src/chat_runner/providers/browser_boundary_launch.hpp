#pragma once

// Starting the signed browser boundary helper: the canonical request goes to its standard input,
// one signed proof line comes back on its standard output, and the proof is checked before the
// helper is trusted to run the session's browser. Every line read is capped.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include "chat_runner/providers/browser_boundary_records.hpp"
#include "chat_runner/providers/browser_broker.hpp"
#include "chat_runner/providers/provider_error.hpp"
#include "chat_runner/providers/response_line.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/process.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kMaxBoundaryRequestBytes = 65'536;
inline constexpr std::size_t kMaxBoundaryProofLineBytes = 65'536;
inline constexpr std::chrono::seconds kBoundaryProofTimeout{8};
inline constexpr std::chrono::seconds kHelperReapTimeout{5};
inline constexpr std::string_view kBoundaryOption = "--tarno-browser-boundary-v1";

struct LaunchedBoundary {
  runtime::Child helper;             // keeps running the browser daemon
  SignedBrowserBoundaryProof proof;  // verified
};

// `proof_timeout` is the fixed 8 seconds outside tests.
boost::asio::awaitable<std::expected<LaunchedBoundary, ProviderError>> launch_browser_boundary(
    const VerifiedBrowserBroker& broker, const BrowserBoundaryRequest& request,
    runtime::CancellationToken cancellation,
    std::chrono::steady_clock::duration proof_timeout = kBoundaryProofTimeout);

// SIGKILL to the helper's group, then at most five seconds for it to end; both outcomes are
// ignored.
boost::asio::awaitable<void> kill_and_reap(runtime::Child& helper);

}  // namespace tarno::chat_runner::providers
