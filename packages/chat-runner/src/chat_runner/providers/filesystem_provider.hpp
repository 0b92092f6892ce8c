#pragma once

// The four file tools of a Chamber ("fs.read", "fs.list", "fs.glob", "fs.write"). The arguments
// are checked here, the file work is the workspace's and runs on the blocking pool. A write
// carries a change record: recoverable through the vault on a protocol-2 Station, irreversible
// without one.

#include <memory>

#include "chat_runner/providers/recoverable_write.hpp"
#include "chat_runner/providers/tool_provider.hpp"
#include "chat_runner/tools/workspace.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kFilesystemWriteCapBytes = 1'048'576;

class FilesystemProvider : public ToolProvider {
 public:
  // No vault: writes are tracked and recorded as irreversible.
  FilesystemProvider(tools::Workspace workspace,
                     std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault,
                     RecoverableWriter recoverable_writer = workspace_recoverable_writer());

  static const ProviderDescriptor& constant_descriptor();

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

 private:
  boost::asio::awaitable<ProviderResult> write(std::string tool, json::Value arguments,
                                               ToolExecutionContext context,
                                               runtime::CancellationToken cancellation) const;

  tools::Workspace workspace_;
  std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault_;
  RecoverableWriter recoverable_writer_;
};

}  // namespace tarno::chat_runner::providers
