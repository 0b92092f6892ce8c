/*
 * Builds the errors that wrap a lower one and turns any error into words. Each factory sets the
 * kind together with the one payload field that kind uses, and text() and source() choose by kind
 * which payload to look at. An error made from a bare kind leaves the payloads at their defaults,
 * so both methods have to cope with a missing definition.
 */
#include "station/managed_service/managed_service_error.hpp"

namespace tarno::station::managed_service {

using Kind = ManagedServiceErrorKind;

// The payload is shown through text(), not source(): the platform error's own fixed text becomes
// the display text.
ManagedServiceError ManagedServiceError::from(platform_service::PlatformServiceError error) {
  ManagedServiceError wrapped(Kind::Platform);
  wrapped.platform = error;
  return wrapped;
}
// Keeps the whole lower error, because text() needs its wording and source() needs its kind and
// I/O code.
ManagedServiceError ManagedServiceError::from(background_service::BackgroundServiceError error) {
  ManagedServiceError wrapped(Kind::Definition);
  wrapped.definition = std::move(error);
  return wrapped;
}
// The code is kept for source() alone; text() gives the same sentence for every I/O failure.
ManagedServiceError ManagedServiceError::from_io(std::error_code error) {
  ManagedServiceError wrapped(Kind::Io);
  wrapped.io = error;
  return wrapped;
}
// `message` can be specific to the input that failed, so it is reachable only through source() and
// stays out of the display text.
ManagedServiceError ManagedServiceError::from_json(std::string message) {
  ManagedServiceError wrapped(Kind::Json);
  wrapped.json = std::move(message);
  return wrapped;
}

// Has no default case, so a compiler that warns about unhandled enumerators points here when a
// kind is added.
std::string ManagedServiceError::text() const {
  switch (kind) {
    case Kind::InvalidEntrypoint: return "invalid managed-service entrypoint";
    case Kind::StationMismatch: return "managed-service Station identity does not match";
    case Kind::CredentialStationMismatch:
      return "managed-service credential Station identity does not match";
    case Kind::OwnerReviewRequired: return "managed-service owner review is missing";
    case Kind::ManagedAvailabilityRequired: return "managed-service availability is required";
    case Kind::OwnerBindingMismatch: return "managed-service owner binding does not match";
    case Kind::LongLivedCredentialRequired: return "a long-lived Station credential is required";
    case Kind::InvalidLocalConfiguration: return "local Station configuration is invalid";
    case Kind::InvalidControlOrigin: return "managed-service control origin is invalid";
    case Kind::OriginCommitmentMismatch: return "managed-service origin commitment does not match";
    case Kind::RecordEncodingFailed: return "managed-service record encoding failed";
    case Kind::RecordAuthenticationFailed: return "managed-service record authentication failed";
    case Kind::UnsupportedRecordVersion: return "managed-service record schema is unsupported";
    case Kind::InvalidRecordShape: return "managed-service record shape is invalid";
    case Kind::IllegalRecordTransition: return "managed-service record transition is illegal";
    case Kind::NonMonotonicRecordTime: return "managed-service record timestamp must increase";
    case Kind::RecordRevisionExhausted: return "managed-service record revision is exhausted";
    case Kind::ReceiptCommitmentMismatch: return "managed-service receipt commitment does not match";
    case Kind::RecordKeyMissing: return "managed-service record key is missing";
    case Kind::RecordKeyInvalid: return "managed-service record key is invalid";
    case Kind::CredentialStoreUnavailable: return "managed-service credential store is unavailable";
    case Kind::ServiceRecordMissing: return "managed-service record is missing";
    case Kind::ConfigDirectoryUnavailable: return "managed-service config directory is unavailable";
    case Kind::ServiceNotRunnable: return "managed-service authorization is not in a runnable state";
    case Kind::RunnerPreparationFailed: return "managed Station preparation failed";
    case Kind::RunnerRuntimeFailed: return "managed Station runtime failed";
    case Kind::ClockUnavailable: return "managed-service clock is unavailable";
    case Kind::ServiceAlreadyRunning: return "managed-service process is already running";
    case Kind::UnsafeLocalFile: return "managed-service local file is unsafe";
    case Kind::SignedPlatformHelperRequired: return "a signed OS-specific helper is required";
    // Delegates to the lower error's wording, so these two kinds, Platform and Definition, can
    // each give more than one text.
    case Kind::Platform: return std::string(platform_service::text(platform));
    case Kind::Io: return "managed-service I/O failed";
    case Kind::Json: return "managed-service record serialization failed";
    // The definition is empty when the error was made from the bare kind and not through from();
    // the text is then empty too.
    case Kind::Definition: return definition ? definition->text() : std::string();
  }
  // Reached only if `kind` holds a value outside the enumerators; every named kind returns above.
  return {};
}

// Callers that want the detail must ask for it here, separately from text(). A kind without a
// lower cause gives nullopt, not an empty string.
std::optional<std::string> ManagedServiceError::source() const {
  switch (kind) {
    case Kind::Io: return io.message();
    case Kind::Json: return json;
    case Kind::Definition:
      // A definition error has a system cause only when its own kind is Io. For its other kinds
      // text() already says everything, and reading `source` would report a code that means
      // nothing.
      if (definition && definition->kind == background_service::BackgroundServiceErrorKind::Io)
        return definition->source.message();
      return std::nullopt;
    // Platform falls here as well: its payload has already been used up by text(), so there is no
    // further cause to give.
    default: return std::nullopt;
  }
}

}  // namespace tarno::station::managed_service
