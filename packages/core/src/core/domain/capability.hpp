#pragma once

// The ten kinds of power an action may need on a Station. Capabilities order by declaration,
// not by name: sets and maps of them, and so canonical bytes and hashes, follow this order.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "json/fwd.hpp"

namespace tarno::core {

enum class Capability : std::uint8_t {
  FilesystemRead,        // "filesystem.read"
  FilesystemWrite,       // "filesystem.write"
  ProcessExecSandboxed,  // "process.exec_sandboxed"
  ProcessExecHost,       // "process.exec_host"
  BrowserAutomate,       // "browser.automate"
  ComputerObserve,       // "computer.observe"
  ComputerControl,       // "computer.control"
  NetworkEgress,         // "network.egress"
  SecretsUse,            // "secrets.use"
  ModelLocal,            // "model.local"
};
inline constexpr std::size_t kCapabilityCount = 10;

// The enum's own order is the declaration index, so the standard containers keep it.
using CapabilitySet = std::set<Capability>;
template <class T>
using CapabilityMap = std::map<Capability, T>;

// The wire name, which is also the display text.
std::string_view to_string(Capability capability);
// Exactly a wire name, byte for byte.
std::optional<Capability> capability_from_name(std::string_view name);
std::ostream& operator<<(std::ostream& out, Capability capability);

bool read_json(json::Reader& reader, Capability& value);
void write_json(json::Writer& writer, Capability value);

// Reads a map key: fails the read as an unknown variant when `name` is not a wire name.
bool read_capability_key(json::Reader& reader, std::string_view name, Capability& value);

}  // namespace tarno::core
