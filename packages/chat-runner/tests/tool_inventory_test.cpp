#include "chat_runner/station_state/tool_inventory.hpp"

#include <gtest/gtest.h>

#include "provider_test_support.hpp"

namespace tarno::chat_runner::station_state {
namespace {

using core::Capability;
using core::PermissionState;
using providers::PermissionProbeState;
using providers::ProviderCapability;

// A provider whose descriptor and probe a test sets.
class FakeProvider : public providers::ToolProvider {
 public:
  FakeProvider(std::string_view id, std::vector<providers::ProviderTool> tools,
               std::optional<PermissionProbeState> blocked = std::nullopt)
      : descriptor_{id, "Fake", std::move(tools)}, blocked_(blocked) {}
  const providers::ProviderDescriptor& descriptor() const override { return descriptor_; }
  boost::asio::awaitable<providers::ProviderProbe> probe(
      runtime::CancellationToken) const override {
    providers::ProviderProbe probe{std::string(descriptor_.id)};
    if (blocked_) probe.permissions.push_back({"fake", true, *blocked_});
    co_return probe;
  }
  boost::asio::awaitable<providers::ProviderResult> execute(
      std::string tool, json::Value, providers::ToolExecutionContext,
      runtime::CancellationToken) const override {
    co_return std::unexpected(providers::ProviderError::UnknownTool{tool});
  }
  providers::ProviderDescriptor descriptor_;
  std::optional<PermissionProbeState> blocked_;
};

const providers::ProviderTool kRead{"fs.read", ProviderCapability::FilesystemRead};
const providers::ProviderTool kWrite{"fs.write", ProviderCapability::FilesystemWrite,
                                     core::EffectExpectation::MayMutate};
const providers::ProviderTool kHost{"shell.exec", ProviderCapability::ProcessExecHost,
                                    core::EffectExpectation::MayMutate};
const providers::ProviderTool kSandbox{"shell.exec", ProviderCapability::ProcessExecSandbox,
                                       core::EffectExpectation::MayMutate};
const providers::ProviderTool kObserve{"browser.snapshot", ProviderCapability::BrowserObserve};
const providers::ProviderTool kControl{"browser.click", ProviderCapability::BrowserControl,
                                       core::EffectExpectation::MayMutate};

providers::ProviderRegistry registry(std::vector<std::string> allowed,
                                     std::set<ProviderCapability> capabilities,
                                     std::vector<std::shared_ptr<FakeProvider>> providers) {
  providers::ProviderRegistry out(std::move(allowed), std::move(capabilities));
  for (auto& provider : providers) EXPECT_TRUE(out.register_provider(std::move(provider)));
  return out;
}

ToolDescriptors descriptors(std::vector<const providers::ProviderRegistry*> registries) {
  const runtime::CancellationToken never;
  return testing::run_async(station_tool_descriptors(registries, never));
}
PermissionStates states(std::vector<const providers::ProviderRegistry*> registries) {
  const runtime::CancellationToken never;
  return testing::run_async(station_permission_states(registries, never));
}
std::vector<std::string> names(const ToolDescriptors& list) {
  std::vector<std::string> out;
  for (const auto& d : *list) out.push_back(d.name);
  return out;
}

TEST(ToolInventory, DescriptorsAreSortedHashedAndAnnouncedOnce) {
  const auto fs = std::make_shared<FakeProvider>("z-files", std::vector{kWrite, kRead});
  const auto shell = std::make_shared<FakeProvider>("a-shell", std::vector{kSandbox});
  const auto a = registry({"fs.read", "fs.write", "shell.exec"},
                          {ProviderCapability::FilesystemRead, ProviderCapability::FilesystemWrite,
                           ProviderCapability::ProcessExecSandbox},
                          {fs, shell});
  const auto b = registry({"fs.read"}, {ProviderCapability::FilesystemRead}, {fs});
  const auto list = descriptors({&b, &a});
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(names(list), (std::vector<std::string>{"fs.read", "fs.write", "shell.exec"}));
  const auto& exec = list->at(2);
  EXPECT_EQ(exec.required_capability, Capability::ProcessExecSandboxed);
  EXPECT_EQ(exec.effect_expectation, core::EffectExpectation::MayMutate);
  EXPECT_EQ(exec.provider_version, "0.2.1");
  const providers::DescriptorHashInput input{"a-shell",
                                             providers::ExecutionBoundary::WorkspaceFilesystem,
                                             providers::ProviderRisk::Low,
                                             "shell.exec",
                                             ProviderCapability::ProcessExecSandbox,
                                             true};
  EXPECT_EQ(exec.descriptor_hash, input.digest().value());
  EXPECT_EQ(list->at(0).effect_expectation, core::EffectExpectation::ReadOnly);
  EXPECT_TRUE(core::CapabilitySnapshot::descriptor_digest(*list).has_value());
}

TEST(ToolInventory, OnlyAllowedEnabledAndReadyToolsCount) {
  const auto fs = std::make_shared<FakeProvider>("files", std::vector{kRead, kWrite});
  const auto browser = std::make_shared<FakeProvider>("browser", std::vector{kObserve, kControl},
                                                      PermissionProbeState::Missing);
  // fs.write is allowed but its capability is not enabled; browser.click is not allowed.
  const auto r = registry({"fs.read", "fs.write", "browser.snapshot"},
                          {ProviderCapability::FilesystemRead, ProviderCapability::BrowserObserve,
                           ProviderCapability::BrowserControl},
                          {fs, browser});
  EXPECT_EQ(names(descriptors({&r})), (std::vector<std::string>{"fs.read"}));
  EXPECT_EQ(states({&r}),
            (PermissionStates{{Capability::FilesystemRead, PermissionState::Granted},
                              {Capability::BrowserAutomate, PermissionState::Denied}}));
}

TEST(ToolInventory, AllProbesFailingAnnounceNothing) {
  const auto fs = std::make_shared<FakeProvider>("files", std::vector{kRead},
                                                 PermissionProbeState::Unsupported);
  const auto shell =
      std::make_shared<FakeProvider>("shell", std::vector{kHost}, PermissionProbeState::Denied);
  const auto r = registry({"fs.read", "shell.exec"},
                          {ProviderCapability::FilesystemRead, ProviderCapability::ProcessExecHost},
                          {fs, shell});
  const auto list = descriptors({&r});
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(states({&r}),
            (PermissionStates{{Capability::FilesystemRead, PermissionState::Unsupported},
                              {Capability::ProcessExecHost, PermissionState::Denied}}));
}

TEST(ToolInventory, ChambersThatDescribeOneToolDifferentlyAnnounceNothing) {
  const auto host = std::make_shared<FakeProvider>("shell", std::vector{kHost});
  const auto sandbox = std::make_shared<FakeProvider>("shell", std::vector{kSandbox});
  const auto a = registry({"shell.exec"}, {ProviderCapability::ProcessExecHost}, {host});
  const auto b = registry({"shell.exec"}, {ProviderCapability::ProcessExecSandbox}, {sandbox});
  EXPECT_EQ(descriptors({&a, &b}).error().message,
            "Chambers expose incompatible descriptors for shell.exec");
  EXPECT_EQ(descriptors({&a})->at(0).required_capability, Capability::ProcessExecHost);
}

TEST(ToolInventory, PermissionStatesWithinAndAcrossChambers) {
  // Within a Chamber: unsupported beats denied beats granted, whatever the provider order.
  const auto observe = std::make_shared<FakeProvider>("a-observe", std::vector{kObserve},
                                                      PermissionProbeState::Denied);
  const auto control = std::make_shared<FakeProvider>("b-control", std::vector{kControl},
                                                      PermissionProbeState::Unsupported);
  const auto ready = std::make_shared<FakeProvider>("c-ready", std::vector{kRead});
  const std::set all = {ProviderCapability::BrowserObserve, ProviderCapability::BrowserControl,
                        ProviderCapability::FilesystemRead};
  const auto one =
      registry({"browser.snapshot", "browser.click", "fs.read"}, all, {observe, control, ready});
  EXPECT_EQ(states({&one}),
            (PermissionStates{{Capability::FilesystemRead, PermissionState::Granted},
                              {Capability::BrowserAutomate, PermissionState::Unsupported}}));

  // Across Chambers the least capable answer wins.
  const auto denied_read =
      std::make_shared<FakeProvider>("d-read", std::vector{kRead}, PermissionProbeState::Denied);
  const auto granted_observe = std::make_shared<FakeProvider>("e-observe", std::vector{kObserve});
  const auto two = registry({"fs.read", "browser.snapshot"}, all, {denied_read, granted_observe});
  for (const auto& order : {std::vector{&one, &two}, std::vector{&two, &one}}) {
    EXPECT_EQ(states({order[0], order[1]}),
              (PermissionStates{{Capability::FilesystemRead, PermissionState::Denied},
                                {Capability::BrowserAutomate, PermissionState::Unsupported}}));
  }
  PermissionStates merged{{Capability::FilesystemRead, PermissionState::NotRequested}};
  merge_permission_states(merged, {{Capability::FilesystemRead, PermissionState::Denied}});
  EXPECT_EQ(merged.at(Capability::FilesystemRead), PermissionState::NotRequested);
}

}  // namespace
}  // namespace tarno::chat_runner::station_state
