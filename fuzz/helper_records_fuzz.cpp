// Feeds arbitrary bytes to the readers of what the signed helpers print back: the browser
// boundary helper's proof line, the accessibility helper's probe proof and its action receipt.
// Every input goes to all three readers. Each must refuse cleanly or read a record that
// round-trips. A boundary proof then goes through the Station's own check against one fixed
// request and helper, and that check must accept exactly when the proof binds that request,
// states every claim and carries the helper's signature over its body (rechecked here field by
// field). The accessibility records' signatures are checked against the fixed helper key.
// Before any of that, the same bytes go through the line framer that reads a helper's answer
// from its pipe or socket, in pieces of a size the input picks, under the real cap and under a
// cap the input can exceed: the line it gives (or its refusal) must be what the bytes hold, it
// must never read past the cap, and the line it gives goes on to the proof's reader.

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "chat_runner/providers/browser_boundary_records.hpp"
#include "chat_runner/providers/browser_broker.hpp"
#include "chat_runner/providers/computer/accessibility_replies.hpp"
#include "chat_runner/providers/response_line.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/canonical_json.hpp"
#include "fuzz_support.hpp"

namespace core = tarno::core;
using namespace tarno::chat_runner::providers;
using tarno::fuzz::require_round_trip;

namespace {

// Longer than any line either helper may print, and the boundary proof line's cap.
constexpr std::size_t kMaxInput = 65'536;

core::SigningKeyMetadata helper_key(std::uint8_t seed_byte, std::string_view key_id) {
  return {core::KeyId::from_text(key_id).value(), core::SignatureAlgorithm::Ed25519,
          tarno::fuzz::signer(seed_byte).public_key()};
}
const core::SigningKeyMetadata& boundary_key() {
  static const auto key = helper_key(0x54, "browser-boundary-helper");
  return key;
}
const core::SigningKeyMetadata& accessibility_key() {
  static const auto key = helper_key(0x55, "accessibility-helper");
  return key;
}

// The request the seeds' boundary proofs answer.
const BrowserBoundaryRequest& boundary_request() {
  static const BrowserBoundaryRequest request = [] {
    BrowserBoundaryRequest r;
    r.passage_id = core::PassageId::from_str("6f1c1b9e-2d2a-4c57-9a53-1f1f0f6f4a10").value();
    r.session_name = "tarno-6f1c1b9e-1";
    r.session_auth = "q0Yc2m1Rk9dWb3fJxT4uZpL8sHaVnE6gKyC5oIrM7tQ";
    r.session_auth_hash = core::ContentHash::digest(r.session_auth);
    r.nonce = "dGhlIHNlZWQncyBub25jZSwgNDMgY2hhcmFjdGVycyBs";
    r.control_socket_dir = "/run/user/1000/tarno/browser/6f1c1b9e/control";
    r.profile_dir = "/run/user/1000/tarno/browser/6f1c1b9e/profile";
    r.pinned_origins = {{"https://example.com", "example.com", {"93.184.216.34"}}};
    r.runtime_manifest_hash = core::ContentHash::digest(std::string_view("runtime manifest"));
    r.node_executable = "/opt/tarno-browser/node";
    r.daemon_script = "/opt/tarno-browser/daemon.js";
    r.chromium_executable = "/opt/tarno-browser/chromium";
    r.max_egress_bytes = 16'777'216;
    r.max_session_ms = 300'000;
    return r;
  }();
  return request;
}

const VerifiedBrowserBroker& boundary_broker() {
  static const VerifiedBrowserBroker broker = [] {
    const auto& r = boundary_request();
    VerifiedBrowserBroker b;
    b.helper_path = "/opt/tarno-browser/boundary";
    b.helper = TrustedFile{b.helper_path, nullptr};  // the check never reads the file
    b.trusted_key = boundary_key();
    b.node_executable = r.node_executable;
    b.daemon_script = r.daemon_script;
    b.chromium_executable = r.chromium_executable;
    b.runtime_manifest_hash = r.runtime_manifest_hash;
    b.helper_hash = core::ContentHash::digest(std::string_view("boundary helper"));
    b.max_egress_bytes = r.max_egress_bytes;
    b.max_session_ms = r.max_session_ms;
    return b;
  }();
  return broker;
}

template <class Body>
bool signed_by(const core::SigningKeyMetadata& key, const Body& body,
               const core::DetachedSignature& signature) {
  const auto bytes = core::canonical_json_bytes(body);
  return bytes && core::verify_detached_signature(key, signature, *bytes).has_value();
}

// What the boundary check must demand, written out again.
bool binds_fixed_request(const SignedBrowserBoundaryProof& proof) {
  const auto& b = proof.body;
  const auto& request = boundary_request();
  const auto& broker = boundary_broker();
  const auto request_bytes = canonical_request(request);
  if (!request_bytes) __builtin_trap();
  const bool claims = b.process_tree_confined && b.passage_isolated &&
                      b.authenticated_control_channel && b.broker_only_egress &&
                      b.direct_sockets_denied && b.ambient_proxy_ignored && b.ambient_dns_denied &&
                      b.redirect_origins_denied && b.nonproxied_udp_denied &&
                      b.connect_https_only && b.pinned_dns_enforced && b.byte_limit_enforced &&
                      b.deadline_enforced && b.profile_fd_nofollow &&
                      b.runtime_provenance_enforced;
  return b.schema_version == 1 && claims && b.proxy_port != 0 &&
         b.containment == kPlatformContainment &&
         b.request_hash == core::ContentHash::digest(*request_bytes) &&
         b.passage_id == request.passage_id && b.nonce == request.nonce &&
         b.helper_hash == broker.helper_hash &&
         b.runtime_manifest_hash == broker.runtime_manifest_hash &&
         b.session_auth_hash == request.session_auth_hash &&
         signed_by(boundary_key(), b, proof.signature);
}

void check_boundary_proof(std::string_view text) {
  const auto proof = read_boundary_proof(text);
  if (!proof) {
    if (proof.error().empty()) __builtin_trap();
    return;
  }
  require_round_trip(*proof);
  const auto verified = verify_browser_boundary_proof(boundary_broker(), boundary_request(), *proof);
  if (verified.has_value() != binds_fixed_request(*proof)) __builtin_trap();
}

// What the framer must answer for these bytes: the line before the first line feed when it fits
// the cap (which counts the line feed); a transport failure when the stream breaks before a
// line feed within the cap; otherwise the cap's refusal.
std::expected<std::string, std::string> expected_line(std::string_view text, std::size_t largest,
                                                      bool breaks) {
  const auto window = text.substr(0, std::min(text.size(), largest + 1));
  const auto feed = window.find('\n');
  if (feed != std::string_view::npos && feed + 1 <= largest)
    return std::string(text.substr(0, feed));
  if (feed == std::string_view::npos && breaks && text.size() <= largest)
    return std::unexpected("browser response transport failed");
  return std::unexpected("browser response exceeded its local size cap");
}

std::optional<std::string> check_framing(std::string_view text, std::size_t largest,
                                         std::size_t piece, bool breaks) {
  std::size_t offset = 0;
  const ReadSome read = [&](std::span<char> into) -> boost::asio::awaitable<std::size_t> {
    if (offset == text.size()) {
      if (breaks) throw std::runtime_error("broken pipe");
      co_return 0;
    }
    const auto n = std::min({into.size(), piece, text.size() - offset});
    std::copy_n(text.data() + offset, n, into.data());
    offset += n;
    co_return n;
  };
  boost::asio::io_context context;
  std::optional<std::expected<std::string, ProviderError>> answer;
  boost::asio::co_spawn(
      context, read_response_line(read, largest),
      [&](std::exception_ptr thrown, std::expected<std::string, ProviderError> got) {
        if (thrown) __builtin_trap();
        answer = std::move(got);
      });
  context.run();
  if (!answer || offset > largest + 1) __builtin_trap();
  const auto expected = expected_line(text, largest, breaks);
  if (expected) {
    if (!*answer || **answer != *expected) __builtin_trap();
    return std::move(**answer);
  }
  const auto* refused = *answer ? nullptr : answer->error().get_if<ProviderError::Execution>();
  if (refused == nullptr || refused->message != expected.error()) __builtin_trap();
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64;
  const bool breaks = size % 2 == 1;
  if (const auto line = check_framing(text, kMaxInput, piece, breaks))
    check_boundary_proof(*line);
  check_framing(text, 1 + size / 2, piece, !breaks);
  check_boundary_proof(text);
  if (const auto proof = read_probe_proof(text)) {
    require_round_trip(*proof);
    (void)signed_by(accessibility_key(), proof->body, proof->signature);
  }
  if (const auto receipt = read_action_receipt(text)) {
    require_round_trip(*receipt);
    (void)signed_by(accessibility_key(), receipt->body, receipt->signature);
  }
  return 0;
}
