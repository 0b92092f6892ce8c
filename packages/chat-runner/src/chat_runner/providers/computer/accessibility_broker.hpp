#pragma once

// The Station's side of the signed accessibility helper: the pinned program is checked before
// every use and started from the very descriptor that was checked; it gets one canonical request
// on standard input and must answer with one signed record that binds exactly that request.
// Bound values are compared first, the signature last.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chat_runner/providers/browser_broker.hpp"
#include "chat_runner/providers/computer/accessibility_broker_policy.hpp"
#include "chat_runner/providers/computer/accessibility_replies.hpp"
#include "chat_runner/providers/computer/computer_policy.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::string_view kAccessibilityProbeOption = "--tarno-accessibility-probe-v1";
inline constexpr std::string_view kAccessibilityActionOption = "--tarno-accessibility-action-v1";
inline constexpr std::uint64_t kMaxAccessibilityHelperBytes = 134'217'728;
inline constexpr std::size_t kMaxHelperExchangeBytes = 65'536;
inline constexpr auto kAccessibilityHelperLimit = std::chrono::seconds(10);

struct VerifiedAccessibilityBroker {
  std::filesystem::path helper_path;  // canonical
  TrustedFile helper;                 // the open, verified file: what is started
  core::SigningKeyMetadata signing_key;
  core::ContentHash helper_hash;
  core::ContentHash provenance_hash;
};

struct AccessibilityProbeRequest {
  std::uint16_t schema_version = 1;
  std::string nonce;
  core::ContentHash helper_hash;
  core::ContentHash provenance_hash;
  bool operator==(const AccessibilityProbeRequest&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityProbeRequest);

struct AccessibilityClick {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::string button;  // "left" or "right"
  bool operator==(const AccessibilityClick&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityClick);
struct AccessibilityPress {
  std::string key;
  std::vector<std::string> modifiers;  // in the given order
  bool operator==(const AccessibilityPress&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityPress);
struct AccessibilityFill {
  std::string value;
  bool operator==(const AccessibilityFill&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityFill);
// Tagged by "kind": "click", "press", "fill".
using AccessibilityAction = std::variant<AccessibilityClick, AccessibilityPress, AccessibilityFill>;

struct AccessibilityActionRequest {
  std::uint16_t schema_version = 1;
  core::PassageId passage_id;
  core::ActionId action_id;
  core::ContentHash action_hash;
  std::string nonce;
  TargetRequest target;
  AccessibilityAction action;
  core::ContentHash helper_hash;
  core::ContentHash provenance_hash;
};
bool read_json(json::Reader& reader, AccessibilityActionRequest& value);
void write_json(json::Writer& writer, const AccessibilityActionRequest& value);

// 32 random bytes in base64url without padding (43 characters).
std::string new_helper_nonce();

std::expected<VerifiedAccessibilityBroker, ProviderError> verify_accessibility_broker(
    const AccessibilityBrokerPolicy& policy);

// The helper's standard output after a successful exit: 1 to 65,536 bytes.
boost::asio::awaitable<std::expected<std::string, ProviderError>> run_accessibility_helper(
    const VerifiedAccessibilityBroker& broker, std::string_view option, std::string request_bytes,
    runtime::CancellationToken cancellation);

boost::asio::awaitable<std::expected<SignedAccessibilityProbeProof, ProviderError>>
run_accessibility_probe(const VerifiedAccessibilityBroker& broker,
                        const AccessibilityProbeRequest& request,
                        runtime::CancellationToken cancellation);
boost::asio::awaitable<std::expected<SignedAccessibilityActionReceipt, ProviderError>>
run_accessibility_action(const VerifiedAccessibilityBroker& broker,
                         const AccessibilityActionRequest& request,
                         runtime::CancellationToken cancellation);

// A fresh probe request, the helper's proof, and its check.
boost::asio::awaitable<std::expected<void, ProviderError>> probe_accessibility_broker(
    const VerifiedAccessibilityBroker& broker, runtime::CancellationToken cancellation);

std::expected<void, ProviderError> verify_accessibility_probe_proof(
    const VerifiedAccessibilityBroker& broker, const AccessibilityProbeRequest& request,
    const SignedAccessibilityProbeProof& proof);

std::expected<void, ProviderError> verify_helper_signature(
    const VerifiedAccessibilityBroker& broker, const AccessibilityProbeProofBody& body,
    const core::DetachedSignature& signature);
std::expected<void, ProviderError> verify_helper_signature(
    const VerifiedAccessibilityBroker& broker, const AccessibilityActionReceiptBody& body,
    const core::DetachedSignature& signature);

std::expected<void, ProviderError> accept_action_receipt(
    const VerifiedAccessibilityBroker& broker, const AccessibilityActionRequest& request,
    const SignedAccessibilityActionReceipt& receipt);

}  // namespace tarno::chat_runner::providers
