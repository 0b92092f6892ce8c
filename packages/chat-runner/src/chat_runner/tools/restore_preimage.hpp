#pragma once

// Undoing one journalled file change during an owner-approved recovery: the file is put back as
// the pre-image captured it, but only after proving that it is still exactly what the action
// left. The target is never followed through a symbolic link, its identity (device and inode)
// is compared around every step, what changed is flushed and read back, and the evidence hash
// commits to what was found and what was restored.

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "chat_runner/recovery/recovery_preimage.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "core/change_journal/change_details.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "files/unique_fd.hpp"

namespace tarno::chat_runner::tools {

inline constexpr std::size_t kRecoveryReadCapBytes = 16'777'216;

class RecoveryApplyError {
 public:
  // From the before-mutation check, unchanged.
  struct Domain {
    core::DomainError error;
    bool operator==(const Domain&) const = default;
  };
  // The pre-image does not fit this workspace, or the restored content could not be confirmed.
  struct Binding {
    std::string label;
    bool operator==(const Binding&) const = default;
  };
  struct Io {
    std::error_code error;
    bool operator==(const Io&) const = default;
  };
  using Variant = std::variant<Domain, Binding, Io>;

  template <class Alternative>
  requires(!std::is_same_v<std::remove_cvref_t<Alternative>, RecoveryApplyError> &&
           std::is_constructible_v<Variant, Alternative>)
      RecoveryApplyError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}
  RecoveryApplyError(core::DomainError error) : value_(Domain{std::move(error)}) {}

  static RecoveryApplyError io(int error_number) {
    return Io{std::error_code(error_number, std::generic_category())};
  }
  static RecoveryApplyError binding(std::string label) { return Binding{std::move(label)}; }

  const Variant& variant() const { return value_; }
  template <class Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value_);
  }
  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value_);
  }
  std::string describe() const;

  bool operator==(const RecoveryApplyError&) const = default;

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& out, const RecoveryApplyError& error);

struct RestoreOutcome {
  struct Restored {
    core::ContentHash evidence_hash;
    bool operator==(const Restored&) const = default;
  };
  // The target is not in the state the pre-image was bound to; an answer, not an error.
  struct Conflict {
    std::string reason_code;  // "post_state_mismatch", "target_type_conflict",
                              // "target_changed_during_recovery"
    bool operator==(const Conflict&) const = default;
  };
  std::variant<Restored, Conflict> value;

  bool operator==(const RestoreOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RestoreOutcome& outcome);

// The target's final name and an open handle on the folder that holds it.
struct RecoveryLeaf {
  std::string name;
  files::UniqueFd parent;
};

// SHA-256 of the canonical {"domain": "tarno.local-recovery.evidence.v1", "observed_hash",
// "operation", "restored_hash"}, the hashes as lowercase hexadecimal or null.
std::expected<core::ContentHash, RecoveryApplyError> recovery_evidence_hash(
    core::FileOperation operation, const std::optional<core::ContentHash>& observed,
    const std::optional<core::ContentHash>& restored);

// Opens the leaf beneath its folder without following a link: read-only or read-write, and
// created exclusively at 0600 when `create` is set.
std::expected<files::UniqueFd, RecoveryApplyError> open_recovery_leaf_nofollow(
    const RecoveryLeaf& leaf, bool write, bool create);

// The whole content of an open regular file of at most kRecoveryReadCapBytes, from its start.
std::expected<std::string, RecoveryApplyError> read_recovery_file(int fd);

// Not found, or a link at the leaf that the no-follow open refused: the target moved under us.
bool is_target_race_error(const RecoveryApplyError& error);

}  // namespace tarno::chat_runner::tools
