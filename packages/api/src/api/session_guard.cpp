/*
 * Starts a session from the stored token and later ends it if the service answers false for that
 * token, reading and changing the token only through Session and the token storage.
 */
#include "api/session_guard.hpp"

namespace tarno::api {

std::optional<SecretText> restore_session(Session& session) {
  if (!session.token().empty()) return std::nullopt;
  auto stored = storage::load();
  if (!stored) return std::nullopt;
  // A failed rewrite is ignored: the session starts all the same.
  (void)session.sign_in(*stored);
  return stored;
}

ValidationOutcome apply_validation(Session& session, const SecretText& checked,
                                   const CallResult<bool>& answer) {
  // A failed call has no bool to read, so it is tested first; both a failure and true return the
  // default verdict, kept.
  if (!answer || *answer) return {};
  if (!(session.token() == checked.view())) return {ValidationVerdict::stale, std::nullopt};
  ValidationOutcome outcome{ValidationVerdict::signed_out, std::nullopt};
  if (auto removed = session.sign_out(); !removed) outcome.sign_out_error = removed.error();
  return outcome;
}

}  // namespace tarno::api
