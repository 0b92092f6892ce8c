/*
 * Stores artifact bytes on disk under their content hash and returns descriptions of them. A batch
 * passes through retain, which checks the sizes, prepares the folder, has prune_for free space for
 * the whole batch and then sends the artifacts one by one to retain_one; the first error ends the
 * batch. The store holds no state but its root path, so pruning reads sizes and times from the
 * folder again on each call. Calling retain_one directly skips the limits, the folder setup and
 * the pruning.
 */
#include "chat_runner/artifacts/artifact_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "chat_runner/credentials/private_file.hpp"
#include "chat_runner/credentials/state_paths.hpp"
#include "core/domain/content_hash.hpp"

namespace tarno::chat_runner::artifacts {
namespace {

constexpr std::size_t kMaxNameBytes = 512;
constexpr std::size_t kMaxMediaTypeBytes = 256;

ArtifactError storage(std::string message) {
  return ArtifactError{ArtifactError::Kind::Storage, std::move(message)};
}
ArtifactError invalid(std::string message) {
  return ArtifactError{ArtifactError::Kind::InvalidArtifact, std::move(message)};
}

// The result is a view into `text` and must not outlive it. For " a.txt\n" the first kept index is
// 1 and the last is 5, giving 5 characters; blank input gives an empty view, which retain_one
// refuses.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

struct OldFile {
  std::filesystem::path path;
  std::optional<std::filesystem::file_time_type> modified;  // none when the system cannot say
  std::uint64_t size;
};

}  // namespace

ArtifactStore ArtifactStore::beside(const std::filesystem::path& state_path) {
  return ArtifactStore(state_sibling(state_path, "artifacts"));
}

std::expected<std::vector<core::ActionArtifact>, ArtifactError> ArtifactStore::retain(
    std::vector<ProviderArtifact> artifacts, std::uint64_t allowance) const {
  std::uint64_t total = 0;
  for (const auto& artifact : artifacts) {
    const std::uint64_t size = artifact.content.size();
    // Comparing with max - size asks whether total + size would wrap without doing the addition
    // that wraps.
    if (size == 0 || size > kArtifactByteLimit || total > std::numeric_limits<std::uint64_t>::max() - size)
      return std::unexpected(ArtifactError{ArtifactError::Kind::OverLimits, "artifact limits exceeded"});
    total += size;
  }
  if (total > allowance)
    return std::unexpected(ArtifactError{ArtifactError::Kind::OverLimits, "artifact limits exceeded"});
  if (artifacts.empty()) return std::vector<core::ActionArtifact>{};

  std::error_code error;
  std::filesystem::create_directories(root_, error);
  if (error) return std::unexpected(storage(error.message()));
  // create_directories leaves the mode of an existing folder as it is, and that of a new one
  // depends on the umask, so owner-only access is set here for both.
  if (::chmod(root_.c_str(), 0700) != 0)
    return std::unexpected(storage(std::error_code(errno, std::generic_category()).message()));
  // The full total is reserved, even for bytes the folder already holds; a file pruned here that
  // the batch needs is written again by retain_one.
  if (auto room = prune_for(total); !room) return std::unexpected(std::move(room.error()));

  std::vector<core::ActionArtifact> described;
  described.reserve(artifacts.size());
  for (const auto& artifact : artifacts) {
    auto one = retain_one(artifact);
    if (!one) return std::unexpected(std::move(one.error()));
    described.push_back(std::move(*one));
  }
  return described;
}

std::expected<void, ArtifactError> ArtifactStore::prune_for(std::uint64_t incoming_bytes) const {
  std::error_code error;
  std::filesystem::directory_iterator listing(root_, error);
  if (error) return std::unexpected(storage(error.message()));
  std::vector<OldFile> files;
  for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
    if (error) return std::unexpected(storage(error.message()));
    // Folders and links are neither counted nor removed.
    std::error_code entry_error;
    const auto status = listing->symlink_status(entry_error);
    if (entry_error || !std::filesystem::is_regular_file(status)) continue;
    const auto size = listing->file_size(entry_error);
    if (entry_error) continue;
    std::error_code time_error;
    const auto modified = listing->last_write_time(time_error);
    files.push_back(OldFile{listing->path(), time_error ? std::nullopt : std::optional(modified), size});
  }
  // Unknown times first, then the oldest; ties keep the listing order.
  std::stable_sort(files.begin(), files.end(), [](const OldFile& a, const OldFile& b) {
    return a.modified < b.modified;
  });

  std::uint64_t existing = 0;
  for (const auto& file : files) existing += file.size;
  std::size_t count = files.size();
  // Without the 0 branch, a batch above the total budget would wrap the unsigned difference to a
  // huge budget. A batch of 8 MiB leaves 504 MiB for older files.
  const std::uint64_t budget = incoming_bytes > kTotalBudgetBytes ? 0 : kTotalBudgetBytes - incoming_bytes;
  for (const auto& file : files) {
    // Both bounds must hold before pruning stops. With 300 small files the first 45 go, which
    // leaves 255.
    if (existing <= budget && count < kMaxFiles) break;
    // A file that a concurrent prune already removed gives false with no error, and is still taken
    // off the sums.
    if (!std::filesystem::remove(file.path, error) && error)
      return std::unexpected(storage(error.message()));
    existing -= std::min(existing, file.size);
    --count;
  }
  return {};
}

std::expected<core::ActionArtifact, ArtifactError> ArtifactStore::retain_one(
    const ProviderArtifact& artifact) const {
  const auto name = trimmed(artifact.name);
  // The length 3 keeps the leading NUL in the search set; without it the view would end at that
  // NUL and be empty, and no character would be refused.
  if (name.empty() || name.size() > kMaxNameBytes ||
      name.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos)
    return std::unexpected(invalid("artifact name is invalid"));
  const auto media_type = trimmed(artifact.media_type);
  if (media_type.empty() || media_type.size() > kMaxMediaTypeBytes)
    return std::unexpected(invalid("artifact media type is invalid"));

  // The content alone decides the file name, so equal bytes under two names share one file and
  // differ just in their descriptions.
  const auto digest = core::ContentHash::digest(artifact.content);
  const auto path = root_ / digest.to_hex();
  const std::string_view content(reinterpret_cast<const char*>(artifact.content.data()),
                                 artifact.content.size());
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    // A file of another size is not this artifact: read no more than the artifact holds.
    auto existing = read_private_file(path, artifact.content.size());
    if (!existing) return std::unexpected(storage(existing.error().message));
    // A file that vanished between the look and the read is written again below.
    if (*existing && **existing != content)
      return std::unexpected(storage("digest collision or corrupt retained artifact"));
    if (*existing) return core::ActionArtifact{std::string(name), digest, artifact.content.size(), std::string(media_type)};
  }
  // Written whole under a temporary name and renamed, so the name never shows a torn file.
  if (auto written = persist_private_file(path, content); !written) {
    // Another action that wrote the same bytes at the same time may have won the rename.
    if (!std::filesystem::exists(path, error)) return std::unexpected(storage(written.error().message));
  }
  return core::ActionArtifact{std::string(name), digest, artifact.content.size(), std::string(media_type)};
}

}  // namespace tarno::chat_runner::artifacts
