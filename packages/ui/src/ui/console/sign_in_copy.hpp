/*
 * Gives the sign-in and account-creation wording one fixed shape and declares the seven records
 * and the table that leads to them. The fields are views that own nothing; they stay valid because
 * the records point them at string literals.
 */
#pragma once

// The sign-in page's texts, one record per language.

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::console::sign_in_copy {

// Field order is binding: the records use designated initializers, which must follow it, so moving
// a field here means moving it in all seven.
struct SignInCopy {
  std::string_view title_create;
  std::string_view title_sign_in;
  std::string_view sub_create;
  std::string_view sub_sign_in;
  std::string_view mismatch;
  std::string_view email_label;
  std::string_view email_invalid;
  std::string_view email_placeholder;
  std::string_view password_label;
  std::string_view strength[5];  // by score; score 0 has no label
  std::string_view confirm_label;
  std::string_view password_placeholder_create;
  std::string_view password_placeholder_sign_in;
  std::string_view confirm_placeholder;
  std::string_view show_password;
  std::string_view hide_password;
  std::string_view busy_create;
  std::string_view busy_sign_in;
  std::string_view submit_create;
  std::string_view submit_sign_in;
  std::string_view divider;
  std::string_view browser_button;
  std::string_view browser_hint;
  std::string_view second_factor;
  std::string_view create_hint;
  std::string_view have_account;
  std::string_view switch_to_sign_in;
  std::string_view new_here;
  std::string_view switch_to_create;
  std::string_view claim;
  std::string_view claim_em;
  std::string_view trace_title;
  // Indexed by stage, then 0 for the name and 1 for the description.
  std::string_view stages[3][2];  // name, description
  std::string_view points[4];
};

extern const SignInCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<SignInCopy> TABLE;

}  // namespace tarno::ui::console::sign_in_copy
