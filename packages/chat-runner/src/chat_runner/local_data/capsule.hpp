#pragma once

// The Station's encrypted store of local data: the tokens that stand for local values in action
// results and the ledger of outputs retained for an owner's release. The whole content lives in
// memory for the runtime's life; every change is written at once as one sealed file, replaced
// whole (temporary file, flush, rename, folder flush), so a crash leaves the old or new file.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat_runner/artifacts/provider_output.hpp"
#include "chat_runner/credentials/runner_token_store.hpp"
#include "chat_runner/local_data/capsule_file.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/action_result/result_attachments.hpp"
#include "core/crypto/content_key.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/identifiers.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "core/local_release/local_release_review.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::local_data {

// One provider artifact as a local release carries it.
struct LocalReleaseArtifact {
  std::string label;  // "artifact-{position among all the provider's artifacts, from 1}"
  std::optional<std::string> media_type;
  std::uint64_t size_bytes = 0;
  std::vector<std::uint8_t> content;
};

// The provider's artifacts in order; empty ones are skipped but keep their number.
std::vector<LocalReleaseArtifact> local_release_artifacts(
    const std::vector<artifacts::ProviderArtifact>& provider_artifacts);

// What the pipeline knows of a "local_first" action, to describe its release.
struct LocalReleaseContext {
  std::string tool;
  std::vector<LocalReleaseArtifact> artifacts;
  core::StationId station_id;
  core::ContentHash contract_hash;
  core::ContentHash action_hash;
  std::uint64_t output_limit = 0;  // the signed action's output byte limit
  core::Capability required_capability = core::Capability::FilesystemRead;
};

struct TransformedOutput {
  json::Value output;  // what may leave the Station
  core::LocalDataTransformSummary summary;
};

// The capsule is rewritten whole at every change, so new tokens and releases may take it only up
// to this many bytes of plaintext; past it an output is refused ("Station local data capsule is
// full") and nothing of it is kept.
inline constexpr std::size_t kCapsuleBudgetBytes = 64 * 1024 * 1024;

// The largest capsule file a budget allows: the budget, room for release decisions (recorded
// whatever the budget, at most 4096 of a few hundred bytes each) and the seal's nonce and tag.
constexpr std::size_t capsule_read_cap(std::size_t budget_bytes) {
  return budget_bytes + 2 * 1024 * 1024 + 40;
}

// The output that stands in for a local-first output: it names the release the owner may make.
std::expected<json::Value, RunnerError> local_release_placeholder(
    const core::LocalReleaseDescriptor& descriptor);

// What the owner is asked to consent to when a release is reviewed.
struct ReleaseConsentIntent {
  std::string tool;
  core::Capability required_capability;
};

class LocalDataCapsule {
 public:
  // The key from the store (made, stored and read back on first use) and the file
  // "{stem}.local-data-capsule" beside the state path, or an empty capsule when there is none
  // yet. Writes nothing to the capsule file.
  static std::expected<std::unique_ptr<LocalDataCapsule>, RunnerError> load_or_create(
      const RunnerTokenStore& store, const std::filesystem::path& state_path,
      std::size_t budget_bytes = kCapsuleBudgetBytes);

  LocalDataCapsule(const LocalDataCapsule&) = delete;
  LocalDataCapsule& operator=(const LocalDataCapsule&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // False for good after the first failed write, until the runtime restarts.
  bool persistable() const { return persistable_.load(std::memory_order_acquire); }

  // What of `output` may leave under `mode`: everything ("standard"), tokens for every
  // non-empty text ("protected"), or only a placeholder naming a new local release
  // ("local_first", which needs `release`). Tokens and releases are written before it returns.
  std::expected<TransformedOutput, RunnerError> transform_output(
      const core::PassageId& passage_id, const core::ActionId& action_id,
      core::DataEgressMode mode, const json::Value& output, std::int64_t now_ms,
      const std::optional<LocalReleaseContext>& release = std::nullopt);

  // `arguments` with every token of `passage_id` replaced by its value. A token of another
  // Passage, an unknown token or a marker left over refuses the whole value. Writes nothing.
  std::expected<json::Value, RunnerError> detokenize_arguments(
      const json::Value& arguments, const core::PassageId& passage_id) const;

  // The receipt of a decision already recorded for this very review; none when the handle is
  // unknown or undecided.
  std::expected<std::optional<core::LocalReleaseReceiptBody>, RunnerError> replay_release(
      const core::LocalReleaseReviewEnvelope& envelope) const;
  std::expected<ReleaseConsentIntent, RunnerError> release_consent_intent(
      const core::LocalReleaseDescriptor& descriptor) const;
  // Records the first decision durably (a later call for the same review gets that one back)
  // and returns its receipt body, unsigned.
  std::expected<core::LocalReleaseReceiptBody, RunnerError> resolve_release(
      const core::LocalReleaseReviewEnvelope& envelope, core::LocalReleaseDecisionKind kind,
      std::string_view reason_code, std::int64_t decided_at_ms);

  // The sealed file bytes of `file` (a fresh nonce each time).
  std::expected<core::Bytes, RunnerError> encode(const CapsuleFile& file) const;
  // Replaces the capsule file with `bytes`; the first failure makes the capsule refuse every
  // later write.
  std::expected<void, RunnerError> persist_blob(const core::Bytes& bytes);

 private:
  LocalDataCapsule(std::filesystem::path path, core::AuditContentKey key, CapsuleFile file,
                   std::size_t budget_bytes)
      : path_(std::move(path)),
        key_(std::move(key)),
        budget_bytes_(budget_bytes),
        file_(std::move(file)) {}

  std::expected<void, RunnerError> require_persistable() const;

  std::filesystem::path path_;
  core::AuditContentKey key_;
  std::size_t budget_bytes_;
  mutable std::mutex mutex_;  // guards file_, and every write of the file
  CapsuleFile file_;
  std::atomic<bool> persistable_{true};
};

}  // namespace tarno::chat_runner::local_data
