#include "chat_runner/providers/recoverable_write.hpp"

namespace tarno::chat_runner::providers {

RecoverableWriter unavailable_recoverable_writer() {
  return [](const tools::Workspace&, const std::string&, const std::string&,
            const recovery::LocalRecoveryVault&, const recovery::EffectIdentity&,
            const runtime::CancellationToken&)
             -> std::expected<RecoverableWriteDone, RecoverableWriteFailure> {
    return std::unexpected(RecoverableWriteFailure::VaultBeforeChange);
  };
}

}  // namespace tarno::chat_runner::providers
