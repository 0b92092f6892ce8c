/*
 * Checks how a registry routes tool calls to providers and which calls it admits. Fake providers
 * return a preset probe and count their calls, so a test can tell how far a dispatch went before
 * it ended: refused before the probe, refused because of it, or executed. Registration and lookups
 * are tested without running a tool. The last tests cover how a probe becomes a readiness status
 * and how the workspace probe judges its roots.
 */
#include "chat_runner/providers/provider_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>

#include "async_run.hpp"
#include "chat_runner/providers/workspace_probe.hpp"
#include "json/value_tree.hpp"
#include "runtime/time.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::providers {
namespace {

namespace asio = boost::asio;
using testing::run_async;

// A provider whose probe and execution the test sets, counting both.
class FakeProvider : public ToolProvider {
 public:
  FakeProvider(std::string_view id, std::vector<ProviderTool> tools)
      : descriptor_{id, "Fake", std::move(tools), ExecutionBoundary::HostProcess,
                    ProviderRisk::High} {}

  const ProviderDescriptor& descriptor() const override { return descriptor_; }
  asio::awaitable<ProviderProbe> probe(runtime::CancellationToken) const override {
    // The counters are mutable because probe() and execute() are const in the provider interface.
    ++probes;
    co_return probe_result;
  }
  asio::awaitable<ProviderResult> execute(std::string tool, json::Value, ToolExecutionContext,
                                          runtime::CancellationToken) const override {
    ++executions;
    // Echoes the tool name as the output, so a successful dispatch also shows which tool name
    // reached the provider.
    co_return ProviderOutput{json::Value(nlohmann::json(tool))};
  }

  // Set this before dispatching. Left as it is, with only an id, the probe counts as ready.
  ProviderProbe probe_result{.provider_id = "fake"};
  mutable std::atomic<int> probes = 0;
  mutable std::atomic<int> executions = 0;

 private:
  ProviderDescriptor descriptor_;
};

constexpr ProviderTool kRead{"fs.read", ProviderCapability::FilesystemRead,
                             core::EffectExpectation::ReadOnly};
constexpr ProviderTool kWrite{"fs.write", ProviderCapability::FilesystemWrite,
                              core::EffectExpectation::MayMutate};

// Runs one dispatch to its end and returns the result, with empty arguments and a default context.
// The registry is held by reference, which is enough because the call does not return before the
// coroutine is done.
ProviderResult dispatch(const ProviderRegistry& registry, std::string tool,
                        runtime::CancellationToken token = {}) {
  // The lambda takes everything as parameters and captures nothing: parameters are kept in the
  // coroutine's frame, while captures would live in the lambda object, which may be gone when the
  // coroutine resumes.
  return run_async([](const ProviderRegistry& r, std::string name,
                      runtime::CancellationToken cancel) -> asio::awaitable<ProviderResult> {
    json::Value arguments;
    ToolExecutionContext context;
    co_return co_await r.dispatch_with_context(std::move(name), std::move(arguments),
                                               std::move(cancel), std::move(context));
  }(registry, std::move(tool), std::move(token)));
}

TEST(ProviderRegistry, AdmissionChecksRunInOrderAndTheFirstFailureEndsTheCall) {
  PermissionProbe denied_required{"x", true, PermissionProbeState::Denied,
                                  PermissionKind::HostExecution};
  PermissionProbe denied_optional{"x", false, PermissionProbeState::Denied,
                                  PermissionKind::HostExecution};
  // One dispatch on a fresh registry: what it allows and enables, the call, the preset probe and
  // the expected outcome.
  struct Case {
    const char* name;
    std::vector<std::string> allowed;
    std::set<ProviderCapability> enabled;
    std::string tool;
    bool cancelled;
    ProviderProbe probe;
    std::string expected;  // the error's debug form, or the tool name on success
    // How often the provider is probed: 0 when the call is refused earlier, 1 when the probe
    // decides or the tool runs.
    int probes;
  };
  const ProviderProbe available{.provider_id = "fake"};
  // Without a message of its own, the refusal is made from the provider id: "fake is not ready".
  const ProviderProbe down{.provider_id = "fake",
                           .availability = ProviderAvailability::Unavailable};
  const ProviderProbe down_with_message{.provider_id = "fake",
                                        .message = "start the thing",
                                        .availability = ProviderAvailability::Unavailable};
  const ProviderProbe degraded{.provider_id = "fake",
                               .availability = ProviderAvailability::Degraded};
  // The availability keeps its default, so only the required permission can stop this call. The
  // next probe has the same denial on an optional permission, and the tool runs.
  const ProviderProbe blocked{.provider_id = "fake", .permissions = {denied_required}};
  const ProviderProbe optional_denied{.provider_id = "fake", .permissions = {denied_optional}};
  const auto both =
      std::set{ProviderCapability::FilesystemRead, ProviderCapability::FilesystemWrite};
  // The first three rows are also cancelled and have an unavailable probe, yet they report the
  // route, the allowed list or the capability. Those checks therefore come before the cancellation
  // check, and the fourth row shows that cancellation in turn comes before the probe, which is not
  // called.
  const Case cases[] = {
      {"allowed but unrouted",
       {"fs.delete"},
       both,
       "fs.delete",
       true,
       down,
       "UnknownTool(\"fs.delete\")",
       0},
      {"routed but not allowed",
       {"fs.read"},
       both,
       "fs.write",
       true,
       down,
       "ToolDisabled(\"fs.write\")",
       0},
      {"capability off",
       {"fs.write"},
       {ProviderCapability::FilesystemRead},
       "fs.write",
       true,
       down,
       "CapabilityDisabled(FilesystemWrite)",
       0},
      {"cancelled before the probe", {"fs.read"}, both, "fs.read", true, down, "Cancelled", 0},
      {"probe unavailable",
       {"fs.read"},
       both,
       "fs.read",
       false,
       down,
       "Unavailable(\"fake is not ready\")",
       1},
      {"probe message",
       {"fs.read"},
       both,
       "fs.read",
       false,
       down_with_message,
       "Unavailable(\"start the thing\")",
       1},
      {"required permission denied",
       {"fs.read"},
       both,
       "fs.read",
       false,
       blocked,
       "Unavailable(\"fake is not ready\")",
       1},
      {"degraded runs", {"fs.read"}, both, "fs.read", false, degraded, "fs.read", 1},
      {"optional permission denied runs",
       {"fs.read"},
       both,
       "fs.read",
       false,
       optional_denied,
       "fs.read",
       1},
  };
  for (const auto& c : cases) {
    // A new provider for each row starts both counters at zero. It always routes fs.read and
    // fs.write, so "fs.delete" has no route even where it is allowed.
    auto provider = std::make_shared<FakeProvider>("fake", std::vector{kRead, kWrite});
    provider->probe_result = c.probe;
    ProviderRegistry registry(c.allowed, c.enabled);
    ASSERT_TRUE(registry.register_provider(provider).has_value());
    runtime::CancellationToken token;
    if (c.cancelled) token.cancel();
    const auto result = dispatch(registry, c.tool, token);
    // Puts both outcomes into one string: the echoed tool name on success, the error's debug form
    // otherwise.
    const std::string got =
        result ? result->output.tree().get<std::string>() : result.error().debug();
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(provider->probes.load(), c.probes) << c.name;
    // A refused call must not reach execute(), and an admitted one reaches it exactly once.
    EXPECT_EQ(provider->executions.load(), result ? 1 : 0) << c.name;
  }
}

// A probe that takes its time (a helper started and checked, a server asked).
class SlowProbeProvider : public FakeProvider {
 public:
  using FakeProvider::FakeProvider;
  // `started` tells the test that the probe is running. `finished` is set only if the whole
  // five-second wait passes, so it stays false when the wait is cut short.
  asio::awaitable<ProviderProbe> probe(runtime::CancellationToken) const override {
    started = true;
    co_await runtime::sleep_for(std::chrono::seconds(5));
    finished = true;
    co_return probe_result;
  }
  mutable std::atomic<bool> started = false;
  mutable std::atomic<bool> finished = false;
};

// The probe is one more wait of the action: a cancellation ends it rather than waiting it out.
TEST(ProviderRegistry, ACancellationDuringTheProbeEndsTheCall) {
  auto provider = std::make_shared<SlowProbeProvider>("fake", std::vector{kRead});
  ProviderRegistry registry({"fs.read"}, {ProviderCapability::FilesystemRead});
  ASSERT_TRUE(registry.register_provider(provider).has_value());
  const auto result = run_async([](const ProviderRegistry& r,
                                   const SlowProbeProvider& p) -> asio::awaitable<ProviderResult> {
    using namespace asio::experimental::awaitable_operators;
    runtime::CancellationToken token;
    // Waits until the probe has begun before cancelling. An earlier cancellation would be caught
    // ahead of the probe, which is the case the table above already covers.
    auto canceller = [](runtime::CancellationToken t,
                        const SlowProbeProvider& probed) -> asio::awaitable<void> {
      while (!probed.started) co_await runtime::sleep_for(std::chrono::milliseconds(1));
      t.cancel();
    };
    json::Value arguments;
    std::string tool = "fs.read";
    // The && operator runs both coroutines together and waits for both; the void one adds nothing
    // to the result, so the dispatch result is returned. The canceller gets a copy of the token,
    // so the test relies on copies sharing one cancelled state.
    co_return co_await (r.dispatch_with_context(std::move(tool), std::move(arguments), token, {}) &&
                        canceller(token, p));
  }(registry, *provider));
  EXPECT_EQ(result ? std::string("executed") : result.error().debug(), "Cancelled");
  // The call must end through the token and not by waiting out the probe, and the tool must not
  // run afterwards.
  EXPECT_FALSE(provider->finished);
  EXPECT_EQ(provider->executions.load(), 0);
}

TEST(ProviderRegistry, DuplicateIdsAndRoutesLeaveTheRegistryUnchanged) {
  // Only FilesystemRead is enabled, yet the shell.exec provider below must be accepted: enabled
  // capabilities limit calls, not registration.
  ProviderRegistry registry({"fs.read", "shell.exec"}, {ProviderCapability::FilesystemRead});
  ASSERT_TRUE(registry
                  .register_provider(std::make_shared<FakeProvider>(
                      "host-shell",
                      std::vector<ProviderTool>{{"shell.exec", ProviderCapability::ProcessExecHost,
                                                 core::EffectExpectation::MayMutate}}))
                  .has_value());
  ASSERT_TRUE(
      registry.register_provider(std::make_shared<FakeProvider>("files", std::vector{kRead}))
          .has_value());

  // The id is taken but fs.write is still free, so the id alone causes this refusal.
  const auto same_id =
      registry.register_provider(std::make_shared<FakeProvider>("host-shell", std::vector{kWrite}));
  ASSERT_FALSE(same_id.has_value());
  EXPECT_EQ(same_id.error().message(),
            "invalid provider configuration: duplicate provider id: host-shell");
  // Its fs.write was not routed.
  EXPECT_FALSE(registry.effect_expectation_for_tool("fs.write").has_value());

  // The free fs.write comes before the taken fs.read. If routes were added one at a time until the
  // conflict, fs.write would stay behind, so the whole list has to be checked before anything is
  // stored.
  const auto same_route = registry.register_provider(
      std::make_shared<FakeProvider>("other", std::vector{kWrite, kRead}));
  ASSERT_FALSE(same_route.has_value());
  EXPECT_EQ(same_route.error().message(),
            "invalid provider configuration: duplicate route for tool: fs.read");
  EXPECT_FALSE(registry.effect_expectation_for_tool("fs.write").has_value());
  // Both refused providers are absent, and fs.read still leads to the provider that registered it
  // first.
  EXPECT_EQ(registry.providers().size(), 2u);
  EXPECT_EQ(registry.provider_descriptor_for_tool("fs.read")->id, "files");
}

TEST(ProviderRegistry, LookupsGoByRouteAndMapToStationCapabilities) {
  // Nothing is allowed or enabled, so the answers below can come only from the registered routes.
  ProviderRegistry registry({}, {});
  ASSERT_TRUE(
      registry
          .register_provider(std::make_shared<FakeProvider>("files", std::vector{kRead, kWrite}))
          .has_value());
  EXPECT_EQ(registry.effect_expectation_for_tool("fs.write"), core::EffectExpectation::MayMutate);
  EXPECT_EQ(registry.station_capability_for_tool("fs.read"), core::Capability::FilesystemRead);
  // A tool without a route gives no value here and a null descriptor on the next line, so callers
  // must check before using either.
  EXPECT_FALSE(registry.station_capability_for_tool("fs.glob").has_value());
  EXPECT_EQ(registry.provider_descriptor_for_tool("nothing"), nullptr);
  EXPECT_FALSE(registry.announces(kRead));  // nothing allowed

  // The mapping is not one to one: observing and controlling a browser both become
  // BrowserAutomate, while the two computer capabilities stay apart.
  const std::pair<ProviderCapability, core::Capability> table[] = {
      {ProviderCapability::FilesystemRead, core::Capability::FilesystemRead},
      {ProviderCapability::FilesystemWrite, core::Capability::FilesystemWrite},
      {ProviderCapability::ProcessExecHost, core::Capability::ProcessExecHost},
      {ProviderCapability::ProcessExecSandbox, core::Capability::ProcessExecSandboxed},
      {ProviderCapability::BrowserObserve, core::Capability::BrowserAutomate},
      {ProviderCapability::BrowserControl, core::Capability::BrowserAutomate},
      {ProviderCapability::ComputerObserve, core::Capability::ComputerObserve},
      {ProviderCapability::ComputerControl, core::Capability::ComputerControl},
      {ProviderCapability::LocalModel, core::Capability::ModelLocal},
  };
  for (const auto& [provider, station] : table) EXPECT_EQ(station_capability(provider), station);
}

TEST(ProviderProbe, StatusFromProbe) {
  const auto permission = [](bool required, PermissionProbeState state) {
    return PermissionProbe{"p", required, state, PermissionKind::Accessibility};
  };
  struct Case {
    ProviderProbe probe;
    bool ready;
    CapabilityReadiness health;
    std::string message;
  };
  // An optional denial leaves the probe ready. Required permissions decide readiness: Missing
  // gives NeedsSetup and Denied gives Blocked. In the third row a required permission is Missing,
  // but an optional one is Unsupported, and the reported health is Unsupported, so that state
  // outranks NeedsSetup even on an optional permission.
  const Case cases[] = {
      {{.provider_id = "p"}, true, CapabilityReadiness::Ready, "Local capability is ready"},
      {{.provider_id = "p", .permissions = {permission(false, PermissionProbeState::Denied)}},
       true,
       CapabilityReadiness::Ready,
       "Local capability is ready"},
      {{.provider_id = "p",
        .permissions = {permission(true, PermissionProbeState::Missing),
                        permission(false, PermissionProbeState::Unsupported)},
        .message = "m"},
       false,
       CapabilityReadiness::Unsupported,
       "m"},
      {{.provider_id = "p", .permissions = {permission(true, PermissionProbeState::Missing)}},
       false,
       CapabilityReadiness::NeedsSetup,
       "Local capability is ready"},
      {{.provider_id = "p", .permissions = {permission(true, PermissionProbeState::Denied)}},
       false,
       CapabilityReadiness::Blocked,
       "Local capability is ready"},
      {{.provider_id = "p", .availability = ProviderAvailability::Unavailable},
       false,
       CapabilityReadiness::Blocked,
       "Local capability is ready"},
  };
  for (const auto& c : cases) {
    const auto status = status_from_probe(c.probe);
    EXPECT_EQ(status.ready, c.ready);
    // The status carries the readiness as a plain number, so the enum's numeric values are part of
    // what is checked here.
    EXPECT_EQ(status.state_code, static_cast<std::uint8_t>(c.health));
    EXPECT_EQ(status.message, c.message);
  }
}

TEST(WorkspaceProbe, CountsReadableRoots) {
  testing::TempFolder one, two;
  // This path is not created, so it stands for a configured root that cannot be read.
  const std::filesystem::path missing = one / "missing";
  struct Case {
    std::vector<std::filesystem::path> roots;
    ProviderAvailability availability;
    PermissionProbeState state;
    std::optional<std::string> message;
    std::string detail;
  };
  // All roots readable gives Available without a message. With one of two readable, the probe is
  // Degraded but the permission stays Granted, so tools can still run on the remaining root. With
  // none, it is Unavailable and the permission is Missing.
  const Case cases[] = {
      {{one.path(), two.path()},
       ProviderAvailability::Available,
       PermissionProbeState::Granted,
       std::nullopt,
       "2 readable root(s)"},
      {{one.path(), missing},
       ProviderAvailability::Degraded,
       PermissionProbeState::Granted,
       "1 of 2 workspace roots are readable",
       "1 readable root(s)"},
      {{missing},
       ProviderAvailability::Unavailable,
       PermissionProbeState::Missing,
       "no configured workspace root is readable",
       "0 readable root(s)"},
  };
  for (const auto& c : cases) {
    // An unreadable root must not be lost when the workspace is opened, because the message "1 of
    // 2 workspace roots are readable" needs the configured total as well.
    const auto probe = workspace_probe("workspace-filesystem", tools::Workspace::open(c.roots));
    EXPECT_EQ(probe.provider_id, "workspace-filesystem");
    EXPECT_EQ(probe.availability, c.availability);
    EXPECT_EQ(probe.message, c.message);
    ASSERT_EQ(probe.permissions.size(), 1u);
    EXPECT_EQ(probe.permissions[0].detail, c.detail);
    // The permission is required, so a Missing state also makes the status not ready, as the table
    // in the status test shows.
    EXPECT_TRUE(probe.permissions[0].required);
    EXPECT_EQ(probe.permissions[0].state, c.state);
    EXPECT_EQ(probe.permissions[0].kind, PermissionKind::WorkspaceRoots);
  }
}

}  // namespace
}  // namespace tarno::chat_runner::providers
