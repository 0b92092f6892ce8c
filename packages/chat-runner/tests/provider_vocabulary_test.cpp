/*
 * Pins the texts, numeric order and hashes that provider descriptors and errors produce, so that a
 * changed spelling or a reordered capability fails here. The vocabulary and error tests compare
 * literal strings with what the conversions return. The hash test follows one descriptor record
 * from its fields to canonical JSON and on to its digest, then varies the member order and one
 * value to see which of them the digest depends on.
 */
#include "chat_runner/providers/provider_vocabulary.hpp"

#include <gtest/gtest.h>

#include "chat_runner/providers/provider_error.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::providers {
namespace {

TEST(ProviderVocabulary, TextsAndOrder) {
  const std::pair<ProviderCapability, const char*> capabilities[] = {
      {ProviderCapability::FilesystemRead, "filesystem_read"},
      {ProviderCapability::FilesystemWrite, "filesystem_write"},
      {ProviderCapability::ProcessExecHost, "process_exec_host"},
      {ProviderCapability::ProcessExecSandbox, "process_exec_sandbox"},
      {ProviderCapability::BrowserObserve, "browser_observe"},
      {ProviderCapability::BrowserControl, "browser_control"},
      {ProviderCapability::ComputerObserve, "computer_observe"},
      {ProviderCapability::ComputerControl, "computer_control"},
      {ProviderCapability::LocalModel, "local_model"},
  };
  // The row index doubles as the expected enumerator value: FilesystemRead must be 0 and
  // LocalModel, in the ninth row, 8. A capability inserted in the middle of the enum shifts the
  // later ones and fails here.
  for (std::size_t i = 0; i < std::size(capabilities); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(capabilities[i].first), i);
    EXPECT_EQ(to_string(capabilities[i].first), capabilities[i].second);
  }
  EXPECT_EQ(to_string(ExecutionBoundary::WorkspaceFilesystem), "workspace_filesystem");
  EXPECT_EQ(to_string(ExecutionBoundary::HostProcess), "host_process");
  EXPECT_EQ(to_string(ExecutionBoundary::ContainerSandbox), "container_sandbox");
  EXPECT_EQ(to_string(ExecutionBoundary::ExternalService), "external_service");
  EXPECT_EQ(to_string(ProviderRisk::Low), "low");
  EXPECT_EQ(to_string(ProviderRisk::Elevated), "elevated");
  EXPECT_EQ(to_string(ProviderRisk::High), "high");
  // Risks can be compared by their enumerator values, so Low has to keep a smaller one than High.
  EXPECT_LT(ProviderRisk::Low, ProviderRisk::High);
}

TEST(ProviderError, TextsAndDiagnosticForms) {
  // message() is prose with the payload as it stands, while debug() names the kind and quotes and
  // escapes a string payload: for say "no" the message keeps the bare quotes and debug() puts a
  // backslash before each. A capability appears in both forms by its enumerator name,
  // ComputerControl, not by its to_string text, computer_control.
  const struct {
    ProviderError error;
    const char* text;
    const char* debug;
  } cases[] = {
      {ProviderError::UnknownTool{"fs.delete"}, "unknown tool: fs.delete",
       R"(UnknownTool("fs.delete"))"},
      {ProviderError::ToolDisabled{"shell.exec"}, "tool disabled by the Station owner: shell.exec",
       R"(ToolDisabled("shell.exec"))"},
      {ProviderError::CapabilityDisabled{ProviderCapability::ComputerControl},
       "local capability disabled: ComputerControl", "CapabilityDisabled(ComputerControl)"},
      {ProviderError::Unavailable{"browser is not ready"},
       "provider unavailable: browser is not ready", R"(Unavailable("browser is not ready"))"},
      {ProviderError::InvalidConfiguration{"local model id is invalid"},
       "invalid provider configuration: local model id is invalid",
       R"(InvalidConfiguration("local model id is invalid"))"},
      {ProviderError::InvalidArguments{"fs.read requires 'path'"},
       "invalid tool arguments: fs.read requires 'path'",
       R"(InvalidArguments("fs.read requires 'path'"))"},
      {ProviderError::Execution{"say \"no\""}, "tool execution failed: say \"no\"",
       R"(Execution("say \"no\""))"},
      {ProviderError::Cancelled{}, "tool execution cancelled", "Cancelled"},
      {ProviderError::RecoveryUnavailable{}, "local recovery durability is unavailable",
       "RecoveryUnavailable"},
      {ProviderError::StationDescriptor{core::DomainError::nil_id("station_id")},
       "invalid Station descriptor: station_id must not be a nil UUID",
       R"(StationDescriptor(NilId("station_id")))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
    // The conversion to a runner error must carry the same prose, so both error types report one
    // text.
    EXPECT_EQ(to_runner_error(c.error).message, c.text);
    // Among these kinds only StationDescriptor wraps another error, here a DomainError; the others
    // must report a null source.
    EXPECT_EQ(c.error.source() != nullptr, c.error.kind() == ProviderErrorKind::StationDescriptor);
  }
}

TEST(DescriptorHashInput, DigestCoversTheSortedCanonicalRecord) {
  // Six values are given for a record of seven members; provider_version is left to its default.
  DescriptorHashInput input{
      "filesystem", ExecutionBoundary::WorkspaceFilesystem, ProviderRisk::Elevated,
      "fs.write",   ProviderCapability::FilesystemWrite,    true};
  EXPECT_EQ(input.provider_version, "0.2.1");
  const auto bytes = core::canonical_json_bytes(input);
  ASSERT_TRUE(bytes);
  // The keys come out in alphabetical order without spaces, and the enums as their to_string
  // texts. Because provider_version is among the hashed bytes, a new version changes the digest
  // too.
  EXPECT_EQ(*bytes,
            R"({"boundary":"workspace_filesystem","capability":"filesystem_write",)"
            R"("mutates_device":true,"provider_id":"filesystem","provider_version":"0.2.1",)"
            R"("risk":"elevated","wire_name":"fs.write"})");
  const auto digest = input.digest();
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, core::ContentHash::digest(*bytes));

  // The same values written in another member order hash alike.
  const json::Value shuffled(nlohmann::json::parse(
      R"({"wire_name":"fs.write","risk":"elevated","provider_version":"0.2.1",)"
      R"("provider_id":"filesystem","mutates_device":true,"capability":"filesystem_write",)"
      R"("boundary":"workspace_filesystem"})"));
  EXPECT_EQ(core::ContentHash::of_canonical(shuffled), digest);

  // Flipping one flag must give another digest, which shows that mutates_device is not left out of
  // the hash.
  auto other = input;
  other.mutates_device = false;
  EXPECT_NE(other.digest(), digest);
}

}  // namespace
}  // namespace tarno::chat_runner::providers
