#include "core/domain/capability.hpp"

#include <ostream>

#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Name = json::EnumName<Capability>;
constexpr auto kCapability = json::enum_spec<Capability>(
    "Capability", Name{Capability::FilesystemRead, "filesystem.read"},
    Name{Capability::FilesystemWrite, "filesystem.write"},
    Name{Capability::ProcessExecSandboxed, "process.exec_sandboxed"},
    Name{Capability::ProcessExecHost, "process.exec_host"},
    Name{Capability::BrowserAutomate, "browser.automate"},
    Name{Capability::ComputerObserve, "computer.observe"},
    Name{Capability::ComputerControl, "computer.control"},
    Name{Capability::NetworkEgress, "network.egress"}, Name{Capability::SecretsUse, "secrets.use"},
    Name{Capability::ModelLocal, "model.local"});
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
  if (!found) return reader.fail(json::unknown_variant_message(name, kCapability.wire_names()));
  value = *found;
  return true;
}

}  // namespace tarno::core
