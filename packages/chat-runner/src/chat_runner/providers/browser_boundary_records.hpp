#pragma once

// What the Station and the signed browser boundary helper exchange: one canonical request
// written to the helper, one signed proof read back. The helper lies outside this system, so
// these field lists are the whole contract it must meet.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/providers/browser_broker_policy.hpp"
#include "chat_runner/providers/provider_error.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::providers {

// The operating-system mechanism the helper confined the browser with.
enum class NativeContainmentKind : std::uint8_t {
  MacosNetworkExtensionProcessPolicy,
  LinuxNetworkNamespaceEgressOnly,
  WindowsAppContainerEgressOnly,
};

// The containment this platform's helper must prove: the network extension's process policy on
// macOS, a network namespace whose only egress is the broker on Linux. Any other kind is refused.
#if defined(__APPLE__)
inline constexpr auto kPlatformContainment =
    NativeContainmentKind::MacosNetworkExtensionProcessPolicy;
#else
inline constexpr auto kPlatformContainment = NativeContainmentKind::LinuxNetworkNamespaceEgressOnly;
#endif
std::string_view to_string(NativeContainmentKind kind);
bool read_json(json::Reader& reader, NativeContainmentKind& value);
void write_json(json::Writer& writer, NativeContainmentKind value);

// Written only, as the input of the runtime manifest hash; a path that is not UTF-8 fails.
void write_json(json::Writer& writer, const BrowserRuntimeProvenance& value);

struct PinnedOrigin {
  std::string origin;
  std::string host;
  std::vector<std::string> addresses;  // IPv4 first, each family ascending
  bool operator==(const PinnedOrigin&) const = default;
};
TARNO_JSON_DECLARE(PinnedOrigin);

// Paths travel as their UTF-8 text (`path_text`).
struct BrowserBoundaryRequest {
  std::uint16_t schema_version = 1;
  core::PassageId passage_id;
  std::string session_name;
  std::string session_auth;
  core::ContentHash session_auth_hash;
  std::string nonce;
  std::string control_socket_dir;
  std::string profile_dir;
  std::vector<PinnedOrigin> pinned_origins;
  core::ContentHash runtime_manifest_hash;
  std::string node_executable;
  std::string daemon_script;
  std::string chromium_executable;
  std::uint64_t max_egress_bytes = 0;
  std::uint64_t max_session_ms = 0;
  bool connect_https_only = true;
  bool deny_redirect_origins = true;
  bool deny_ambient_proxy = true;
  bool deny_ambient_dns = true;
  bool deny_nonproxied_udp = true;
  bool operator==(const BrowserBoundaryRequest&) const = default;
};
TARNO_JSON_DECLARE(BrowserBoundaryRequest);

struct BrowserBoundaryProofBody {
  std::uint16_t schema_version = 0;
  core::ContentHash request_hash;
  core::PassageId passage_id;
  std::string nonce;
  core::ContentHash helper_hash;
  core::ContentHash runtime_manifest_hash;
  core::ContentHash session_auth_hash;
  NativeContainmentKind containment = NativeContainmentKind::MacosNetworkExtensionProcessPolicy;
  std::uint16_t proxy_port = 0;
  bool process_tree_confined = false;
  bool passage_isolated = false;
  bool authenticated_control_channel = false;
  bool broker_only_egress = false;
  bool direct_sockets_denied = false;
  bool ambient_proxy_ignored = false;
  bool ambient_dns_denied = false;
  bool redirect_origins_denied = false;
  bool nonproxied_udp_denied = false;
  bool connect_https_only = false;
  bool pinned_dns_enforced = false;
  bool byte_limit_enforced = false;
  bool deadline_enforced = false;
  bool profile_fd_nofollow = false;
  bool runtime_provenance_enforced = false;
  bool operator==(const BrowserBoundaryProofBody&) const = default;
};
TARNO_JSON_DECLARE(BrowserBoundaryProofBody);

struct SignedBrowserBoundaryProof {
  BrowserBoundaryProofBody body;
  core::DetachedSignature signature;  // over the canonical JSON of body itself, no domain tag
  bool operator==(const SignedBrowserBoundaryProof&) const = default;
};
TARNO_JSON_DECLARE(SignedBrowserBoundaryProof);

// A path's text, or "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> path_text(const std::filesystem::path& path);

// The request's bytes on the wire (its canonical JSON).
std::expected<std::string, core::DomainError> canonical_request(
    const BrowserBoundaryRequest& request);
// One proof line: one JSON value and nothing after it but white space.
std::expected<SignedBrowserBoundaryProof, std::string> read_boundary_proof(std::string_view line);

}  // namespace tarno::chat_runner::providers
