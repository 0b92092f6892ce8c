#pragma once

// The session guard and the sign-in page. `console_guard` shows the sign-in page until the
// session holds a token, then the signed-in frame around the routed page. At start it restores a
// stored token at once and validates it with the service in the background; only an explicit
// false for the token still held signs out.

#include <functional>
#include <optional>
#include <string>

#include "api/records/account.hpp"
#include "api/secret_text.hpp"
#include "api/session.hpp"
#include "api/token_storage.hpp"
#include "api/transport.hpp"
#include "reactive/future.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "ui/console/browser_auth.hpp"

namespace tarno::ui::console {

// The service calls of signing in, as futures; tests give their own.
struct AuthServices {
  std::function<reactive::Future<api::CallResult<api::LoginOutcome>>(std::string email,
                                                                     std::string password)>
      login;
  std::function<reactive::Future<api::CallResult<std::string>>(std::string email,
                                                               std::string password)>
      signup;
  std::function<reactive::Future<api::CallResult<bool>>(api::SecretText token)> validate;
  std::function<reactive::Future<browser_auth::BrowserSignInResult>()> browser_sign_in;

  // The real calls through the process-wide transport, and browser sign-in against `origin`.
  static AuthServices live(std::string origin, browser_auth::BrowserSignInOptions options = {});
};

// The signed-in session in the UI context: the API session (the token, one method per endpoint)
// and a signal that changes whenever the token does, so what reads it follows sign-in and
// sign-out. The token itself stays out of signals: it is wiped from memory when replaced.
class ConsoleSession {
 public:
  ConsoleSession();
  const api::Session& api() const { return session_; }
  api::Session& api() { return session_; }
  // Subscribes the caller.
  bool signed_in() const;
  // Changes with every new token; keys the signed-in frame.
  std::uint64_t remount_key() const { return generation_.read(); }
  // Writes the token file, then holds the token. A file that cannot be written is ignored: the
  // session lasts for this run.
  void sign_in(api::SecretText token);
  // Deletes the token file, then forgets the token. A file that could not be deleted still holds
  // a live credential: the reason is kept for the sign-in page to show.
  void sign_out();
  // Applies the validation answer for `checked` (see api::apply_validation).
  void validated(const api::SecretText& checked, const api::CallResult<bool>& answer);
  // Restores the stored token when signed out and not signed out before; the token to
  // validate, or none. A sign-out holds for the rest of the run, whatever the token file does:
  // a file that could not be deleted is never read back in.
  std::optional<api::SecretText> restore();
  // Why the last sign-out left the token file behind; none when it did not. Subscribes.
  std::optional<std::string> sign_out_problem() const { return sign_out_problem_.read(); }

 private:
  void signed_out(const std::optional<api::storage::StorageError>& error);
  api::Session session_;
  bool signed_out_once_ = false;
  reactive::Signal<std::uint64_t> generation_;
  reactive::Signal<std::optional<std::string>> sign_out_problem_;
};

// Shown when a sign-out could not delete the token file.
std::string sign_out_problem_text(const std::string& reason);

struct ConsoleGuardProps {
  AuthServices services;
  // What a signed-in user sees; it finds the ConsoleSession in the context.
  reactive::Node children;
  bool operator==(const ConsoleGuardProps& other) const { return children == other.children; }
};

reactive::Node console_guard(reactive::Scope& cx, const ConsoleGuardProps& props);

struct AuthedProps {
  reactive::Node children;
  bool operator==(const AuthedProps& other) const { return children == other.children; }
};

// The signed-in frame, mounted afresh for every new token. It provides the shared signed-in data
// (ui::ShellData) and the session's calls (ui::SessionCalls: those given above it, else the
// session's own; sign-out always goes through the ConsoleSession, so the guard sees it), loads
// the account and the organisations once, and shows the shell skeleton while a page below it is
// suspended.
reactive::Node authed(reactive::Scope& cx, const AuthedProps& props);

struct LoginProps {
  AuthServices services;
  bool operator==(const LoginProps&) const { return true; }  // the services never change
};

// The sign-in page: password sign-in and account creation, and browser sign-in.
reactive::Node login(reactive::Scope& cx, const LoginProps& props);

// Display checks of the sign-in page.
bool email_looks_valid(std::string_view email);
int password_strength(std::string_view password);

}  // namespace tarno::ui::console
