#pragma once

// How the container sandbox runs one command: the image, which runtime programs to try, the
// time limits and the container's resource limits. Fixed per Chamber.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

enum class ContainerRuntimeKind : std::uint8_t { Docker, Podman };
// "Docker" or "Podman", as texts show it.
std::string_view kind_name(ContainerRuntimeKind kind);
// "docker" or "podman", as the output's "sandbox_runtime" shows it.
std::string_view output_name(ContainerRuntimeKind kind);

struct ContainerRuntimePreference {
  enum class Choice : std::uint8_t { Auto, Docker, Podman, Executable };
  Choice choice = Choice::Auto;
  std::string program = {};                                  // Executable only: the program path
  ContainerRuntimeKind kind = ContainerRuntimeKind::Docker;  // Executable only

  static ContainerRuntimePreference executable(std::string path, ContainerRuntimeKind kind) {
    return {Choice::Executable, std::move(path), kind};
  }
};

struct SandboxPolicy {
  std::string image = "alpine:3.21";
  ContainerRuntimePreference runtime;
  std::chrono::milliseconds timeout{120'000};
  std::chrono::milliseconds probe_timeout{3'000};
  std::uint64_t memory_bytes = 536'870'912;
  std::uint32_t cpu_millis = 1000;
  std::uint32_t pids_limit = 128;
  bool network_enabled = false;
  bool workspace_writable = true;
  bool read_only_root = true;

  // InvalidConfiguration: "sandbox image must be a non-empty OCI reference without whitespace",
  // then "sandbox time and resource limits must be greater than zero".
  std::expected<void, ProviderError> validate() const;
};

// 1000 gives "1.000", 1500 "1.500", 250 "0.250".
std::string format_cpus(std::uint32_t cpu_millis);

}  // namespace tarno::chat_runner::providers
