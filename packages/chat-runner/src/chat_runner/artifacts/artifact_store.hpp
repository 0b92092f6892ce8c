#pragma once

// Files that providers return with their output, kept on the Station in a content-addressed
// folder beside the state path ("{stem}.artifacts/", one file per distinct content named by its
// SHA-256). Results carry only their descriptions. The folder is bounded: 8 MiB per artifact,
// 512 MiB and fewer than 256 older files in all, the oldest pruned first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "chat_runner/artifacts/provider_output.hpp"
#include "core/action_result/result_attachments.hpp"

namespace tarno::chat_runner::artifacts {

struct ArtifactError {
  enum class Kind : std::uint8_t {
    InvalidArtifact,  // a name or media type that cannot be described
    OverLimits,       // empty, too large, or more than the action may carry
    Storage,          // the folder or a file failed; `message` says how
  };
  Kind kind;
  std::string message;
  bool operator==(const ArtifactError&) const = default;
};

class ArtifactStore {
 public:
  static constexpr std::uint64_t kArtifactByteLimit = 8388608;
  static constexpr std::uint64_t kTotalBudgetBytes = 536870912;
  static constexpr std::size_t kMaxFiles = 256;

  // "{stem}.artifacts" beside `state_path`; touches nothing on disk.
  static ArtifactStore beside(const std::filesystem::path& state_path);

  const std::filesystem::path& root() const { return root_; }

  // Keeps every artifact (reusing a file that already holds the same bytes) after making room,
  // and describes them in input order. `allowance` is what the action's output limit leaves for
  // artifacts. Limits are checked before the disk is touched; a later failure leaves the
  // artifacts before it in the folder. Takes no lock: concurrent actions may retain at once.
  std::expected<std::vector<core::ActionArtifact>, ArtifactError> retain(
      std::vector<ProviderArtifact> artifacts, std::uint64_t allowance) const;

  std::expected<core::ActionArtifact, ArtifactError> retain_one(
      const ProviderArtifact& artifact) const;

 private:
  explicit ArtifactStore(std::filesystem::path root) : root_(std::move(root)) {}

  std::expected<void, ArtifactError> prune_for(std::uint64_t incoming_bytes) const;

  std::filesystem::path root_;
};

}  // namespace tarno::chat_runner::artifacts
