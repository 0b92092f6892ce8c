#pragma once

// "shell.exec" run directly on the Station computer: the POSIX shell reads the command text
// from standard input, in a folder inside the Chamber, under the bounded runner. The highest-risk
// provider; its probe always shows the owner that commands run on the host.

#include "chat_runner/providers/tool_provider.hpp"
#include "chat_runner/tools/workspace.hpp"

namespace tarno::chat_runner::providers {

class HostShellProvider : public ToolProvider {
 public:
  explicit HostShellProvider(tools::Workspace workspace) : workspace_(std::move(workspace)) {}

  static const ProviderDescriptor& constant_descriptor();

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

 private:
  tools::Workspace workspace_;
};

}  // namespace tarno::chat_runner::providers
