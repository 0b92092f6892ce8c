/*
 * Writes the Station's tool inventory as JSON and computes the digest of its tool list. The digest
 * makes one pass over the descriptors to check names, versions and order, then hashes the list
 * through a view that writes it as a bare array. Order is part of the hashed bytes, which is why
 * an unsorted list is refused and not sorted here.
 */
#include "core/action/capability_snapshot.hpp"

#include "core/domain/canonical_json.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

constexpr std::size_t kMaxToolNameBytes = 256;
constexpr std::size_t kMaxProviderVersionBytes = 128;

constexpr auto kToolDescriptor = json::record<ToolDescriptor>(
    "ToolDescriptor", json::field("name", &ToolDescriptor::name),
    json::field("required_capability", &ToolDescriptor::required_capability),
    json::field("effect_expectation", &ToolDescriptor::effect_expectation,
                json::omit_if(is_read_only)),
    json::field("descriptor_hash", &ToolDescriptor::descriptor_hash),
    json::field("provider_version", &ToolDescriptor::provider_version));

constexpr auto kCapabilitySnapshot = json::record<CapabilitySnapshot>(
    "CapabilitySnapshot", json::field("station_id", &CapabilitySnapshot::station_id),
    json::field("config_revision", &CapabilitySnapshot::config_revision),
    json::field("tools", &CapabilitySnapshot::tools));

// The list as it is hashed: the descriptors without copying them.
struct ToolList {
  // Borrowed, not owned: the descriptors must outlive the ToolList, which here lives only for the
  // hashing call.
  std::span<const ToolDescriptor> tools;
};
void write_json(json::Writer& writer, const ToolList& list) {
  json::write_json_array(writer, list.tools);
}

}  // namespace

void write_json(json::Writer& writer, const ToolDescriptor& value) {
  json::write_record(writer, value, kToolDescriptor);
}

// Writes the tools in the order they are stored and checks nothing; only descriptor_digest
// enforces the sorting.
void write_json(json::Writer& writer, const CapabilitySnapshot& value) {
  json::write_record(writer, value, kCapabilitySnapshot);
}

std::expected<ContentHash, DomainError> CapabilitySnapshot::descriptor_digest(
    std::span<const ToolDescriptor> tools) {
  // Null until the first descriptor has passed, so that one has nothing to be compared with.
  const ToolDescriptor* previous = nullptr;
  // Comparing neighbours is enough, since strict order between each pair rules out duplicates
  // anywhere in the list. Names "a", "b" pass, while "a", "a" and "b", "a" both fail.
  for (const auto& tool : tools) {
    if (auto name = validate_text("tool_descriptor_name", tool.name, kMaxToolNameBytes); !name)
      return std::unexpected(std::move(name.error()));
    if (auto version =
            validate_text("tool_provider_version", tool.provider_version, kMaxProviderVersionBytes);
        !version)
      return std::unexpected(std::move(version.error()));
    // std::string compares its chars as unsigned bytes, a proper prefix first.
    if (previous && !(previous->name < tool.name))
      return std::unexpected(DomainError::duplicate("or unsorted Station tool descriptor"));
    previous = &tool;
  }
  // An empty list skips the loop and is hashed as an empty array.
  return ContentHash::of_canonical(ToolList{tools});
}

}  // namespace tarno::core
