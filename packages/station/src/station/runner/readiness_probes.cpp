/*
 * Builds the real capability providers and runs their probes, to learn whether a capability works
 * here before a Station depends on it. The shell and the local model are found by id in a provider
 * registry, while the browser and window providers are constructed directly. Setup that cannot be
 * built comes back as an error. An unavailable shell is an error too, whereas the other probes
 * report their outcome as a status.
 */
#include "station/runner/readiness_probes.hpp"

#include "chat_runner/providers/browser_automation_provider.hpp"
#include "chat_runner/providers/computer/computer_control_provider.hpp"
#include "chat_runner/providers/computer/computer_observe_provider.hpp"
#include "chat_runner/providers/provider_registry.hpp"
#include "chat_runner/providers/sandbox_policy.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "station/config/config_file.hpp"
#include "station/error_chain.hpp"
#include "station/runner/capability_tools.hpp"

namespace tarno::station {
namespace {

namespace providers = chat_runner::providers;

// The returned pointer shares ownership, so the provider stays alive while a probe is suspended.
// Null means the registry holds no such id, and both callers turn that into an error.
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
  // The registry is asked for shell.exec alone and with sandboxing on, so the lookup below expects
  // the container provider rather than a Host shell.
  auto registry = providers::ProviderRegistry::for_protocol_v1(
      workspace, {"shell.exec"}, /*sandboxed=*/true, providers::SandboxPolicy{});
  if (!registry) co_return std::unexpected(with_cause("configure sandboxed shell", registry.error().message()));
  const auto provider = provider_of(*registry, "container-sandbox-shell");
  if (!provider) co_return std::unexpected(RunnerError{"sandboxed shell provider is missing"});
  const runtime::CancellationToken never;  // the probe's own limit bounds it
  const auto probe = co_await provider->probe(never);
  // Only Unavailable fails; every other availability value passes. The fallback text is used when
  // the probe gives no message of its own.
  if (probe.availability == providers::ProviderAvailability::Unavailable)
    co_return std::unexpected(with_cause(
        "sandboxed shell is unavailable",
        probe.message.value_or("install Docker or Podman and the pinned sandbox image")));
  co_return std::expected<void, RunnerError>{};
}

boost::asio::awaitable<std::expected<providers::LocalCapabilityStatus, RunnerError>> local_model_health(
    LocalModelConfig model) {
  // A policy that does not convert is an error, because there is nothing to probe; only a model
  // with a valid policy gets as far as a status.
  auto policy = local_model_policy(model);
  if (!policy) co_return std::unexpected(std::move(policy.error()));
  // The registry is limited to the one tool and capability this probe needs, and the provider is
  // then registered from the converted policy.
  providers::ProviderRegistry registry({"model.local.complete"}, {providers::ProviderCapability::LocalModel});
  if (auto registered = registry.register_local_model(*policy); !registered)
    co_return std::unexpected(with_cause("configure local model provider", registered.error().message()));
  const auto provider = provider_of(registry, "station-local-model");
  if (!provider) co_return std::unexpected(RunnerError{"local model provider is missing"});
  const runtime::CancellationToken never;  // the request's own limit bounds it
  const auto probe = co_await provider->probe(never);
  auto status = providers::status_from_probe(probe);
  if (!probe.message) status.message = "Local model runtime is unavailable";
  co_return status;
}

boost::asio::awaitable<std::expected<providers::LocalCapabilityHealth, RunnerError>>
local_capability_health(std::vector<std::string> browser_origins) {
  // With a configuration folder of /home/me/conf, the browser probe works in
  // /home/me/conf/capabilities/browser and the window probes in
  // /home/me/conf/capabilities/computer.
  auto base = config_dir();
  if (!base) {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error) / "tarno-chat";
  }
  // Named first: g++ 12 may destroy a temporary inside a co_await expression twice.
  LocalCapabilityProbeSetup setup{.storage = *base / "capabilities"};
  co_return co_await local_capability_health(std::move(browser_origins), std::move(setup));
}

boost::asio::awaitable<std::expected<providers::LocalCapabilityHealth, RunnerError>>
local_capability_health(std::vector<std::string> browser_origins, LocalCapabilityProbeSetup setup) {
  // Without origins the browser is still probed: whether a contained browser starts here does
  // not depend on where it may go.
  providers::BrowserPolicy browser;
  // An empty list does not go through create, so the default policy is used and cannot fail here
  // as an invalid one.
  if (!browser_origins.empty()) {
    auto created = providers::BrowserPolicy::create(std::move(browser_origins));
    if (!created) co_return std::unexpected(with_cause("invalid browser policy", created.error().message()));
    browser = std::move(*created);
  }
  // The broker and the hooks are moved out of setup, but storage is only read, as the computer
  // policy below needs it again.
  browser = std::move(browser).with_storage_root(setup.storage / "browser");
  browser.broker = std::move(setup.browser_broker);
  auto browser_provider =
      providers::BrowserAutomationProvider::create(std::move(browser), std::move(setup.browser_hooks));
  // Creating the provider can refuse a policy that was itself built without error, so the same
  // prefix appears at both places.
  if (!browser_provider)
    co_return std::unexpected(with_cause("invalid browser policy", browser_provider.error().message()));

  // One policy serves both window providers, so observation and control are probed with the same
  // folder and the same broker.
  const providers::ComputerPolicy computer{.storage_root = setup.storage / "computer",
                                           .accessibility_broker = std::move(setup.accessibility_broker)};
  const providers::ComputerObserveProvider observe(computer);
  const providers::ComputerControlProvider control(computer);

  const runtime::CancellationToken never;  // each probe's own limit bounds it
  providers::LocalCapabilityHealth health;
  // The probes run one after another, so their waiting times add up. Each result becomes a status
  // of its own, and a browser that is not ready does not keep the window probes from running.
  health.browser_automation =
      providers::status_from_probe(co_await (*browser_provider)->probe(never));
  health.window_observation = providers::status_from_probe(co_await observe.probe(never));
  health.window_control = providers::status_from_probe(co_await control.probe(never));
  co_return health;
}

}  // namespace tarno::station
