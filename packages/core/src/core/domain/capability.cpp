/*
 * Maps capabilities to and from their wire names through a single table, which serves display
 * text, lookup by name, JSON values and JSON map keys.
 */
#include "core/domain/capability.hpp"

#include <ostream>

#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using CapabilityName = json::EnumName<Capability>;
constexpr auto kCapability = json::enum_spec<Capability>(
    "Capability", CapabilityName{Capability::FilesystemRead, "filesystem.read"},
    CapabilityName{Capability::FilesystemWrite, "filesystem.write"},
    CapabilityName{Capability::ProcessExecSandboxed, "process.exec_sandboxed"},
    CapabilityName{Capability::ProcessExecHost, "process.exec_host"},
    CapabilityName{Capability::BrowserAutomate, "browser.automate"},
    CapabilityName{Capability::ComputerObserve, "computer.observe"},
    CapabilityName{Capability::ComputerControl, "computer.control"},
    CapabilityName{Capability::NetworkEgress, "network.egress"},
    CapabilityName{Capability::SecretsUse, "secrets.use"},
    CapabilityName{Capability::ModelLocal, "model.local"});
// Compares the table with the count only: a capability added to one of them stops the build, while
// an enumerator missing from both passes this check.
static_assert(kCapability.names.size() == kCapabilityCount);

}  // namespace

std::string_view to_string(Capability capability) {
  return kCapability.name_of(capability);
}

std::optional<Capability> capability_from_name(std::string_view name) {
  return kCapability.parse(name);
}

std::ostream& operator<<(std::ostream& out, Capability capability) {
  return out << to_string(capability);
}

TARNO_JSON_ENUM(Capability, kCapability)

bool read_capability_key(json::Reader& reader, std::string_view name, Capability& value) {
  const auto found = kCapability.parse(name);
  // The caller has already taken the key from the reader as text, so the name is parsed here
  // instead of being read as a value. On refusal `value` stays as it was, and the message is built
  // from the refused name and the table's wire names.
  if (!found) return reader.fail(json::unknown_variant_message(name, kCapability.wire_names()));
  value = *found;
  return true;
}

}  // namespace tarno::core
