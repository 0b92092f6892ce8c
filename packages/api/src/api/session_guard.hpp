#pragma once

// The session's start: restore the stored token, then judge the service's one validation answer.
// The reactive guard component drives these; they hold no state of their own.

#include <expected>
#include <optional>

#include "api/secret_text.hpp"
#include "api/session.hpp"
#include "api/token_storage.hpp"
#include "api/transport.hpp"

namespace tarno::api {

// When the session holds no token and the token file holds one: writes it back (trimmed, with
// the file's private mode again), signs the session in with it and returns it, the token to
// validate. Otherwise none.
std::optional<SecretText> restore_session(Session& session);

enum class ValidationVerdict {
  kept,        // true, or the call failed: the session stays
  signed_out,  // false for the token the session still holds
  stale,       // false for a token the session no longer holds: a newer sign-in stays
};

struct ValidationOutcome {
  ValidationVerdict verdict = ValidationVerdict::kept;
  // signed_out only: the token file could not be deleted.
  std::optional<storage::StorageError> sign_out_error;
};

// Applies the validation answer for `checked`. Only an explicit false signs out, and only while
// the session still holds the token that was checked: an answer that arrives after a sign-out
// and a new sign-in must not end the newer session.
ValidationOutcome apply_validation(Session& session, const SecretText& checked,
                                   const CallResult<bool>& answer);

}  // namespace tarno::api
