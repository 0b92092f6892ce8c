#pragma once

// The sign-in page's texts. English for now; the other six languages arrive with the language
// context.

#include <string_view>

namespace tarno::ui::console {

struct SignInCopy {
  std::string_view title_create = "Open your own gateway.";
  std::string_view title_sign_in = "Back to the control room.";
  std::string_view sub_create =
      "One account provisions an isolated organisation: its own keys, residency policy and "
      "sealed audit ledger. Frontier models ready out of the box, every prompt processed inside "
      "the EU.";
  std::string_view sub_sign_in = "Sign in to your organisation's gateway.";
  std::string_view mismatch = "Passwords don't match.";
  std::string_view email_label = "Work email";
  std::string_view email_invalid = "Enter a valid email address.";
  std::string_view email_placeholder = "you@company.eu";
  std::string_view password_label = "Password";
  std::string_view strength[5] = {"", "weak", "fair", "good", "strong"};
  std::string_view confirm_label = "Confirm password";
  std::string_view password_placeholder_create = "At least 8 characters";
  std::string_view password_placeholder_sign_in = "Your password";
  std::string_view confirm_placeholder = "Re-enter your password";
  std::string_view show_password = "Show password";
  std::string_view hide_password = "Hide password";
  std::string_view busy_create = "Provisioning your gateway…";
  std::string_view busy_sign_in = "Signing in…";
  std::string_view submit_create = "Create my gateway";
  std::string_view submit_sign_in = "Sign in";
  std::string_view divider = "or";
  std::string_view browser_button = "Sign in with your browser";
  std::string_view browser_hint =
      "Google, passkeys and two-factor all work in your browser, then you return here.";
  std::string_view second_factor =
      "This account uses two-factor sign-in. Use \"Sign in with your browser\" above to continue "
      "on desktop.";
  std::string_view create_hint =
      "No card required. Your org starts on the managed EU catalog; connect your own provider "
      "keys any time.";
  std::string_view have_account = "Already have an account? ";
  std::string_view switch_to_sign_in = "Sign in";
  std::string_view new_here = "New to Tarno? ";
  std::string_view switch_to_create = "Create an account";
  std::string_view claim = "Any model. Provably compliant. ";
  std::string_view claim_em = "Nothing personal ever leaks.";
  std::string_view trace_title = "gate trace · live";
  std::string_view stages[3][2] = {
      {"Pseudonymize", "scan PII · swap every name & secret for «EMAIL_1»"},
      {"Route by policy", "jurisdiction, fallback chain, budget check"},
      {"Restore & seal", "real values restored on egress · hash-chained ledger"},
  };
  std::string_view points[4] = {
      "Drop-in: change one base_url",
      "Reversible pseudonymization: nothing personal ever leaves",
      "GDPR-compliant, EU-sovereign by default",
      "Tamper-evident audit on every call",
  };
};

inline constexpr SignInCopy kSignInCopyEn{};

}  // namespace tarno::ui::console
