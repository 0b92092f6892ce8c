#pragma once

// The owner's pin of the signed browser boundary helper and of the browser runtime it starts.
// Only the runtime's own configuration file sets it (its "broker" member); without it no
// browser session starts.

#include <cstdint>
#include <filesystem>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"

namespace tarno::chat_runner::providers {

// The pinned browser runtime files; hashed into every boundary request.
struct BrowserRuntimeProvenance {
  std::filesystem::path node_executable;
  core::ContentHash node_hash;
  std::filesystem::path daemon_script;
  core::ContentHash daemon_hash;
  std::filesystem::path chromium_executable;
  core::ContentHash chromium_hash;
  bool operator==(const BrowserRuntimeProvenance&) const = default;
};

struct BrowserBrokerPolicy {
  std::filesystem::path helper_path;
  core::SigningKeyMetadata trusted_key;
  BrowserRuntimeProvenance runtime;
  core::ContentHash helper_hash;
  std::uint64_t max_egress_bytes = 0;  // 1 to 64 MiB
  std::uint64_t max_session_ms = 0;    // 1 to 15 minutes
  bool operator==(const BrowserBrokerPolicy&) const = default;
};

}  // namespace tarno::chat_runner::providers
