#pragma once

// The session token file "$HOME/.tarno/session.token": the token as plain UTF-8 text.
// Written privately (folder 0700, file 0600 from creation, never through a symbolic link)
// and atomically (temporary file, fsync, rename); failures to write or delete are reported.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/secret_text.hpp"

namespace tarno::api::storage {

struct StorageError {
  std::string message;
  bool operator==(const StorageError&) const = default;
};

// "session.token" in ".tarno" under "HOME" (or "USERPROFILE" when "HOME" is not set).
// None when neither is set, or the home is empty or not an absolute path.
std::optional<std::filesystem::path> path();

// The stored token without surrounding Unicode white space; none when there is no location,
// the file is missing, unreadable, not a regular file (a symbolic link, a FIFO), larger than
// 64 KiB, not UTF-8 or blank, or when the file or its folder is a symbolic link, is not owned
// by the current user, or is writable by others.
std::optional<SecretText> load();

// Replaces the file with exactly `token`. Temporaries that a killed store left behind (older
// than a minute) are removed first.
std::expected<void, StorageError> store(std::string_view token);

// Deletes the file and every left-over temporary; a missing file or no location is success
// (nothing is left on disk).
std::expected<void, StorageError> remove();

namespace testing {

// While one lives, remove() leaves the token file where it is and fails as the operating system
// would with `error`: what a read-only or immutable file does, for every user (root deletes
// from a folder it may not write). One at a time; tests only.
class FailedRemoval {
 public:
  explicit FailedRemoval(int error);
  ~FailedRemoval();
  FailedRemoval(const FailedRemoval&) = delete;
  FailedRemoval& operator=(const FailedRemoval&) = delete;
};

}  // namespace testing

}  // namespace tarno::api::storage
