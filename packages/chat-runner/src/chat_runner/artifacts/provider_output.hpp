#pragma once

// What a provider call gives back to the action pipeline: the output value, the files it
// produced and the file changes it made.

#include <cstdint>
#include <string>
#include <vector>

#include "core/change_journal/change_details.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::artifacts {

struct ProviderArtifact {
  std::string name;        // as the provider gives it
  std::string media_type;  // as the provider gives it
  std::vector<std::uint8_t> content;
};

struct ProviderOutput {
  json::Value output;
  std::vector<ProviderArtifact> artifacts = {};
  std::vector<core::ChangeDetails> changes = {};

  // Appends one change; the filesystem provider attaches its recoverable writes this way.
  static ProviderOutput with_change(ProviderOutput output, core::ChangeDetails change) {
    output.changes.push_back(std::move(change));
    return output;
  }
};

}  // namespace tarno::chat_runner::artifacts
