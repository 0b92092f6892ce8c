#pragma once

// A Passage's seal and its portable export, and the release of held-back local output.

#include <cstdint>
#include <map>
#include <string>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct SealView {
  json::Value seal;  // kept exactly as received; null is a value
  bool operator==(const SealView&) const = default;
};
TARNO_JSON_DECLARE(SealView);

struct PortableSealExportView {
  std::string filename;
  std::string json;  // the file's whole content, saved unchanged
  bool operator==(const PortableSealExportView&) const = default;
};
TARNO_JSON_DECLARE(PortableSealExportView);

struct LocalReleaseView {
  std::string review_id;
  std::string handle;
  std::string action_hash;
  std::string contract_hash;
  std::string status;
  std::string delivery;  // "delivered", "pending_reconnect", or anything else: a recorded request
  std::int64_t expires_at_ms = 0;
  std::map<std::string, std::uint64_t>
      category_counts;  // ordered by key; a repeated key keeps the last
  std::uint64_t value_count = 0;
  std::uint64_t artifact_count = 0;
  bool operator==(const LocalReleaseView&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseView);

// Input.
struct LocalReleaseRequestInput {
  std::string handle;
  std::string idempotency_key;
  bool operator==(const LocalReleaseRequestInput&) const = default;
};
TARNO_JSON_DECLARE(LocalReleaseRequestInput);

}  // namespace tarno::api
