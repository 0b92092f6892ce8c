#pragma once

// The two signed answers of the accessibility helper, as read from its standard output. Reading
// only makes sure they are well formed; whether they are true is decided by the caller, which
// checks every bound value and then the signature.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::providers {

struct AccessibilityProbeProofBody {
  std::uint16_t schema_version = 0;
  core::ContentHash request_hash;
  std::string nonce;
  core::ContentHash helper_hash;
  core::ContentHash provenance_hash;
  bool macos_accessibility_broker = false;
  bool retained_ax_element_transaction = false;
  bool focus_on_retained_element = false;
  bool input_to_retained_pid = false;
  bool post_input_identity_check = false;
  bool no_applescript = false;
  bool no_title_relookup_after_retain = false;
  bool cancellation_checked_before_input = false;
  bool replay_protected = false;
  bool operator==(const AccessibilityProbeProofBody&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityProbeProofBody);

struct SignedAccessibilityProbeProof {
  AccessibilityProbeProofBody body;
  core::DetachedSignature signature;  // over the canonical JSON of body alone
  bool operator==(const SignedAccessibilityProbeProof&) const = default;
};
TARNO_JSON_DECLARE(SignedAccessibilityProbeProof);

struct AccessibilityActionReceiptBody {
  std::uint16_t schema_version = 0;
  core::ContentHash request_hash;
  core::PassageId passage_id;
  core::ActionId action_id;
  core::ContentHash action_hash;
  std::string nonce;
  core::ContentHash helper_hash;
  core::ContentHash provenance_hash;
  std::string resolved_bundle_id;
  std::string resolved_window_title;
  std::uint32_t resolved_window_index = 0;
  std::int32_t pid = 0;
  core::ContentHash process_start_identity;
  std::uint32_t window_number = 0;
  core::ContentHash retained_ax_element_identity;
  bool retained_same_object = false;
  bool focused_retained_object = false;
  bool event_posted_to_retained_pid = false;
  bool post_action_identity_verified = false;
  bool no_applescript = false;
  bool no_title_relookup_after_retain = false;
  bool applied = false;
  bool operator==(const AccessibilityActionReceiptBody&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityActionReceiptBody);

struct SignedAccessibilityActionReceipt {
  AccessibilityActionReceiptBody body;
  core::DetachedSignature signature;  // over the canonical JSON of body alone
  bool operator==(const SignedAccessibilityActionReceipt&) const = default;
};
TARNO_JSON_DECLARE(SignedAccessibilityActionReceipt);

// One JSON document (an object, or an array of the values in declared order) and nothing after
// it but white space. The error is the reader's own text, which callers never pass on.
std::expected<SignedAccessibilityProbeProof, std::string> read_probe_proof(std::string_view bytes);
std::expected<SignedAccessibilityActionReceipt, std::string> read_action_receipt(
    std::string_view bytes);

}  // namespace tarno::chat_runner::providers
