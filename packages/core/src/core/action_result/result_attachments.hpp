#pragma once

// What a result body carries beside its outcome: the artifacts an action produced, how it ran,
// and what became of data that its egress mode keeps on the Station. Plain values: their
// limits are the result body's rule.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/domain/content_hash.hpp"
#include "core/domain/data_egress.hpp"
#include "core/local_release/local_release_descriptor.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct ActionArtifact {
  std::string name;
  ContentHash content_hash;  // of the artifact's bytes
  std::uint64_t size_bytes = 0;
  std::optional<std::string> media_type;  // written as null when none
  bool operator==(const ActionArtifact&) const = default;
};
TARNO_JSON_DECLARE(ActionArtifact);

struct ExecutionMetadata {
  std::string provider;
  std::uint32_t attempt = 0;
  std::int64_t started_at_ms = 0;
  std::int64_t completed_at_ms = 0;
  std::optional<std::int32_t> exit_code;  // written as null when none
  bool operator==(const ExecutionMetadata&) const = default;
};
TARNO_JSON_DECLARE(ExecutionMetadata);

struct LocalDataTransformSummary {
  DataEgressMode mode = DataEgressMode::LocalFirst;
  std::map<std::string, std::uint64_t> transformed_categories;  // byte order of the names
  bool owner_release_required = false;
  // Both left out when none, so a hash never sees a null for them.
  std::optional<LocalReleaseDescriptor> release;
  std::optional<LocalReleaseReceiptCommitment> release_receipt;
  bool operator==(const LocalDataTransformSummary&) const = default;
};
TARNO_JSON_DECLARE(LocalDataTransformSummary);

}  // namespace tarno::core
