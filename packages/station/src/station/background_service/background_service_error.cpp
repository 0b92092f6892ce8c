/*
 * Turns a BackgroundServiceError into one line of text chosen by its kind. Most kinds give a
 * constant sentence; only an unsupported receipt version and an Io failure add data, taken from
 * the version and operation fields that go with those kinds.
 */
#include "station/background_service/background_service_error.hpp"

namespace tarno::station::background_service {

std::string BackgroundServiceError::text() const {
  // There is no default case, so a compiler that checks switches over enums can warn when a new
  // kind has no text here.
  switch (kind) {
    case BackgroundServiceErrorKind::NilStationId:
      return "Station id must not be nil";
    case BackgroundServiceErrorKind::ExecutablePathNotAbsolute:
      return "background service executable path must be absolute";
    case BackgroundServiceErrorKind::ExecutablePathNotCanonical:
      return "background service executable path must already be canonical";
    case BackgroundServiceErrorKind::ExecutablePathNotUtf8:
      return "background service executable path must be valid UTF-8";
    case BackgroundServiceErrorKind::UnsafeExecutablePath:
      return "background service executable path contains unsafe characters";
    case BackgroundServiceErrorKind::ExecutableIsNotAFile:
      return "background service executable must be a regular file";
    case BackgroundServiceErrorKind::ExecutablePermissionMissing:
      return "background service executable lacks executable permission";
    case BackgroundServiceErrorKind::UnsupportedReceiptVersion:
      // Version 2, for example, gives "unsupported background service receipt version 2".
      return "unsupported background service receipt version " + std::to_string(version);
    case BackgroundServiceErrorKind::ReceiptPlatformMismatch:
      return "background service receipt platform does not match";
    case BackgroundServiceErrorKind::ReceiptStationMismatch:
      return "background service receipt Station does not match";
    case BackgroundServiceErrorKind::ReceiptExecutablePathMismatch:
      return "background service receipt executable path does not match";
    case BackgroundServiceErrorKind::ExecutableDrift:
      return "background service executable content has drifted";
    case BackgroundServiceErrorKind::DefinitionDrift:
      return "background service definition has drifted";
    case BackgroundServiceErrorKind::Io:
      // The operation has to be a verb phrase that follows "failed to": "hash executable" gives
      // "failed to hash executable". A caller that wants the system's reason must read `source`
      // itself.
      return "failed to " + operation;
    case BackgroundServiceErrorKind::UnsafeConfigFolder:
      return "background service configuration folder must be an absolute UTF-8 path without "
             "control characters";
  }
  // Reached only if kind holds a value outside the enum, since each enumerator returns above; the
  // text is then empty.
  return {};
}

}  // namespace tarno::station::background_service
