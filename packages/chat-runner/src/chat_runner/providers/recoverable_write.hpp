#pragma once

// The seam through which the filesystem provider makes a recoverable write: the workspace's
// recoverable write (pre-image in the recovery vault, effect log) plugs in here, tests may plug
// in their own, and the provider only sees the three outcomes it has to tell apart.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/change_journal/change_details.hpp"
#include "core/change_journal/recovery_plan.hpp"
#include "json/value.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::tools {
struct Workspace;
class RecoverableWriteError;
}  // namespace tarno::chat_runner::tools
namespace tarno::chat_runner::recovery {
class LocalRecoveryVault;
struct EffectIdentity;
}  // namespace tarno::chat_runner::recovery

namespace tarno::chat_runner::providers {

struct RecoverableWriteDone {
  json::Value output = {};
  std::optional<core::FileDelta> change = {};                // none when nothing changed
  std::optional<core::LocalRecoveryMaterial> material = {};  // the pre-image, when changed
};

enum class RecoverableWriteFailure {
  VaultBeforeChange,      // the pre-image could not be made durable; nothing changed
  CancelledBeforeChange,  // nothing changed
  Other,                  // a failure after the change, or no usable target
};

// Runs on the blocking pool with the provider's workspace, the checked relative path, the
// content, the vault, the action's identity and its cancellation token.
using RecoverableWriter =
    std::function<std::expected<RecoverableWriteDone, RecoverableWriteFailure>(
        const tools::Workspace&, const std::string& relative, const std::string& content,
        const recovery::LocalRecoveryVault&, const recovery::EffectIdentity&,
        const runtime::CancellationToken&)>;

// The workspace's recoverable write (pre-image sealed in the vault, effect log begun before the
// file changes), with its error kinds folded into the three the provider tells apart.
RecoverableWriter workspace_recoverable_writer();

// Vault -> VaultBeforeChange, CancelledBeforeMutation -> CancelledBeforeChange, any other -> Other.
RecoverableWriteFailure recoverable_write_failure(const tools::RecoverableWriteError& error);

}  // namespace tarno::chat_runner::providers
