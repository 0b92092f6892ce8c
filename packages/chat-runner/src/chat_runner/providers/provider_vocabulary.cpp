/*
 * Holds the tables that tie the provider enums and the descriptor hash record to their JSON names,
 * and the functions that read them. The same enum tables serve to_string and the stream operators,
 * so printed text and JSON text cannot drift apart. The variant names used in error texts come
 * from a separate switch. The digest is taken over the record, so a changed name in these tables
 * also changes the descriptor hashes built from it.
 */
#include "chat_runner/providers/provider_vocabulary.hpp"

#include <ostream>

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::chat_runner::providers {
namespace {

using CapabilityName = json::EnumName<ProviderCapability>;
// A new capability needs an entry here and a case in variant_name, as the two lists are kept by
// hand.
constexpr auto kProviderCapability = json::enum_spec<ProviderCapability>(
    "ProviderCapability", CapabilityName{ProviderCapability::FilesystemRead, "filesystem_read"},
    CapabilityName{ProviderCapability::FilesystemWrite, "filesystem_write"},
    CapabilityName{ProviderCapability::ProcessExecHost, "process_exec_host"},
    CapabilityName{ProviderCapability::ProcessExecSandbox, "process_exec_sandbox"},
    CapabilityName{ProviderCapability::BrowserObserve, "browser_observe"},
    CapabilityName{ProviderCapability::BrowserControl, "browser_control"},
    CapabilityName{ProviderCapability::ComputerObserve, "computer_observe"},
    CapabilityName{ProviderCapability::ComputerControl, "computer_control"},
    CapabilityName{ProviderCapability::LocalModel, "local_model"});

using BoundaryName = json::EnumName<ExecutionBoundary>;
constexpr auto kExecutionBoundary = json::enum_spec<ExecutionBoundary>(
    "ExecutionBoundary",
    BoundaryName{ExecutionBoundary::WorkspaceFilesystem, "workspace_filesystem"},
    BoundaryName{ExecutionBoundary::HostProcess, "host_process"},
    BoundaryName{ExecutionBoundary::ContainerSandbox, "container_sandbox"},
    BoundaryName{ExecutionBoundary::ExternalService, "external_service"});

using RiskName = json::EnumName<ProviderRisk>;
constexpr auto kProviderRisk = json::enum_spec<ProviderRisk>(
    "ProviderRisk", RiskName{ProviderRisk::Low, "low"},
    RiskName{ProviderRisk::Elevated, "elevated"}, RiskName{ProviderRisk::High, "high"});

// Lists all seven members of the struct; one left out would not count towards the digest. The
// order here does not affect the hash, because the canonical form sorts members by name.
constexpr auto kDescriptorHashInput = json::record<DescriptorHashInput>(
    "DescriptorHashInput", json::field("provider_id", &DescriptorHashInput::provider_id),
    json::field("boundary", &DescriptorHashInput::boundary),
    json::field("risk", &DescriptorHashInput::risk),
    json::field("wire_name", &DescriptorHashInput::wire_name),
    json::field("capability", &DescriptorHashInput::capability),
    json::field("mutates_device", &DescriptorHashInput::mutates_device),
    json::field("provider_version", &DescriptorHashInput::provider_version));

}  // namespace

// Gives the JSON text, so ProcessExecHost yields "process_exec_host", where variant_name yields
// "ProcessExecHost".
std::string_view to_string(ProviderCapability value) {
  return kProviderCapability.name_of(value);
}
std::string_view to_string(ExecutionBoundary value) {
  return kExecutionBoundary.name_of(value);
}
std::string_view to_string(ProviderRisk value) {
  return kProviderRisk.name_of(value);
}

std::string_view variant_name(ProviderCapability value) {
  switch (value) {
    case ProviderCapability::FilesystemRead:
      return "FilesystemRead";
    case ProviderCapability::FilesystemWrite:
      return "FilesystemWrite";
    case ProviderCapability::ProcessExecHost:
      return "ProcessExecHost";
    case ProviderCapability::ProcessExecSandbox:
      return "ProcessExecSandbox";
    case ProviderCapability::BrowserObserve:
      return "BrowserObserve";
    case ProviderCapability::BrowserControl:
      return "BrowserControl";
    case ProviderCapability::ComputerObserve:
      return "ComputerObserve";
    case ProviderCapability::ComputerControl:
      return "ComputerControl";
    case ProviderCapability::LocalModel:
      return "LocalModel";
  }
  // A fallback for a value outside the enumerators, so that error texts still get a printable
  // word.
  return "ProviderCapability";
}

// Streams the JSON text, unlike ProviderError's debug text, which shows the variant name.
std::ostream& operator<<(std::ostream& out, ProviderCapability value) {
  return out << to_string(value);
}
std::ostream& operator<<(std::ostream& out, ExecutionBoundary value) {
  return out << to_string(value);
}
std::ostream& operator<<(std::ostream& out, ProviderRisk value) {
  return out << to_string(value);
}

// Each type is paired with its table from the unnamed namespace above, which is why these lines
// follow the tables.
TARNO_JSON_ENUM(ProviderCapability, kProviderCapability)
TARNO_JSON_ENUM(ExecutionBoundary, kExecutionBoundary)
TARNO_JSON_ENUM(ProviderRisk, kProviderRisk)
TARNO_JSON_RECORD(DescriptorHashInput, kDescriptorHashInput)

std::expected<core::ContentHash, core::DomainError> DescriptorHashInput::digest() const {
  // Two tools of one provider differ in wire_name and so hash differently. Since provider_version
  // is a member too, raising kProviderVersion changes the digest of every record that keeps the
  // default. A failure to hash is passed on to the caller.
  return core::ContentHash::of_canonical(*this);
}

}  // namespace tarno::chat_runner::providers
