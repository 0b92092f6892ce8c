/*
 * Adapts the workspace's recoverable write to the function type the filesystem provider calls, and
 * reduces its errors to three outcomes.
 */
#include "chat_runner/providers/recoverable_write.hpp"

#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "chat_runner/tools/workspace.hpp"

namespace tarno::chat_runner::providers {

RecoverableWriteFailure recoverable_write_failure(const tools::RecoverableWriteError& error) {
  using E = tools::RecoverableWriteError;
  // Only these two kinds promise an unchanged file, so a new error kind falls to Other until it is
  // mapped here.
  if (error.is<E::Vault>()) return RecoverableWriteFailure::VaultBeforeChange;
  if (error.is<E::CancelledBeforeMutation>()) return RecoverableWriteFailure::CancelledBeforeChange;
  // DurabilityUnknown, TargetRace, Unavailable: the file may have changed or had no usable target.
  return RecoverableWriteFailure::Other;
}

// The lambda captures nothing, so the writer holds no state and uses its references only during
// the call.
RecoverableWriter workspace_recoverable_writer() {
  return [](const tools::Workspace& workspace, const std::string& relative,
            const std::string& content, const recovery::LocalRecoveryVault& vault,
            const recovery::EffectIdentity& identity, const runtime::CancellationToken& token)
             -> std::expected<RecoverableWriteDone, RecoverableWriteFailure> {
    // The workspace takes the identity before the vault, the reverse of this signature.
    auto written = workspace.fs_write_recoverable(relative, content, identity, vault, token);
    if (!written) return std::unexpected(recoverable_write_failure(written.error()));
    return RecoverableWriteDone{std::move(written->output), std::move(written->change),
                                std::move(written->material)};
  };
}

}  // namespace tarno::chat_runner::providers
