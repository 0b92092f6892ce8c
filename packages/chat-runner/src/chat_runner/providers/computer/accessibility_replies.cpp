/*
 * Ties the helper's two signed answers to their JSON form and reads them from text. Each struct
 * has a table pairing JSON names with members, and the signed records nest a body whose own table
 * does the inner work. The two public readers share one template, which returns either the whole
 * record or a plain error text. Nothing here judges a value: a flag that came in as false is read
 * just like one that is true.
 */
#include "chat_runner/providers/computer/accessibility_replies.hpp"

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::providers {
namespace {

using Proof = AccessibilityProbeProofBody;
// Both the names and their order carry meaning. The signature covers the canonical JSON of this
// body, so a renamed field no longer agrees with what the helper signs, and an answer given as an
// array is matched by position.
constexpr auto kProofBody = json::record<Proof>(
    "AccessibilityProbeProofBody", json::field("schema_version", &Proof::schema_version),
    json::field("request_hash", &Proof::request_hash), json::field("nonce", &Proof::nonce),
    json::field("helper_hash", &Proof::helper_hash),
    json::field("provenance_hash", &Proof::provenance_hash),
    json::field("macos_accessibility_broker", &Proof::macos_accessibility_broker),
    json::field("retained_ax_element_transaction", &Proof::retained_ax_element_transaction),
    json::field("focus_on_retained_element", &Proof::focus_on_retained_element),
    json::field("input_to_retained_pid", &Proof::input_to_retained_pid),
    json::field("post_input_identity_check", &Proof::post_input_identity_check),
    json::field("no_applescript", &Proof::no_applescript),
    json::field("no_title_relookup_after_retain", &Proof::no_title_relookup_after_retain),
    json::field("cancellation_checked_before_input", &Proof::cancellation_checked_before_input),
    json::field("replay_protected", &Proof::replay_protected));

using SignedProof = SignedAccessibilityProbeProof;
// The body stays a member of its own because the signature is made over the body alone and cannot
// cover itself.
constexpr auto kSignedProof = json::record<SignedProof>(
    "SignedAccessibilityProbeProof", json::field("body", &SignedProof::body),
    json::field("signature", &SignedProof::signature));

using Receipt = AccessibilityActionReceiptBody;
// The fields down to provenance_hash, apart from request_hash, have namesakes in
// AccessibilityActionRequest, so the caller can compare them with what it sent. Those after it are
// the helper's own findings about the window, process and element.
constexpr auto kReceiptBody = json::record<Receipt>(
    "AccessibilityActionReceiptBody", json::field("schema_version", &Receipt::schema_version),
    json::field("request_hash", &Receipt::request_hash),
    json::field("passage_id", &Receipt::passage_id), json::field("action_id", &Receipt::action_id),
    json::field("action_hash", &Receipt::action_hash), json::field("nonce", &Receipt::nonce),
    json::field("helper_hash", &Receipt::helper_hash),
    json::field("provenance_hash", &Receipt::provenance_hash),
    json::field("resolved_bundle_id", &Receipt::resolved_bundle_id),
    json::field("resolved_window_title", &Receipt::resolved_window_title),
    json::field("resolved_window_index", &Receipt::resolved_window_index),
    json::field("pid", &Receipt::pid),
    json::field("process_start_identity", &Receipt::process_start_identity),
    json::field("window_number", &Receipt::window_number),
    json::field("retained_ax_element_identity", &Receipt::retained_ax_element_identity),
    json::field("retained_same_object", &Receipt::retained_same_object),
    json::field("focused_retained_object", &Receipt::focused_retained_object),
    json::field("event_posted_to_retained_pid", &Receipt::event_posted_to_retained_pid),
    json::field("post_action_identity_verified", &Receipt::post_action_identity_verified),
    json::field("no_applescript", &Receipt::no_applescript),
    json::field("no_title_relookup_after_retain", &Receipt::no_title_relookup_after_retain),
    json::field("applied", &Receipt::applied));

using SignedReceipt = SignedAccessibilityActionReceipt;
constexpr auto kSignedReceipt = json::record<SignedReceipt>(
    "SignedAccessibilityActionReceipt", json::field("body", &SignedReceipt::body),
    json::field("signature", &SignedReceipt::signature));

template <class T>
std::expected<T, std::string> read_whole(std::string_view bytes) {
  // T picks the table, so a probe proof and an action receipt differ only in this argument.
  auto value = json::from_text<T>(bytes);
  // Only the message survives; the rest of the reader's error is dropped, which keeps its type out
  // of the public signature.
  if (!value) return std::unexpected(std::move(value.error().message));
  return std::move(*value);
}

}  // namespace

// These stand outside the unnamed namespace because the header declares the same types' JSON
// functions in the enclosing one.
TARNO_JSON_RECORD(AccessibilityProbeProofBody, kProofBody)
TARNO_JSON_RECORD(SignedAccessibilityProbeProof, kSignedProof)
TARNO_JSON_RECORD(AccessibilityActionReceiptBody, kReceiptBody)
TARNO_JSON_RECORD(SignedAccessibilityActionReceipt, kSignedReceipt)

std::expected<SignedAccessibilityProbeProof, std::string> read_probe_proof(std::string_view bytes) {
  return read_whole<SignedAccessibilityProbeProof>(bytes);
}

std::expected<SignedAccessibilityActionReceipt, std::string> read_action_receipt(
    std::string_view bytes) {
  // A value here means only that the shape fitted. A receipt with applied set to false still comes
  // back as a success, so it must go through accept_action_receipt before it is relied on.
  return read_whole<SignedAccessibilityActionReceipt>(bytes);
}

}  // namespace tarno::chat_runner::providers
