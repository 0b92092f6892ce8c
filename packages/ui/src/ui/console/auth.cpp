/*
 * Keeps the console's signed-in state and chooses between the sign-in page and the signed-in
 * frame. The token lives in the API session, which is not reactive, so each change of it is
 * followed by a bump of a generation counter that components subscribe to. The guard puts the
 * session into the context, tries to restore a stored token, shows the frame at once if there is
 * one, and lets the validation answer sign out later.
 */
#include "ui/console/auth.hpp"

#include "api/endpoints.hpp"
#include "api/session_guard.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/api_call.hpp"
#include "ui/document_head.hpp"
#include "ui/styling.hpp"

namespace tarno::ui::console {

using namespace tarno::reactive;

AuthServices AuthServices::live(std::string origin, browser_auth::BrowserSignInOptions options) {
  AuthServices services;
  services.login = [](std::string email, std::string password) {
    return ui::fetch(api::console_login, email, password);
  };
  services.signup = [](std::string email, std::string password) {
    return ui::fetch(api::console_signup, email, password);
  };
  services.validate = [](api::SecretText token) { return ui::fetch(api::validate_session, token); };
  services.browser_sign_in = [origin = std::move(origin), options = std::move(options)] {
    return browser_auth::sign_in_via_browser(origin, options);
  };
  return services;
}

ConsoleSession::ConsoleSession() : generation_(0), sign_out_problem_(std::nullopt) {}

bool ConsoleSession::signed_in() const {
  (void)generation_.read();
  return !session_.token().empty();
}

void ConsoleSession::sign_in(api::SecretText token) {
  (void)session_.sign_in(std::move(token));
  sign_out_problem_.set(std::nullopt);
  // Set after the session holds the token, so that whoever is woken sees the new state. peek()
  // reads the counter without subscribing the caller to it.
  generation_.set(generation_.peek() + 1);
}

void ConsoleSession::sign_out() {
  auto removed = session_.sign_out();
  signed_out(removed ? std::nullopt : std::optional(removed.error()));
}

// Shared end of an explicit sign-out and of a rejected validation. The flag is set before the
// counter moves, so the restore effect that this wakes already finds restoring blocked.
void ConsoleSession::signed_out(const std::optional<api::storage::StorageError>& error) {
  signed_out_once_ = true;
  sign_out_problem_.set(error ? std::optional(sign_out_problem_text(error->message))
                              : std::nullopt);
  generation_.set(generation_.peek() + 1);
}

void ConsoleSession::validated(const api::SecretText& checked,
                               const api::CallResult<bool>& answer) {
  // The token that was checked goes along with the answer, since the user may have signed in with
  // another one while the call was running.
  const auto outcome = api::apply_validation(session_, checked, answer);
  if (outcome.verdict == api::ValidationVerdict::signed_out) signed_out(outcome.sign_out_error);
}

std::optional<api::SecretText> ConsoleSession::restore() {
  if (signed_out_once_) return std::nullopt;
  auto restored = api::restore_session(session_);
  if (restored) generation_.set(generation_.peek() + 1);
  return restored;
}

std::string sign_out_problem_text(const std::string& reason) {
  return "Signed out, but the saved sign-in could not be deleted (" + reason +
         "). Delete it yourself: anyone who can read it can use your account.";
}

Node console_guard(Scope& cx, const ConsoleGuardProps& props) {
  auto& session = provide_context(cx, ConsoleSession());
  // Restore at start. It reads the token's signal, so it runs whenever the token changes; after
  // a sign-out it finds nothing to restore, even when the token file could not be deleted.
  use_effect(cx, [&cx, &session, validate = props.services.validate] {
    // A successful restore bumps the counter this effect has just read; the run that follows ends
    // here, so the token is validated once.
    if (session.signed_in()) return;
    auto restored = session.restore();
    if (!restored || !validate) return;
    // Keeps its own copy of the token to compare with when the answer comes.
    spawn(cx, validate(*restored), [&session, checked = *restored](api::CallResult<bool> answer) {
      session.validated(checked, answer);
    });
  });
  // Sign-out takes the web view's session marker with it.
  auto& was_signed_in = cx.hook<bool>([] { return false; });
  use_effect(cx, [&cx, &session, &was_signed_in] {
    const bool now = session.signed_in();
    // Runs only on the change from signed in to signed out, so a first render without a token
    // leaves the marker alone.
    if (was_signed_in && !now) run_script(cx, std::string(document_head::CLEAR_SESSION_MARKER));
    was_signed_in = now;
  });
  const bool signed_in = session.signed_in();
  std::vector<Node> nodes{
      head_meta("color-scheme", "dark"),
      document_head::SessionRestoreScript(),
      head_stylesheet(std::string(TARNO_CSS)),
      head_stylesheet(std::string(CONSOLE_CSS)),
  };
  // The counter is the frame's key: a restore makes it 1, a sign-out 2 and the next sign-in 3, so
  // the second frame is mounted under "3" and keeps nothing from the one under "1".
  if (signed_in)
    nodes.push_back(
        component(authed, AuthedProps{props.children}, std::to_string(session.remount_key())));
  else
    nodes.push_back(component(login, LoginProps{props.services}));
  return fragment(std::move(nodes));
}

}  // namespace tarno::ui::console
