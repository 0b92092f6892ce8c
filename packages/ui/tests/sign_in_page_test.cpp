// The session guard and the sign-in page in the in-memory document, with the service calls
// played by the test.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "api/token_storage.hpp"
#include "pending_call.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "temporary_home.hpp"
#include "test_service/state.hpp"
#include "ui/console/auth.hpp"
#include "ui/document_head.hpp"

namespace tarno::ui::console {
namespace sign_in_page_test {

using namespace tarno::reactive;

using testing::Pending;

// Drives the console guard through sign-in, sign-up, browser sign-in, restore and sign-out while
// the test decides when each service call gets its answer. services() wires the pending calls in
// and records their arguments, and mount() renders the guard around a small frame. A test then
// acts, checks the busy state, answers the call and lets the app settle before it looks at the
// outcome. The token file is shared state between storage and guard, so a test that wants a
// restored session writes it before mount(). The email and strength rules are checked by direct
// calls.
struct Calls {
  Pending<api::CallResult<api::LoginOutcome>> login;
  Pending<api::CallResult<std::string>> signup;
  Pending<api::CallResult<bool>> validate;
  Pending<browser_auth::BrowserSignInResult> browser;
  std::vector<std::pair<std::string, std::string>> credentials;
  std::vector<std::string> validated;
};

// The signed-in frame stand-in: says so and offers sign-out.
Node frame(Scope& cx) {
  // The session comes from the guard's context and is used unchecked on click, so this frame has
  // to be rendered inside the guard.
  auto* session = use_context<ConsoleSession>(cx);
  return h("main").children({
      h("p").child("Signed-in frame"),
      h("button").on_click([session](const Event&) { session->sign_out(); }).child("Sign out"),
  });
}

// A refusal as the service would send it, with status 401. The page is expected to show the
// message alone, without the status.
api::ServiceCallError refused(std::string message) {
  return api::ServiceCallError::server(std::move(message), 401);
}

class SignInPageTest : public testing::TemporaryHome {
 protected:
  // The lambdas capture the fixture, so the services must not be used after it is gone.
  AuthServices services() {
    AuthServices s;
    s.login = [this](std::string email, std::string password) {
      // Recorded before the call is handed out, so a test can check the arguments while the answer
      // is still open. Sign-up writes to the same list.
      calls_.credentials.emplace_back(email, password);
      return calls_.login.next();
    };
    s.signup = [this](std::string email, std::string password) {
      calls_.credentials.emplace_back(email, password);
      return calls_.signup.next();
    };
    s.validate = [this](api::SecretText token) {
      // Copies the characters, because the view is tied to the token parameter, which ends with
      // this call.
      calls_.validated.emplace_back(token.view());
      return calls_.validate.next();
    };
    s.browser_sign_in = [this] { return calls_.browser.next(); };
    return s;
  }
  void mount() {
    app_.mount(component(console_guard, ConsoleGuardProps{services(), component(frame)}));
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void store(const std::string& token) { ASSERT_TRUE(api::storage::store(token)); }

  // Looked up anew on each use, since a render may replace the node. The labels are the English
  // ones.
  const DomNode* email() { return app_.by_label("Work email"); }
  const DomNode* password() { return app_.by_label("Password"); }
  void fill(const std::string& mail, const std::string& pw) {
    app_.type(email(), mail);
    app_.type(password(), pw);
  }
  // Submits the form itself instead of clicking its button. The signed-in frame has no form, so
  // calling this after sign-in fails the assertion.
  void submit() {
    const auto forms = find_all_by_tag(app_.dom().body(), "form");
    ASSERT_EQ(forms.size(), 1u);
    app_.submit(forms[0]);
  }
  // No alert and an empty alert both read as "".
  std::string alert() {
    const auto* a = app_.by_role("alert");
    return a ? a->text_content() : std::string();
  }
  bool signed_in() { return app_.by_text("Signed-in frame") != nullptr; }
  // Collects all matches, so a test can tell one notice from two.
  std::vector<const DomNode*> problems() {
    return find_all(app_.dom().body(), [](const DomNode& node) {
      return node.attr("data-testid") == "sign-out-problem";
    });
  }

  // Declared before the app, so the pending calls are still there while the app is torn down.
  Calls calls_;
  TestApp app_;
};

TEST_F(SignInPageTest, NoStoredTokenShowsTheSignInPageAndCallsNothing) {
  mount();
  EXPECT_NE(app_.by_role("heading", "Back to the control room."), nullptr);
  EXPECT_EQ(calls_.validate.calls, 0);
  EXPECT_FALSE(signed_in());
  // The head counts are exact: an element that is missing or inserted twice fails.
  EXPECT_EQ(find_all_by_tag(app_.dom().head(), "meta").size(), 1u);
  EXPECT_EQ(find_all_by_tag(app_.dom().head(), "link").size(), 2u);
  const auto scripts = find_all_by_tag(app_.dom().head(), "script");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0]->text_content(), document_head::SESSION_RESTORE_SCRIPT);
}

TEST_F(SignInPageTest, SignInStoresTheTokenAndShowsTheFrameWithoutValidating) {
  mount();
  fill(" demo@localhost ", "pw");
  submit();
  // The spaces around the address reach the service as typed; the page does not trim them.
  EXPECT_EQ(calls_.credentials.back(),
            std::make_pair(std::string(" demo@localhost "), std::string("pw")));
  const auto* button = app_.by_role("button", "Signing in…");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->has_attr("disabled"));
  // One busy state covers both ways to sign in, so the browser button is disabled by a password
  // sign-in too.
  EXPECT_TRUE(app_.by_role("button", "Sign in with your browser")->has_attr("disabled"));
  submit();  // ignored while busy
  EXPECT_EQ(calls_.login.calls, 1);

  // The answer only completes the call; settle then runs what the page does with it.
  calls_.login.answer(api::LoginOutcome{api::LoginToken{"tok-1"}});
  app_.settle();
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(api::storage::load(), "tok-1");
  // A token that has just come from a login is not validated again.
  EXPECT_EQ(calls_.validate.calls, 0);
}

TEST_F(SignInPageTest, WrongPasswordShowsTheCleanedMessageAndKeepsTheForm) {
  mount();
  fill("demo@localhost", "nope");
  submit();
  calls_.login.answer(std::unexpected(refused("invalid email or password")));
  app_.settle();
  EXPECT_EQ(alert(), "invalid email or password");
  EXPECT_FALSE(signed_in());
  ASSERT_NE(email(), nullptr) << app_.html();
  // The address stays, so that only the password has to be corrected.
  EXPECT_EQ(email()->value(), "demo@localhost");
  ASSERT_NE(app_.by_role("button", "Sign in"), nullptr) << app_.html();
  EXPECT_FALSE(app_.by_role("button", "Sign in")->has_attr("disabled"));
}

TEST_F(SignInPageTest, ASecondFactorPointsToBrowserSignIn) {
  // One outcome asks for a second factor and the other for enrolling one. Both lead to the same
  // advice, and neither may leave a token on disk.
  for (auto outcome : {api::LoginOutcome{api::LoginMfa{"st", json::Value()}},
                       api::LoginOutcome{api::LoginEnroll{"passkey"}}}) {
    // A new mount for each outcome, so the alert of the first cannot satisfy the second.
    mount();
    fill("mfa@localhost", "pw");
    submit();
    calls_.login.answer(outcome);
    app_.settle();
    EXPECT_EQ(alert(),
              "This account uses two-factor sign-in. Use \"Sign in with your browser\" above to "
              "continue on desktop.");
    EXPECT_FALSE(signed_in());
    EXPECT_FALSE(std::filesystem::exists(token_file()));
  }
}

TEST_F(SignInPageTest, SignUpChecksTheConfirmationThenCreatesTheAccount) {
  mount();
  app_.click(app_.by_role("button", "Create an account"));
  EXPECT_NE(app_.by_role("heading", "Open your own gateway."), nullptr);
  fill("new@example.com", "longpassword1");
  // Differs from the password only by a trailing space: the two are compared exactly, without
  // trimming.
  app_.type(app_.by_label("Confirm password"), "longpassword1 ");
  // The hint is there while typing, before any submit; the alert repeats it once the form is sent.
  EXPECT_NE(app_.by_text("Passwords don't match."), nullptr);
  submit();
  EXPECT_EQ(calls_.signup.calls, 0);  // nothing sent
  EXPECT_EQ(alert(), "Passwords don't match.");

  // Typing replaces the field's content, so the trailing space is gone and the passwords match.
  app_.type(app_.by_label("Confirm password"), "longpassword1");
  submit();
  ASSERT_EQ(calls_.signup.calls, 1);
  EXPECT_NE(app_.by_role("button", "Provisioning your gateway…"), nullptr);
  calls_.signup.answer(std::string("tok-new"));
  app_.settle();
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(api::storage::load(), "tok-new");
}

TEST_F(SignInPageTest, ValidationHintsAndStrengthFollowTheFields) {
  mount();
  // Nothing stands before the at sign, which is enough for the hint.
  app_.type(email(), "@example.com");
  EXPECT_NE(app_.by_text("Enter a valid email address."), nullptr);
  app_.type(email(), "  someone@example.com ");
  EXPECT_EQ(app_.by_text("Enter a valid email address."), nullptr);

  app_.click(app_.by_role("button", "Create an account"));
  app_.type(password(), "abcdefg1!");
  const auto on = find_all_by_class(app_.dom().body(), "on");
  EXPECT_EQ(on.size(), 3u);  // 8 bytes, a digit and a letter: 2, plus 1 for the mark
  const auto label = find_all_by_class(app_.dom().body(), "lbl");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0]->text_content(), "good");

  // Switching mode keeps email and password, empties the confirmation and the error.
  app_.type(app_.by_label("Confirm password"), "x");
  // The confirmation "x" does not match, which produces the error that switching mode has to
  // remove.
  submit();
  EXPECT_FALSE(alert().empty());
  app_.click(app_.by_role("button", "Sign in"));
  EXPECT_EQ(alert(), "");
  EXPECT_EQ(password()->value(), "abcdefg1!");
  app_.click(app_.by_role("button", "Create an account"));
  EXPECT_EQ(app_.by_label("Confirm password")->value(), "");
}

TEST_F(SignInPageTest, EmailAndStrengthRules) {
  // Surrounding white space is ignored. There must be something before the at sign and a dot in
  // the domain that is neither its first nor its last character.
  for (auto [mail, ok] : std::vector<std::pair<const char*, bool>>{{"a@b.c", true},
                                                                   {" a@b.c\n", true},
                                                                   {"@b.c", false},
                                                                   {"a@bc", false},
                                                                   {"a@.bc", false},
                                                                   {"a@b.c.", false}})
    EXPECT_EQ(email_looks_valid(mail), ok) << mail;
  // Length 8 gives the first point, a letter together with a digit the second, length 12 another
  // and a mark another. So "abcdefghij1" with 11 bytes gets 2, "abcdefghijk1" with 12 gets 3, and
  // adding "!" makes 4. Length is counted in bytes, and accented letters do not count as marks.
  EXPECT_EQ(password_strength("abcdefgh"), 1);
  EXPECT_EQ(password_strength("abcdefg1"), 2);
  EXPECT_EQ(password_strength("abcdefghij1"), 2);
  EXPECT_EQ(password_strength("abcdefghijk1"), 3);
  EXPECT_EQ(password_strength("abcdefghijk1!"), 4);
  EXPECT_EQ(password_strength("12345678"), 1);
  EXPECT_EQ(password_strength("abcdefg"), 0);
  EXPECT_EQ(password_strength("éééé"), 1);  // 8 bytes
}

// The local service's members are the first addresses a new developer types: none of them may
// be marked as not valid.
TEST_F(SignInPageTest, TheLocalServicesMembersShowNoEmailHint) {
  mount();
  // Uses the service's own constants, so a changed address is checked here without editing the
  // test.
  for (const char* member : {test_service::kDemoEmail, test_service::kDemoMfaEmail,
                             test_service::kDemoEnrollEmail, test_service::kLockedEmail}) {
    app_.type(email(), member);
    EXPECT_EQ(app_.by_text("Enter a valid email address."), nullptr) << member;
  }
}

TEST_F(SignInPageTest, AStoredTokenIsRestoredAtOnceAndValidatedOnce) {
  std::filesystem::create_directories(token_file().parent_path());
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // mount. The spaces and the line break must be trimmed on load.
  std::ofstream(token_file()) << "  tok-stored\n";
  mount();
  // Checked before validation is answered: the frame does not wait for the service.
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(calls_.validated, std::vector<std::string>{"tok-stored"});
  calls_.validate.answer(true);
  app_.settle();
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(api::storage::load(), "tok-stored");
}

TEST_F(SignInPageTest, ASessionTheServiceRejectsSignsOut) {
  store("tok-old");
  mount();
  ASSERT_TRUE(signed_in());
  // An answer of false means the token was refused, which ends the session and deletes the file,
  // unlike a call that failed.
  calls_.validate.answer(false);
  app_.settle();
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  EXPECT_EQ(calls_.validate.calls, 1);
}

TEST_F(SignInPageTest, AFailedValidationKeepsTheSession) {
  store("tok");
  mount();
  // A transport error says nothing about the token, so being offline must not sign anyone out.
  calls_.validate.answer(
      std::unexpected(api::ServiceCallError::transport(api::RequestStage::Connect, "no network")));
  app_.settle();
  EXPECT_TRUE(signed_in());
}

TEST_F(SignInPageTest, ALateFalseDoesNotEndANewerSession) {
  store("tok-old");
  mount();
  // Signs out while the validation of the old token is still open. The login that follows asks for
  // no validation, so that open call is the only one left to answer.
  app_.click(app_.by_role("button", "Sign out"));
  fill("demo@localhost", "pw");
  submit();
  calls_.login.answer(api::LoginOutcome{api::LoginToken{"tok-new"}});
  app_.settle();
  ASSERT_TRUE(signed_in());
  calls_.validate.answer(false);  // the answer for the old token, late
  app_.settle();
  EXPECT_TRUE(signed_in());
  // If the late answer were applied to the current session, the new token would be deleted.
  EXPECT_EQ(api::storage::load(), "tok-new");
}

TEST_F(SignInPageTest, SignOutReturnsToTheSignInPage) {
  store("tok");
  mount();
  // Not run before sign-out, so the match found afterwards can only come from signing out.
  EXPECT_EQ(app_.dom().find_script("data-tarno-session"), nullptr);
  app_.click(app_.by_role("button", "Sign out"));
  // The web view's session marker goes too.
  const auto* cleared = app_.dom().find_script("removeAttribute('data-tarno-session')");
  EXPECT_NE(cleared, nullptr);
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  EXPECT_EQ(app_.by_test_id("sign-out-problem"), nullptr);
  EXPECT_EQ(calls_.validate.calls, 1);  // no second restore
}

TEST_F(SignInPageTest, ASignOutThatCannotDeleteTheTokenFileSaysSo) {
  store("tok");
  mount();
  std::filesystem::remove(token_file());
  // A directory with an entry inside takes the file's place, so a plain removal fails. Here the
  // token can no longer be read, unlike in the next test.
  std::filesystem::create_directories(token_file() / "held");
  app_.click(app_.by_role("button", "Sign out"));
  EXPECT_FALSE(signed_in());
  const auto* problem = app_.by_test_id("sign-out-problem");
  ASSERT_NE(problem, nullptr);
  EXPECT_NE(problem->text_content().find("could not be deleted"), std::string::npos);
}

TEST_F(SignInPageTest, ASignOutHoldsWhenTheTokenFileCannotBeDeletedButStillBeRead) {
  store("tok");
  mount();
  // As a read-only or immutable file would, for root too.
  api::storage::testing::FailedRemoval held(EROFS);
  app_.click(app_.by_role("button", "Sign out"));
  app_.settle();
  // The file still holds the token, and nothing signs back in with it.
  ASSERT_TRUE(std::filesystem::exists(token_file()));
  // Storage still offers the token, so a guard that looked there again after sign-out would
  // restore the session.
  EXPECT_EQ(api::storage::load(), "tok");
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(calls_.validate.calls, 1);
  // The failure to delete is shown once, on the sign-in page.
  const auto shown = problems();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0]->text_content().find("could not be deleted"), std::string::npos);
}

TEST_F(SignInPageTest, ARefusedTokenThatCannotBeDeletedSignsOutOnceInsteadOfLooping) {
  store("tok");
  mount();
  ASSERT_TRUE(signed_in());
  // Set after the mount and before the answer, so it hits the removal that the refused token
  // causes.
  api::storage::testing::FailedRemoval held(EPERM);
  calls_.validate.answer(false);
  app_.settle();
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(calls_.validate.calls, 1);  // no restore, so no second validation
  EXPECT_EQ(problems().size(), 1u);
  // Signing in again works as usual and clears the notice.
  fill("demo@localhost", "pw");
  submit();
  calls_.login.answer(api::LoginOutcome{api::LoginToken{"tok-2"}});
  app_.settle();
  EXPECT_TRUE(signed_in());
  // The failed removal is still in force here, so it is the new sign-in that clears the notice and
  // not a later successful delete.
  EXPECT_EQ(problems().size(), 0u);
}

TEST_F(SignInPageTest, BrowserSignInSharesBusyAndShowsItsFailure) {
  mount();
  app_.click(app_.by_role("button", "Sign in with your browser"));
  // The form's button shows the busy text although the browser button started the sign-in.
  EXPECT_TRUE(app_.by_role("button", "Signing in…")->has_attr("disabled"));
  app_.click(app_.by_role("button", "Sign in with your browser"));
  fill("a@b.c", "pw");
  submit();
  // The second click and the form submit were both ignored while the first attempt was open.
  EXPECT_EQ(calls_.browser.calls, 1);
  EXPECT_EQ(calls_.login.calls, 0);
  calls_.browser.answer(std::unexpected(std::string(browser_auth::kTimedOut)));
  app_.settle();
  EXPECT_EQ(alert(), "browser sign-in timed out. Please try again.");

  app_.click(app_.by_role("button", "Sign in with your browser"));
  // A new attempt clears the old error at once, before any answer arrives.
  EXPECT_EQ(alert(), "");
  calls_.browser.answer(api::SecretText("tok-browser"));
  app_.settle();
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(api::storage::load(), "tok-browser");
}

}  // namespace sign_in_page_test
}  // namespace tarno::ui::console
