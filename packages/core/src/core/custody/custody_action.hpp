#pragma once

// Actions that run after a handoff: the service wraps each action envelope with the custody it
// claims (epoch and commit hash) and signs that binding too; the custodian Station admits the
// action only against the committed custody, and signs its result together with the binding.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/action/action_envelope.hpp"
#include "core/action/bounded_action_intent.hpp"
#include "core/action_result/action_result.hpp"
#include "core/custody/custody_epoch.hpp"
#include "core/custody/handoff_commit.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// The custody an action runs under: its epoch and the commit that opened that epoch.
struct CustodyActionBinding {
  CustodyEpoch epoch;  // never 0 when read
  ContentHash handoff_commit_hash;
  bool operator==(const CustodyActionBinding&) const = default;
};
TARNO_JSON_DECLARE(CustodyActionBinding);

// The three members as read, before SignedCustodyActionEnvelope::make runs on them.
struct SignedCustodyActionEnvelopeWire {
  ActionEnvelope action;  // its reader checks the intent and the action hash
  CustodyActionBinding custody;
  DetachedSignature custody_signature;
  bool operator==(const SignedCustodyActionEnvelopeWire&) const = default;
};
bool read_json(json::Reader& reader, SignedCustodyActionEnvelopeWire& value);

struct SignedCustodyActionEnvelope {
  static constexpr std::string_view kSigningDomain = "tarno.custody.action-envelope.v1";

  ActionEnvelope action;
  CustodyActionBinding custody;
  DetachedSignature custody_signature;  // the service's, over action_hash and custody

  // The intent's rule, its hash against action_hash, then an epoch of at least 2. Signatures
  // are not looked at.
  static std::expected<SignedCustodyActionEnvelope, DomainError> make(
      ActionEnvelope action, CustodyActionBinding custody, DetachedSignature custody_signature);

  // The action's execution rules at `now_ms`, its service signature, the epoch, the custody
  // signature (both by `service_key`), then authorize_post_handoff_action. `committed` is null
  // when no handoff has been committed for the Passage.
  std::expected<void, DomainError> verify(const SigningKeyMetadata& service_key,
                                          const CommittedCustody* committed,
                                          CustodyEpoch current_epoch, std::int64_t now_ms) const;

  bool operator==(const SignedCustodyActionEnvelope&) const = default;
};
// Reads a SignedCustodyActionEnvelopeWire, then make; its error fails the read.
bool read_json(json::Reader& reader, SignedCustodyActionEnvelope& value);

// The intent fits the committed custody: same epoch and commit, same Passage and contract, the
// new custodian Station and Chamber, an allowed step, issued no earlier than the commit.
std::expected<void, DomainError> authorize_post_handoff_action(const BoundedActionIntent& intent,
                                                               const CustodyActionBinding& custody,
                                                               const CommittedCustody* committed,
                                                               CustodyEpoch current_epoch);

struct SignedCustodyActionResult {
  static constexpr std::string_view kSigningDomain = "tarno.custody.action-result.v1";

  ActionResult result;
  CustodyActionBinding custody;
  DetachedSignature custody_signature;  // the custodian's device key, over result_hash and custody

  // The result body's rule, its hash against result_hash and an epoch of at least 2; then the
  // canonical {"domain", "result_hash", "custody"} the device key signs.
  static std::expected<std::string, DomainError> signing_bytes_for(
      const ActionResult& result, const CustodyActionBinding& custody);
  // The checks of signing_bytes_for; no signature is verified.
  static std::expected<SignedCustodyActionResult, DomainError> make(
      ActionResult result, CustodyActionBinding custody, DetachedSignature custody_signature);

  bool operator==(const SignedCustodyActionResult&) const = default;
};
// Compact JSON: "result", "custody", "custody_signature". Written only.
void write_json(json::Writer& writer, const SignedCustodyActionResult& value);

}  // namespace tarno::core
