#include "chat_runner/providers/sandbox_policy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarno::chat_runner::providers {

std::string_view kind_name(ContainerRuntimeKind kind) {
  return kind == ContainerRuntimeKind::Docker ? "Docker" : "Podman";
}

std::string_view output_name(ContainerRuntimeKind kind) {
  return kind == ContainerRuntimeKind::Docker ? "docker" : "podman";
}

std::expected<void, ProviderError> SandboxPolicy::validate() const {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const bool all_blank = std::all_of(image.begin(), image.end(), blank);
  if (all_blank || image.front() == '-' || std::any_of(image.begin(), image.end(), blank))
    return std::unexpected(ProviderError::InvalidConfiguration{
        "sandbox image must be a non-empty OCI reference without whitespace"});
  if (timeout.count() <= 0 || probe_timeout.count() <= 0 || cpu_millis == 0 || memory_bytes == 0 ||
      pids_limit == 0)
    return std::unexpected(ProviderError::InvalidConfiguration{
        "sandbox time and resource limits must be greater than zero"});
  return {};
}

std::string format_cpus(std::uint32_t cpu_millis) {
  return fmt::format("{}.{:03}", cpu_millis / 1000, cpu_millis % 1000);
}

}  // namespace tarno::chat_runner::providers
