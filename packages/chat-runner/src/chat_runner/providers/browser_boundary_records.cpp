/*
 * Ties the boundary's C++ records to their JSON form and turns whole records into text and back.
 * The constant tables pair each JSON key with a struct member, and the macros below attach them to
 * their types. An outgoing request is written as canonical JSON, and those same bytes are later
 * hashed to check the helper's answer. An incoming proof line is parsed into a record whose body
 * is written out again to check its signature, so a table change affects hashes and signatures as
 * well as parsing.
 */
#include "chat_runner/providers/browser_boundary_records.hpp"

#include "core/domain/canonical_json.hpp"
#include "json/format.hpp"
#include "json/read.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::providers {
namespace {

using Kind = NativeContainmentKind;
// All three kinds can be read on any platform; refusing the wrong one is left to
// verify_browser_boundary_proof. On Linux a proof naming the macOS kind therefore parses, then
// fails the comparison with kPlatformContainment.
constexpr auto kContainment =
    json::enum_spec<Kind>("NativeContainmentKind",
                          json::EnumName<Kind>{Kind::MacosNetworkExtensionProcessPolicy,
                                               "macos_network_extension_process_policy"},
                          json::EnumName<Kind>{Kind::LinuxNetworkNamespaceEgressOnly,
                                               "linux_network_namespace_egress_only"},
                          json::EnumName<Kind>{Kind::WindowsAppContainerEgressOnly,
                                               "windows_app_container_egress_only"})
        .accepting_object_form();

constexpr auto kPinnedOrigin = json::record<PinnedOrigin>(
    "PinnedOrigin", json::field("origin", &PinnedOrigin::origin),
    json::field("host", &PinnedOrigin::host), json::field("addresses", &PinnedOrigin::addresses));

// Adding, dropping or renaming a key changes the canonical bytes, and with them the request_hash
// the helper has to return. The request holds session_auth itself next to its hash, while the
// proof repeats only the hash.
constexpr auto kBrowserBoundaryRequest = json::record<BrowserBoundaryRequest>(
    "BrowserBoundaryRequest",
    json::field("schema_version", &BrowserBoundaryRequest::schema_version),
    json::field("passage_id", &BrowserBoundaryRequest::passage_id),
    json::field("session_name", &BrowserBoundaryRequest::session_name),
    json::field("session_auth", &BrowserBoundaryRequest::session_auth),
    json::field("session_auth_hash", &BrowserBoundaryRequest::session_auth_hash),
    json::field("nonce", &BrowserBoundaryRequest::nonce),
    json::field("control_socket_dir", &BrowserBoundaryRequest::control_socket_dir),
    json::field("profile_dir", &BrowserBoundaryRequest::profile_dir),
    json::field("pinned_origins", &BrowserBoundaryRequest::pinned_origins),
    json::field("runtime_manifest_hash", &BrowserBoundaryRequest::runtime_manifest_hash),
    json::field("node_executable", &BrowserBoundaryRequest::node_executable),
    json::field("daemon_script", &BrowserBoundaryRequest::daemon_script),
    json::field("chromium_executable", &BrowserBoundaryRequest::chromium_executable),
    json::field("max_egress_bytes", &BrowserBoundaryRequest::max_egress_bytes),
    json::field("max_session_ms", &BrowserBoundaryRequest::max_session_ms),
    json::field("connect_https_only", &BrowserBoundaryRequest::connect_https_only),
    json::field("deny_redirect_origins", &BrowserBoundaryRequest::deny_redirect_origins),
    json::field("deny_ambient_proxy", &BrowserBoundaryRequest::deny_ambient_proxy),
    json::field("deny_ambient_dns", &BrowserBoundaryRequest::deny_ambient_dns),
    json::field("deny_nonproxied_udp", &BrowserBoundaryRequest::deny_nonproxied_udp));

using Body = BrowserBoundaryProofBody;
// This table also writes the body back out for the signature check, so it must yield exactly the
// bytes the helper signed: a signed key that is absent here would make the signature fail. A new
// claim also has to join the claims test in verify_browser_boundary_proof, or its value is never
// looked at.
constexpr auto kBody = json::record<Body>(
    "BrowserBoundaryProofBody", json::field("schema_version", &Body::schema_version),
    json::field("request_hash", &Body::request_hash), json::field("passage_id", &Body::passage_id),
    json::field("nonce", &Body::nonce), json::field("helper_hash", &Body::helper_hash),
    json::field("runtime_manifest_hash", &Body::runtime_manifest_hash),
    json::field("session_auth_hash", &Body::session_auth_hash),
    json::field("containment", &Body::containment), json::field("proxy_port", &Body::proxy_port),
    json::field("process_tree_confined", &Body::process_tree_confined),
    json::field("passage_isolated", &Body::passage_isolated),
    json::field("authenticated_control_channel", &Body::authenticated_control_channel),
    json::field("broker_only_egress", &Body::broker_only_egress),
    json::field("direct_sockets_denied", &Body::direct_sockets_denied),
    json::field("ambient_proxy_ignored", &Body::ambient_proxy_ignored),
    json::field("ambient_dns_denied", &Body::ambient_dns_denied),
    json::field("redirect_origins_denied", &Body::redirect_origins_denied),
    json::field("nonproxied_udp_denied", &Body::nonproxied_udp_denied),
    json::field("connect_https_only", &Body::connect_https_only),
    json::field("pinned_dns_enforced", &Body::pinned_dns_enforced),
    json::field("byte_limit_enforced", &Body::byte_limit_enforced),
    json::field("deadline_enforced", &Body::deadline_enforced),
    json::field("profile_fd_nofollow", &Body::profile_fd_nofollow),
    json::field("runtime_provenance_enforced", &Body::runtime_provenance_enforced));

using Signed = SignedBrowserBoundaryProof;
// The signature sits beside the body, not inside it, so the body can be canonicalized on its own
// when the signature is checked.
constexpr auto kSigned = json::record<Signed>("SignedBrowserBoundaryProof",
                                              json::field("body", &Signed::body),
                                              json::field("signature", &Signed::signature));

// Writes a path as a JSON string, or marks the writer as failed when the path is not UTF-8.
void write_path(json::Writer& writer, const std::filesystem::path& path) {
  auto text = path_text(path);
  if (!text) {
    writer.fail(text.error());
    // A value is still written after the failure, so the key that was just emitted is not left
    // without one.
    writer.string("");
    return;
  }
  writer.string(*text);
}

}  // namespace

// Uses the JSON table, so the printed name and the name on the wire cannot drift apart.
std::string_view to_string(NativeContainmentKind kind) { return kContainment.name_of(kind); }

TARNO_JSON_ENUM(NativeContainmentKind, kContainment)
TARNO_JSON_RECORD(PinnedOrigin, kPinnedOrigin)
TARNO_JSON_RECORD(BrowserBoundaryRequest, kBrowserBoundaryRequest)
TARNO_JSON_RECORD(BrowserBoundaryProofBody, kBody)
TARNO_JSON_RECORD(SignedBrowserBoundaryProof, kSigned)

void write_json(json::Writer& writer, const BrowserRuntimeProvenance& value) {
  // Written by hand because the members are filesystem paths, which need the check in write_path.
  // Every path is followed by its file's hash, so moving a file or changing its pin gives a
  // different runtime manifest hash.
  writer.begin_object();
  writer.key("node_executable");
  write_path(writer, value.node_executable);
  writer.key("node_hash");
  write_json(writer, value.node_hash);
  writer.key("daemon_script");
  write_path(writer, value.daemon_script);
  writer.key("daemon_hash");
  write_json(writer, value.daemon_hash);
  writer.key("chromium_executable");
  write_path(writer, value.chromium_executable);
  writer.key("chromium_hash");
  write_json(writer, value.chromium_hash);
  writer.end_object();
}

std::expected<std::string, std::string> path_text(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // POSIX file names are plain bytes and JSON strings are Unicode. A name holding the byte 0xFF,
  // which never occurs in UTF-8, is a legal file name on Linux but is refused here rather than
  // altered.
  if (!json::is_valid_utf8(text)) return std::unexpected("path contains invalid UTF-8 characters");
  return text;
}

std::expected<std::string, core::DomainError> canonical_request(
    const BrowserBoundaryRequest& request) {
  // The launch sends these bytes plus a newline, and the proof check hashes them without it. Both
  // must start from the same unchanged request, or the hashes differ.
  return core::canonical_json_bytes(request);
}

std::expected<SignedBrowserBoundaryProof, std::string> read_boundary_proof(std::string_view line) {
  auto proof = json::from_text<SignedBrowserBoundaryProof>(line);
  // Only the message survives from the parse error; the launch code puts its own fixed text in its
  // place.
  if (!proof) return std::unexpected(std::move(proof.error().message));
  return std::move(*proof);
}

}  // namespace tarno::chat_runner::providers
