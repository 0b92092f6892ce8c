#pragma once

// How every tool provider describes itself: the kind of local power each tool needs, where the
// tools run and how risky they are. The Station hashes that description into each tool it
// announces, so the names and their order are part of the wire contract.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::providers {

// Declaration order is the value order wherever capabilities are sorted.
enum class ProviderCapability : std::uint8_t {
  FilesystemRead,      // "filesystem_read"
  FilesystemWrite,     // "filesystem_write"
  ProcessExecHost,     // "process_exec_host"
  ProcessExecSandbox,  // "process_exec_sandbox"
  BrowserObserve,      // "browser_observe"
  BrowserControl,      // "browser_control"
  ComputerObserve,     // "computer_observe"
  ComputerControl,     // "computer_control"
  LocalModel,          // "local_model"
};

enum class ExecutionBoundary : std::uint8_t {
  WorkspaceFilesystem,  // "workspace_filesystem"
  HostProcess,          // "host_process"
  ContainerSandbox,     // "container_sandbox"
  ExternalService,      // "external_service"
};

enum class ProviderRisk : std::uint8_t { Low, Elevated, High };

// The JSON texts.
std::string_view to_string(ProviderCapability value);
std::string_view to_string(ExecutionBoundary value);
std::string_view to_string(ProviderRisk value);
// The variant name, e.g. "ProcessExecHost": the form diagnostics and error texts show.
std::string_view variant_name(ProviderCapability value);

std::ostream& operator<<(std::ostream& out, ProviderCapability value);
std::ostream& operator<<(std::ostream& out, ExecutionBoundary value);
std::ostream& operator<<(std::ostream& out, ProviderRisk value);

bool read_json(json::Reader& reader, ProviderCapability& value);
void write_json(json::Writer& writer, ProviderCapability value);
bool read_json(json::Reader& reader, ExecutionBoundary& value);
void write_json(json::Writer& writer, ExecutionBoundary value);
bool read_json(json::Reader& reader, ProviderRisk& value);
void write_json(json::Writer& writer, ProviderRisk value);

// The provider version every announced tool carries.
inline constexpr std::string_view kProviderVersion = "0.2.1";

// What a tool descriptor's descriptor_hash covers: one tool of one provider.
struct DescriptorHashInput {
  std::string provider_id;
  ExecutionBoundary boundary = ExecutionBoundary::WorkspaceFilesystem;
  ProviderRisk risk = ProviderRisk::Low;
  std::string wire_name;
  ProviderCapability capability = ProviderCapability::FilesystemRead;
  bool mutates_device = false;
  std::string provider_version{kProviderVersion};

  // The SHA-256 of the record's canonical JSON (members sorted by name, no white space).
  std::expected<core::ContentHash, core::DomainError> digest() const;

  bool operator==(const DescriptorHashInput&) const = default;
};
TARNO_JSON_DECLARE(DescriptorHashInput);

}  // namespace tarno::chat_runner::providers
