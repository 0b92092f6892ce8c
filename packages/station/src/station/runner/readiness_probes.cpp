#include "station/runner/readiness_probes.hpp"

#include "chat_runner/providers/provider_registry.hpp"
#include "chat_runner/providers/sandbox_policy.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "station/error_chain.hpp"
#include "station/runner/capability_tools.hpp"

namespace tarno::station {
namespace {

namespace providers = chat_runner::providers;

std::shared_ptr<const providers::ToolProvider> provider_of(const providers::ProviderRegistry& registry,
                                                           std::string_view id) {
  for (auto& provider : registry.providers())
    if (provider->descriptor().id == id) return provider;
  return nullptr;
}

}  // namespace

boost::asio::awaitable<std::expected<void, RunnerError>> ensure_sandbox_runtime(
    std::vector<std::filesystem::path> folders) {
  const auto workspace = chat_runner::tools::Workspace::open(folders);
  auto registry = providers::ProviderRegistry::for_protocol_v1(
      workspace, {"shell.exec"}, /*sandboxed=*/true, providers::SandboxPolicy{});
  if (!registry) co_return std::unexpected(with_cause("configure sandboxed shell", registry.error().message()));
  const auto provider = provider_of(*registry, "container-sandbox-shell");
  if (!provider) co_return std::unexpected(RunnerError{"sandboxed shell provider is missing"});
  const auto probe = co_await provider->probe();
  if (probe.availability == providers::ProviderAvailability::Unavailable)
    co_return std::unexpected(with_cause(
        "sandboxed shell is unavailable",
        probe.message.value_or("install Docker or Podman and the pinned sandbox image")));
  co_return std::expected<void, RunnerError>{};
}

boost::asio::awaitable<std::expected<providers::LocalCapabilityStatus, RunnerError>> local_model_health(
    LocalModelConfig model) {
  auto policy = local_model_policy(model);
  if (!policy) co_return std::unexpected(std::move(policy.error()));
  providers::ProviderRegistry registry({"model.local.complete"}, {providers::ProviderCapability::LocalModel});
  if (auto registered = registry.register_local_model(*policy); !registered)
    co_return std::unexpected(with_cause("configure local model provider", registered.error().message()));
  const auto provider = provider_of(registry, "station-local-model");
  if (!provider) co_return std::unexpected(RunnerError{"local model provider is missing"});
  const auto probe = co_await provider->probe();
  auto status = providers::status_from_probe(probe);
  if (!probe.message) status.message = "Local model runtime is unavailable";
  co_return status;
}

}  // namespace tarno::station
