/*
 * Checks a sandbox policy's image and limits, and turns runtime kinds and CPU amounts into text.
 */
#include "chat_runner/providers/sandbox_policy.hpp"

#include <fmt/format.h>

#include <string_view>

#include "json/white_space.hpp"

namespace tarno::chat_runner::providers {

std::string_view kind_name(ContainerRuntimeKind kind) {
  return kind == ContainerRuntimeKind::Docker ? "Docker" : "Podman";
}

std::string_view output_name(ContainerRuntimeKind kind) {
  return kind == ContainerRuntimeKind::Docker ? "docker" : "podman";
}

std::expected<void, ProviderError> SandboxPolicy::validate() const {
  // White space in the Unicode sense (U+00A0, U+3000, ...), as every other text check has it:
  // some character starts a run that the trim removes.
  const std::string_view text = image;
  bool blank = false;
  // A trim only sees the ends, so the suffixes are tried in turn: for "a b" the suffix " b"
  // shrinks from 2 bytes to 1, which reveals the inner space.
  for (std::size_t at = 0; at < text.size() && !blank; ++at)
    blank = json::trim_unicode_white_space(text.substr(at)).size() != text.size() - at;
  // The empty test comes first because front() needs a character.
  if (text.empty() || blank || text.front() == '-')
    return std::unexpected(ProviderError::InvalidConfiguration{
        "sandbox image must be a non-empty OCI reference without whitespace"});
  if (timeout.count() <= 0 || probe_timeout.count() <= 0 || cpu_millis == 0 || memory_bytes == 0 ||
      pids_limit == 0)
    return std::unexpected(ProviderError::InvalidConfiguration{
        "sandbox time and resource limits must be greater than zero"});
  return {};
}

std::string format_cpus(std::uint32_t cpu_millis) {
  // The padding keeps the fraction right: 1005 gives 1 and 5, hence "1.005" and not "1.5".
  return fmt::format("{}.{:03}", cpu_millis / 1000, cpu_millis % 1000);
}

}  // namespace tarno::chat_runner::providers
