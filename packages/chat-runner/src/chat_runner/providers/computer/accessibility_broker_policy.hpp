#pragma once

// The owner's pin of the signed accessibility helper: its path, the one key it signs with, its
// code-signing provenance and the digest of its file.

#include <filesystem>
#include <string>

#include "core/domain/content_hash.hpp"
#include "core/domain/detached_signature.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::providers {

// Only its canonical hash reaches the helper.
struct AccessibilityHelperProvenance {
  std::string team_id;
  std::string signing_identifier;
  core::ContentHash designated_requirement_hash;
  bool operator==(const AccessibilityHelperProvenance&) const = default;
};
TARNO_JSON_DECLARE(AccessibilityHelperProvenance);

struct AccessibilityBrokerPolicy {
  std::filesystem::path helper_path;  // absolute and canonical
  core::SigningKeyMetadata signing_key;
  AccessibilityHelperProvenance provenance;
  core::ContentHash helper_sha256;
  bool operator==(const AccessibilityBrokerPolicy&) const = default;
};

}  // namespace tarno::chat_runner::providers
