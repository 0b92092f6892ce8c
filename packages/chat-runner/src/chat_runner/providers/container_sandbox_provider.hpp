#pragma once

// "shell.exec" in a throw-away container: one container per command, the Chamber's roots
// mounted at "/workspace/{index}", fixed resource limits, no network unless the policy allows
// it, and the container removed when the run did not end cleanly. The container runtime
// ("docker" or "podman") is an outside program that only gets the command lines built here.

#include <boost/asio/awaitable.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/providers/sandbox_policy.hpp"
#include "chat_runner/providers/tool_provider.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "runtime/process.hpp"

namespace tarno::chat_runner::providers {

struct ResolvedRuntime {
  std::string program = {};  // "docker", "podman" or the policy's path
  ContainerRuntimeKind kind = ContainerRuntimeKind::Docker;
  bool operator==(const ResolvedRuntime&) const = default;
};

// The child that removes a container: `{program} rm --force {name}`, scrubbed environment.
runtime::Command cleanup_command(const std::string& program, const std::string& container_name);

// While armed, the container may still exist. cleanup() removes it and waits (5 seconds at
// most); dropping an armed guard starts the removal without waiting for it.
class SandboxCleanupGuard {
 public:
  SandboxCleanupGuard(std::string program, std::string container_name)
      : program_(std::move(program)), container_name_(std::move(container_name)) {}
  SandboxCleanupGuard(const SandboxCleanupGuard&) = delete;
  SandboxCleanupGuard& operator=(const SandboxCleanupGuard&) = delete;
  ~SandboxCleanupGuard();

  boost::asio::awaitable<void> cleanup();
  void disarm() { armed_ = false; }

 private:
  std::string program_;
  std::string container_name_;
  bool armed_ = true;
};

class ContainerSandboxProvider : public ToolProvider {
 public:
  ContainerSandboxProvider(tools::Workspace workspace, SandboxPolicy policy)
      : workspace_(std::move(workspace)), policy_(std::move(policy)) {}

  static const ProviderDescriptor& constant_descriptor();

  // Auto: docker then podman; Docker, Podman: that one; Executable: the policy's program.
  std::vector<ResolvedRuntime> runtime_candidates() const;
  // The cached runtime, or the first candidate whose "info" succeeds (then cached).
  boost::asio::awaitable<std::expected<ResolvedRuntime, ProviderError>> resolved_runtime() const;
  // The runtime's arguments for one run, in their fixed order.
  std::vector<std::string> run_arguments(const std::string& container_name,
                                         const std::string& workdir) const;

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

 private:
  std::expected<std::string, ProviderError> container_workdir(
      const std::optional<std::string>& cwd, const std::vector<std::filesystem::path>& roots) const;

  tools::Workspace workspace_;
  SandboxPolicy policy_;
  mutable std::mutex cache_mutex_;
  mutable std::optional<ResolvedRuntime> cache_;
};

}  // namespace tarno::chat_runner::providers
