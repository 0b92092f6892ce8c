#pragma once

// The Station's side of trusting the browser boundary helper: every pinned file must be exactly
// the owner-pinned file, and the helper's proof must state, signed, the whole containment
// contract for exactly the request it was given. Chromium flags alone are never containment.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/providers/browser_boundary_records.hpp"
#include "chat_runner/providers/browser_broker_policy.hpp"
#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::uint64_t kMaxBrowserEgressBytes = 67'108'864;
inline constexpr std::uint64_t kMaxBrowserSessionMs = 900'000;
inline constexpr std::uint64_t kMaxPinnedFileBytes = 536'870'912;

// A verified file, still open: the helper is started from this very descriptor, so a file
// swapped in at its path after the check is never what runs.
struct TrustedFile {
  std::filesystem::path path;     // canonical
  std::shared_ptr<const int> fd;  // closed with its last copy

  // The path that executes the open file ("/proc/self/fd/{}"); it stays valid through the
  // child's exec even though the descriptor is close-on-exec.
  std::string program() const;
};

// Whether the open file starts as an ELF executable (or position-independent executable). A
// verified helper is started from its descriptor as "/proc/self/fd/N": the kernel runs an ELF
// program that way, but a "#!" script's interpreter would be handed that path after the
// descriptor (close-on-exec) is gone, so a script could never start.
bool is_elf_program(int fd);

struct VerifiedBrowserBroker {
  std::filesystem::path helper_path;  // canonical
  TrustedFile helper;                 // the program that is started
  core::SigningKeyMetadata trusted_key;
  std::filesystem::path node_executable;
  std::filesystem::path daemon_script;
  std::filesystem::path chromium_executable;
  core::ContentHash runtime_manifest_hash;
  core::ContentHash helper_hash;
  std::uint64_t max_egress_bytes = 0;
  std::uint64_t max_session_ms = 0;
};

// Limits first (nothing is read from disk before them), then each pinned file.
std::expected<VerifiedBrowserBroker, ProviderError> verify_broker(
    const BrowserBrokerPolicy& policy);

std::expected<TrustedFile, ProviderError> open_trusted_file(const std::filesystem::path& path,
                                                            const core::ContentHash& pinned,
                                                            std::string_view label);
// The file's canonical path when it is a regular, unshared, safely owned file whose bytes hash
// to `pinned`; `label` names the file in every message.
std::expected<std::filesystem::path, ProviderError> verify_trusted_file(
    const std::filesystem::path& path, const core::ContentHash& pinned, std::string_view label);

std::expected<void, ProviderError> verify_browser_boundary_proof(
    const VerifiedBrowserBroker& broker, const BrowserBoundaryRequest& request,
    const SignedBrowserBoundaryProof& proof);

// The fixed Chromium arguments: all traffic through the helper's broker on `proxy_port`.
std::vector<std::string> chromium_policy_args(std::uint16_t proxy_port);

}  // namespace tarno::chat_runner::providers
