#pragma once

// The Station's tool inventory as it announces it to the service. Sent only: the records have
// writers and no readers. The digest of the tool list is what the hello carries.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/action/effect_expectation.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

struct ToolDescriptor {
  std::string name;  // unique within one Station's list
  Capability required_capability = Capability::FilesystemRead;
  EffectExpectation effect_expectation = EffectExpectation::ReadOnly;  // written when may_mutate
  ContentHash descriptor_hash;  // from the tool registry, carried unchanged
  std::string provider_version;
  bool operator==(const ToolDescriptor&) const = default;
};
void write_json(json::Writer& writer, const ToolDescriptor& value);

struct CapabilitySnapshot {
  StationId station_id;
  std::uint64_t config_revision = 0;
  std::vector<ToolDescriptor> tools;  // sorted by name, byte-wise, no name twice

  // The hash of the canonical JSON array of `tools`, which must already be sorted: each name
  // not blank and at most 256 bytes, each provider_version not blank and at most 128 bytes,
  // then each name strictly after the one before, else Duplicate("or unsorted Station tool
  // descriptor"). The first descriptor that breaks a rule gives the error.
  static std::expected<ContentHash, DomainError> descriptor_digest(
      std::span<const ToolDescriptor> tools);

  bool operator==(const CapabilitySnapshot&) const = default;
};
void write_json(json::Writer& writer, const CapabilitySnapshot& value);

}  // namespace tarno::core
