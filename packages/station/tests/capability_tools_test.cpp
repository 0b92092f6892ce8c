/*
 * Checks how capability names become tool names, which names count as supported, and how a local
 * model's settings become a policy. The expected lists pin order and content, so reordering or
 * extending the mapping breaks them. The policy checks compare whole results and exact error
 * texts.
 */
#include <gtest/gtest.h>

#include "station/runner/capability_tools.hpp"

namespace tarno::station {
namespace {

using Strings = std::vector<std::string>;

TEST(CapabilityTools, ToolsFollowTheTableOrderOnce) {
  EXPECT_EQ(tools_for_capabilities(Strings{"model.local", "filesystem.read"}),
            (Strings{"fs.read", "fs.list", "fs.glob", "model.local.complete"}));
  // Both names lead to the same tool, which is listed once.
  EXPECT_EQ(tools_for_capabilities(Strings{"process.exec_host", "process.exec_sandboxed"}),
            Strings{"shell.exec"});
  // Input order and repeats don't matter: filesystem.write is given twice, after computer.control,
  // yet fs.write comes first and once.
  EXPECT_EQ(tools_for_capabilities(Strings{"computer.control", "filesystem.write",
                                           "filesystem.write", "computer.observe"}),
            (Strings{"fs.write", "computer.screenshot", "computer.click", "computer.press",
                     "computer.fill"}));
  EXPECT_EQ(tools_for_capabilities(Strings{"browser.automate"}).size(), 7u);
  EXPECT_TRUE(tools_for_capabilities(Strings{}).empty());
  // Unknown and empty names add nothing and raise no error.
  EXPECT_TRUE(tools_for_capabilities(Strings{"network.egress", ""}).empty());
}

TEST(CapabilityTools, SupportedCapabilitiesAreExact) {
  EXPECT_TRUE(is_supported_capability("filesystem.read"));
  EXPECT_TRUE(is_supported_capability("model.local"));
  EXPECT_FALSE(is_supported_capability("secrets.use"));
  EXPECT_FALSE(is_supported_capability("network.egress"));
  // Matching is exact: a trailing space or a capital letter is enough to miss.
  EXPECT_FALSE(is_supported_capability("filesystem.read "));
  EXPECT_FALSE(is_supported_capability("Filesystem.read"));
}

TEST(CapabilityTools, LocalModelDigestAcceptsTheShaPrefix) {
  const std::string digest(64, 'b');
  LocalModelConfig model{" http://127.0.0.1:11434 ", " llama3 ", digest, 4096, 512};
  const auto plain = local_model_policy(model);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->model_id, "llama3");
  model.model_digest = " sha256:" + digest + " ";
  EXPECT_EQ(local_model_policy(model).value(), *plain);

  // The upper-case prefix isn't stripped, leaving 71 characters; the bare prefix leaves none, and
  // the last is one short.
  for (const auto& bad : {"SHA256:" + digest, std::string("sha256:"), std::string(63, 'b')}) {
    model.model_digest = bad;
    EXPECT_EQ(local_model_policy(model).error().message,
              "local model digest must be 64 hexadecimal characters");
  }
  // Restoring the good digest leaves the endpoint as the only thing to refuse.
  model.model_digest = digest;
  model.endpoint = "http://example.com:11434";
  EXPECT_TRUE(local_model_policy(model).error().message.starts_with(
      "invalid governed local model policy: "));
}

}  // namespace
}  // namespace tarno::station
