#pragma once

// The one error vocabulary of the managed background service: a fixed English text per kind.
// Four kinds carry a lower error; the operating system's text never enters the display text.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "station/background_service/background_service_error.hpp"
#include "station/platform_service/platform_service_error.hpp"

namespace tarno::station::managed_service {

enum class ManagedServiceErrorKind : std::uint8_t {
  InvalidEntrypoint,
  StationMismatch,
  CredentialStationMismatch,
  OwnerReviewRequired,
  ManagedAvailabilityRequired,
  OwnerBindingMismatch,
  LongLivedCredentialRequired,
  InvalidLocalConfiguration,
  InvalidControlOrigin,
  OriginCommitmentMismatch,
  RecordEncodingFailed,
  RecordAuthenticationFailed,
  UnsupportedRecordVersion,
  InvalidRecordShape,
  IllegalRecordTransition,
  NonMonotonicRecordTime,
  RecordRevisionExhausted,
  ReceiptCommitmentMismatch,
  RecordKeyMissing,
  RecordKeyInvalid,
  CredentialStoreUnavailable,
  ServiceRecordMissing,
  ConfigDirectoryUnavailable,
  ServiceNotRunnable,
  RunnerPreparationFailed,
  RunnerRuntimeFailed,
  ClockUnavailable,
  ServiceAlreadyRunning,
  UnsafeLocalFile,
  SignedPlatformHelperRequired,
  Platform,
  Io,
  Json,
  Definition,
};

struct ManagedServiceError {
  ManagedServiceErrorKind kind;
  platform_service::PlatformServiceError platform{};              // Platform
  std::optional<background_service::BackgroundServiceError> definition;  // Definition
  std::error_code io;                                             // Io
  std::string json;                                               // Json: the reader's message

  ManagedServiceError(ManagedServiceErrorKind kind) : kind(kind) {}  // NOLINT: a plain kind
  static ManagedServiceError from(platform_service::PlatformServiceError error);
  static ManagedServiceError from(background_service::BackgroundServiceError error);
  static ManagedServiceError from_io(std::error_code error);
  static ManagedServiceError from_json(std::string message);

  std::string text() const;
  // The cause below the text: the I/O error, the JSON error, or a wrapped definition error's
  // I/O error; none for the rest.
  std::optional<std::string> source() const;

  bool operator==(const ManagedServiceError&) const = default;
};

}  // namespace tarno::station::managed_service
