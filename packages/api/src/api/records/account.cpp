/*
 * Maps the account and sign-in records to JSON and decides who counts as an organisation
 * administrator. Plain records go through field tables that pair each JSON name with a struct
 * member. LoginOutcome instead goes through a tag table, which selects the variant's alternative,
 * whose own reader or writer then handles the payload.
 */
#include "api/records/account.hpp"

#include <algorithm>
#include <string_view>

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::api {

constexpr auto kTwoFactor = json::record<TwoFactor>(
    "TwoFactor", json::field("required", &TwoFactor::required),
    json::field("satisfied", &TwoFactor::satisfied), json::field("exempt", &TwoFactor::exempt),
    json::field("has_passkey", &TwoFactor::has_passkey));
TARNO_JSON_RECORD(TwoFactor, kTwoFactor)

constexpr auto kAccountView = json::record<AccountView>(
    "AccountView", json::field("email", &AccountView::email),
    json::field("full_name", &AccountView::full_name, json::defaulted),
    json::field("user_id", &AccountView::user_id), json::field("org_id", &AccountView::org_id),
    json::field("org_name", &AccountView::org_name),
    json::field("org_kind", &AccountView::org_kind), json::field("role", &AccountView::role),
    json::field("email_verified", &AccountView::email_verified, json::defaulted),
    json::field("two_factor", &AccountView::two_factor, json::defaulted));
TARNO_JSON_RECORD(AccountView, kAccountView)

bool is_org_admin(const AccountView& account) {
  // For the role " Org Admin\n" the trim leaves "Org Admin", the lower-casing gives "org admin",
  // and the search for "admin" then returns true.
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  std::string_view role = account.role;
  const auto first = role.find_first_not_of(kBlank);
  // An empty or all-blank role has to leave here, since substr would throw on a start of npos.
  if (first == std::string_view::npos) return false;
  role = role.substr(first, role.find_last_not_of(kBlank) - first + 1);
  std::string lower(role);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    // Only ASCII letters change, so the result does not depend on the locale and other bytes pass
    // through as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // "owner" must be the whole role but "admin" may stand anywhere: "co-owner" fails,
  // "billing-admin" passes.
  return lower == "owner" || lower.find("admin") != std::string::npos;
}

// The string payloads are read and written as bare strings.
static bool read_json(json::Reader& r, LoginToken& v) {
  // For {"Token": "abc"} the payload is "abc" itself, with no inner object, so it goes straight
  // into v.token.
  return json::read_json(r, v.token);
}
static void write_json(json::Writer& w, const LoginToken& v) {
  json::write_json(w, v.token);
}
static bool read_json(json::Reader& r, LoginEnroll& v) {
  return json::read_json(r, v.detail);
}
static void write_json(json::Writer& w, const LoginEnroll& v) {
  json::write_json(w, v.detail);
}

constexpr auto kLoginMfa =
    json::record<LoginMfa>("LoginMfa", json::field("state_token", &LoginMfa::state_token),
                           json::field("options", &LoginMfa::options));
TARNO_JSON_RECORD(LoginMfa, kLoginMfa)

const json::TaggedSpec<decltype(LoginOutcome::value)> kLoginOutcome{"LoginOutcome",
                                                                    {"Token", "Mfa", "Enroll"}};

// The tags in kLoginOutcome follow the order of the variant's alternatives, so "Mfa" goes with
// LoginMfa; change both together.
bool read_json(json::Reader& reader, LoginOutcome& value) {
  return json::read_externally_tagged(reader, value.value, kLoginOutcome);
}
void write_json(json::Writer& writer, const LoginOutcome& value) {
  json::write_externally_tagged(writer, value.value, kLoginOutcome);
}

constexpr auto kRecoveryLogin =
    json::record<RecoveryLogin>("RecoveryLogin", json::field("token", &RecoveryLogin::token),
                                json::field("codes_left", &RecoveryLogin::codes_left));
TARNO_JSON_RECORD(RecoveryLogin, kRecoveryLogin)

}  // namespace tarno::api
