#pragma once

// What the custody panels share: status labels, the remaining steps of a
// Passage in plan order, the handoff reasons and the signature badge.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/custody.hpp"
#include "json/value.hpp"
#include "reactive/node.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/console/search_select.hpp"

namespace tarno::ui::chat {

std::string_view custody_status_label(const custody_copy::CustodyCopy& copy,
                                      std::string_view status);

struct CustodyArtifact {
  static constexpr std::uint64_t no_sequence = std::numeric_limits<std::uint64_t>::max();
  std::string id;
  std::string kind;
  std::string risk;
  std::uint64_t sequence = no_sequence;
  bool operator==(const CustodyArtifact&) const = default;
};

// Sorted by plan sequence, then identifier; steps without a sequence last.
std::vector<CustodyArtifact> custody_artifacts(const std::vector<std::string>& remaining,
                                               const std::optional<json::Value>& plan);

std::vector<console::SearchOption> custody_reason_options(const custody_copy::CustodyCopy& copy);

// A present Station signature: "Verified" only when the service verified it,
// else "Not verified", then the short signed content hash.
reactive::Node custody_signature(const custody_copy::CustodyCopy& copy,
                                 const api::CustodySignatureProjectionView& signature);

}  // namespace tarno::ui::chat
