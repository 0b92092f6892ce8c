/*
 * Checks the form of a release descriptor and its artifacts, and maps media types to their one
 * accepted spelling. The descriptor's validate goes from the handle and ids to the sizes, the time
 * window and the categories, and last hands each artifact to that type's own validate. The first
 * failure is returned and ends the work. Duplicate labels can be seen only from the descriptor,
 * since an artifact knows just its own.
 */
#include "core/local_release/local_release_descriptor.hpp"

#include <array>
#include <set>

#include "core/domain/domain_failure.hpp"
#include "core/domain/saturating.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

// Keep the entries in lower case, because the matching entry is returned as written and becomes
// the required spelling. The size must equal the number of entries: unused places would hold empty
// views, and an empty media type would then match one.
constexpr std::array<std::string_view, 18> kMediaTypes = {
    "application/json", "application/octet-stream",
    "application/pdf",  "application/zip",
    "audio/mpeg",       "audio/ogg",
    "audio/wav",        "image/gif",
    "image/jpeg",       "image/png",
    "image/svg+xml",    "image/webp",
    "text/csv",         "text/html",
    "text/markdown",    "text/plain",
    "video/mp4",        "video/webm"};

constexpr std::string_view kHandlePrefix = "lr_";
constexpr std::string_view kLabelPrefix = "artifact-";
constexpr std::size_t kMaxCategoryBytes = 128;
constexpr std::size_t kMaxLabelBytes = 64;

constexpr auto kArtifactMetadata = json::record<LocalReleaseArtifactMetadata>(
    "LocalReleaseArtifactMetadata", json::field("label", &LocalReleaseArtifactMetadata::label),
    json::field("media_type", &LocalReleaseArtifactMetadata::media_type),
    json::field("size_bytes", &LocalReleaseArtifactMetadata::size_bytes));

using Descriptor = LocalReleaseDescriptor;
constexpr auto kDescriptor =
    json::record<Descriptor>("LocalReleaseDescriptor", json::field("handle", &Descriptor::handle),
                             json::field("station_id", &Descriptor::station_id),
                             json::field("passage_id", &Descriptor::passage_id),
                             json::field("action_id", &Descriptor::action_id),
                             json::field("contract_hash", &Descriptor::contract_hash),
                             json::field("action_hash", &Descriptor::action_hash),
                             json::field("output_commitment", &Descriptor::output_commitment),
                             json::field("category_counts", &Descriptor::category_counts),
                             json::field("value_count", &Descriptor::value_count),
                             json::field("output_size_bytes", &Descriptor::output_size_bytes),
                             json::field("artifacts", &Descriptor::artifacts),
                             json::field("created_at_ms", &Descriptor::created_at_ms),
                             json::field("expires_at_ms", &Descriptor::expires_at_ms));

char fold_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_handle(std::string_view handle) {
  // The size test refuses the bare prefix: "lr_" fails, while "lr_a" is the shortest handle
  // accepted.
  if (handle.size() <= kHandlePrefix.size() || !handle.starts_with(kHandlePrefix)) return false;
  for (const char c : handle.substr(kHandlePrefix.size()))
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

// An unsigned 32-bit decimal: one optional "+", leading zeros allowed, at least one digit.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // Just one sign is dropped, so "++1" fails at the digit test, and "+" alone is caught by the
  // empty test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the value below 2^32 before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is. "4294967295" passes and "4294967296" gives
    // none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_artifact_label(std::string_view label) {
  if (!label.starts_with(kLabelPrefix)) return false;
  // Since the number is parsed and not compared as text, "artifact-7" and "artifact-007" both
  // pass; "artifact-0" and "artifact-" do not.
  const auto number = parse_u32(label.substr(kLabelPrefix.size()));
  return number && *number != 0;
}

}  // namespace

std::optional<std::string_view> canonical_local_release_media_type(std::string_view media_type) {
  for (const std::string_view entry : kMediaTypes) {
    // Equal sizes are also what allows the loop below to index both views with one counter.
    if (entry.size() != media_type.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < entry.size() && same; ++i)
      same = fold_ascii(entry[i]) == fold_ascii(media_type[i]);
    // The result points into the static table and not into the argument, so it stays valid after
    // the caller's text is gone.
    if (same) return entry;
  }
  return std::nullopt;
}

std::expected<void, DomainError> LocalReleaseArtifactMetadata::validate() const {
  constexpr std::string_view kLabel = "local release artifact label";
  if (auto text = validate_text(kLabel, label, kMaxLabelBytes); !text) return text;
  if (!is_artifact_label(label)) return fail(DomainError::invalid_encoding(kLabel));
  // A zero size is reported with the same error kind as a nil id.
  if (size_bytes == 0) return fail(DomainError::nil_id("local release artifact size"));
  // An absent media type passes. A present one must already be in canonical form: "Text/Plain"
  // maps to "text/plain", which differs from it, and an unlisted type maps to none, which equals
  // no string. Both fail.
  if (media_type && canonical_local_release_media_type(*media_type) != *media_type)
    return fail(DomainError::invalid_encoding("local release artifact media type"));
  return {};
}

std::expected<void, DomainError> LocalReleaseDescriptor::validate() const {
  constexpr std::string_view kHandle = "local release handle";
  if (auto text = validate_text(kHandle, handle, kMaxHandleBytes); !text) return text;
  if (!is_handle(handle)) return fail(DomainError::invalid_encoding(kHandle));
  if (auto ok = require_not_nil("local release station", station_id); !ok) return ok;
  if (auto ok = require_not_nil("local release passage", passage_id); !ok) return ok;
  if (auto ok = require_not_nil("local release action", action_id); !ok) return ok;
  if (value_count == 0 || output_size_bytes == 0)
    return fail(DomainError::nil_id("local release output metadata"));
  if (output_size_bytes > kMaxOutputBytes)
    return fail(
        DomainError::resource_limit_exceeded("local_release_output_bytes", kMaxOutputBytes));
  // Saturating, because the times have not been checked yet and a plain subtraction of extreme
  // values would overflow. Created at 1000, a descriptor may expire from 1001 to 901000; at 901001
  // the window is 900001 and fails.
  const std::int64_t window = saturating_sub(expires_at_ms, created_at_ms);
  if (created_at_ms < 1 || window < 1 || window > kMaxWindowMs)
    return fail(DomainError::invalid_time_range("local release descriptor"));
  // At least one category is required, while the artifact list may be empty. Both faults share one
  // error.
  if (category_counts.empty() || artifacts.size() > kMaxArtifacts)
    return fail(DomainError::parent_mismatch("local release preview",
                                             "bounded category and artifact metadata"));
  for (const auto& [name, count] : category_counts) {
    if (auto text = validate_text("local release category", name, kMaxCategoryBytes); !text)
      return text;
    if (count == 0) return fail(DomainError::nil_id("local release category count"));
  }
  // The views borrow the labels held in artifacts, which is const here and outlives the set.
  // Labels are compared as text, so "artifact-1" and "artifact-01" count as different.
  std::set<std::string_view> labels;
  for (const auto& artifact : artifacts) {
    if (auto ok = artifact.validate(); !ok) return ok;
    if (!labels.insert(artifact.label).second)
      return fail(DomainError::duplicate("local release artifact label"));
  }
  return {};
}

TARNO_JSON_RECORD(LocalReleaseArtifactMetadata, kArtifactMetadata)
TARNO_JSON_RECORD(LocalReleaseDescriptor, kDescriptor)

}  // namespace tarno::core
