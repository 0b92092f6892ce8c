#pragma once

// Why a background service definition or receipt cannot be made or does not match.

#include <cstdint>
#include <string>
#include <system_error>

namespace tarno::station::background_service {

enum class BackgroundServiceErrorKind : std::uint8_t {
  NilStationId,
  ExecutablePathNotAbsolute,
  ExecutablePathNotCanonical,
  ExecutablePathNotUtf8,
  UnsafeExecutablePath,
  ExecutableIsNotAFile,
  ExecutablePermissionMissing,
  UnsupportedReceiptVersion,
  ReceiptPlatformMismatch,
  ReceiptStationMismatch,
  ReceiptExecutablePathMismatch,
  ExecutableDrift,
  DefinitionDrift,
  Io,
  UnsafeConfigFolder,
};

struct BackgroundServiceError {
  BackgroundServiceErrorKind kind;
  std::uint16_t version = 0;  // UnsupportedReceiptVersion
  std::string operation;      // Io: "canonicalize executable", "hash executable", ...
  std::error_code source;     // Io: the operating system's error

  BackgroundServiceError(BackgroundServiceErrorKind kind, std::uint16_t version = 0)  // NOLINT
      : kind(kind), version(version) {}
  static BackgroundServiceError io(std::string operation, std::error_code source) {
    BackgroundServiceError error(BackgroundServiceErrorKind::Io);
    error.operation = std::move(operation);
    error.source = source;
    return error;
  }
  // The fixed text; an Io error's cause is `source`, never part of it.
  std::string text() const;

  bool operator==(const BackgroundServiceError&) const = default;
};

}  // namespace tarno::station::background_service
