/*
 * Checks how account and login JSON is read: which texts give a record, and which exact message a
 * refused text gives. A table of text and outcome rows drives the shared reader templates, and the
 * tests after it look at the values read, the administrator role check and a deeply nested answer
 * body. The account rows are built on one macro of common members, so a change to it changes their
 * text too.
 */
#include "api/records/account.hpp"

#include <gtest/gtest.h>

#include "api/endpoint.hpp"
#include "api_read_cases.hpp"
#include "json/value_tree.hpp"

namespace account_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_outcome;
using api_cases::ReadCase;

// Each reader instantiation decays to a function pointer of the same type, which lets rows for
// different records share one table.
constexpr auto kAccount = read_outcome<AccountView>;
constexpr auto kLogin = read_outcome<LoginOutcome>;
constexpr auto kRecoveryLogin = read_outcome<RecoveryLogin>;

// Has no outer braces and no `role`, so a row can omit `role`, repeat it or append more members by
// literal concatenation.
#define ACCOUNT R"("email":"e","user_id":"u","org_id":"o","org_name":"n","org_kind":"k")"

// Commas inside the ReadCase braces split the macro's arguments; its variadic parameter joins them
// again. For an array, `invalid length` gives the slot of the first absent element that has no
// default: `["e"]` fills slot 0, slot 1 (`full_name`) has a default, so 2 is reported.
// `two_factor` and `full_name` may be absent but not null. 4294967296 is one past the largest u32,
// and 1e2 is refused for its floating point spelling although its value is whole.
API_READ_CASES(
    AccountRead, ReadCase{kAccount, "{" ACCOUNT R"(,"role":"r"})", "ok"},
    ReadCase{kAccount, "{" ACCOUNT "}", "missing field `role`"},
    ReadCase{kAccount, "{" ACCOUNT R"(,"role":"r","two_factor":null})",
             "invalid type: null, expected struct TwoFactor"},
    ReadCase{kAccount, "{" ACCOUNT R"(,"role":"r","two_factor":{}})", "missing field `required`"},
    ReadCase{
        kAccount,
        "{" ACCOUNT
        R"(,"role":"r","two_factor":{"required":true,"satisfied":true,"exempt":false,"has_passkey":true,"note":"x"}})",
        "ok"},
    ReadCase{kAccount, "{" ACCOUNT R"(,"role":"r","email_verified":"true"})",
             "invalid type: string \"true\", expected a boolean"},
    ReadCase{kAccount, "{" ACCOUNT R"(,"role":"r","full_name":null})",
             "invalid type: null, expected a string"},
    ReadCase{kAccount, "{" ACCOUNT R"(,"role":"r","role":"r"})", "duplicate field `role`"},
    ReadCase{kAccount, R"(["e","","u","o","n","k","r"])", "ok"},
    ReadCase{kAccount, R"(["e"])", "invalid length 2, expected struct AccountView with 9 elements"},
    ReadCase{kAccount, R"("e")", "invalid type: string \"e\", expected struct AccountView"},
    ReadCase{kLogin, R"({"Token":"t"})", "ok"},
    ReadCase{kLogin, R"({"Mfa":{"state_token":"s","options":null}})", "ok"},
    ReadCase{kLogin, R"({"Enroll":"x"})", "ok"},
    ReadCase{kLogin, R"("Token")", "invalid type: unit variant, expected newtype variant"},
    ReadCase{kLogin, R"({"token":"t"})",
             "unknown variant `token`, expected one of `Token`, `Mfa`, `Enroll`"},
    ReadCase{kLogin, R"({"Token":"t","Enroll":"e"})", "expected a map with a single key"},
    ReadCase{kLogin, R"({})", "invalid length 0, expected map with a single key"},
    ReadCase{kLogin, R"({"Token":1})", "invalid type: integer `1`, expected a string"},
    ReadCase{kLogin, R"({"Mfa":{"state_token":"s"}})", "missing field `options`"},
    ReadCase{kLogin, R"(["Token","t"])", "invalid type: sequence, expected enum LoginOutcome"},
    ReadCase{kRecoveryLogin, R"({"token":"t","codes_left":0})", "ok"},
    ReadCase{kRecoveryLogin, R"({"token":"t","codes_left":-1})",
             "invalid value: integer `-1`, expected u32"},
    ReadCase{kRecoveryLogin, R"({"token":"t","codes_left":4294967296})",
             "invalid value: integer `4294967296`, expected u32"},
    ReadCase{kRecoveryLogin, R"({"token":"t","codes_left":1.5})",
             "invalid type: floating point `1.5`, expected u32"},
    ReadCase{kRecoveryLogin, R"({"token":"t","codes_left":1e2})",
             "invalid type: floating point `100.0`, expected u32"},
    ReadCase{kRecoveryLogin, R"({"token":"t"})", "missing field `codes_left`"});

TEST(Account, AbsentKeysTakeTheirDefaults) {
  const auto account = read<AccountView>("{" ACCOUNT R"(,"role":"r"})");
  EXPECT_EQ(account.full_name, "");
  EXPECT_FALSE(account.email_verified);
  EXPECT_EQ(account.two_factor, TwoFactor{});
  // The array stops after `role`, seven of nine elements, and the two left out take the same
  // defaults as absent keys.
  EXPECT_EQ(read<AccountView>(R"(["e","","u","o","n","k","r"])"), account);
}

TEST(Account, LoginOutcomeVariants) {
  EXPECT_EQ(read<LoginOutcome>(R"({"Token":"t"})"), LoginOutcome{LoginToken{"t"}});
  EXPECT_EQ(read<LoginOutcome>(R"({"Enroll":"x"})"), LoginOutcome{LoginEnroll{"x"}});
  // `options` precedes `state_token` and an unknown `x` follows, so neither key order nor an extra
  // member may disturb the payload.
  const auto mfa =
      read<LoginOutcome>(R"({"Mfa":{"options":{"challenge":"c"},"state_token":"s","x":1}})");
  const auto* payload = std::get_if<LoginMfa>(&mfa.value);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->state_token, "s");
  EXPECT_EQ(payload->options.dump(), R"({"challenge":"c"})");
  // A null `options` is kept as a null value, whereas leaving the key out is an error in the table
  // above.
  EXPECT_TRUE(
      std::get<LoginMfa>(read<LoginOutcome>(R"({"Mfa":{"state_token":"s","options":null}})").value)
          .options.is_null());
}

// The role must match as a whole, ignoring case and surrounding white space: "  Owner\t" passes,
// "owners" and "own er" do not.
TEST(Account, AdministratorTest) {
  const std::pair<const char*, bool> cases[] = {
      {"owner", true},   {"  Owner\t", true}, {"OWNER", true}, {"ADMIN", true}, {"org_admin", true},
      {"owners", false}, {"member", false},   {"", false},     {"  ", false},   {"own er", false},
  };
  for (const auto& [role, admin] : cases) {
    AccountView account;
    account.role = role;
    EXPECT_EQ(is_org_admin(account), admin) << '"' << role << '"';
  }
}

TEST(AccountRead, AnUnknownMemberIsSkippedHoweverDeepItNests) {
  // A skip that recursed once per bracket would need 100,000 nested frames here and could overflow
  // the stack.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto answer = [](std::string body) {
    return CallResult<HttpAnswer>(HttpAnswer{200, std::move(body)});
  };
  // This local `read` hides the helper template of the same name for the rest of the test.
  auto read = decode_answer<AccountView>(answer("{" ACCOUNT R"(,"role":"r","zz":)" + deep + "}"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->role, "r");
}

}  // namespace account_test

#undef ACCOUNT
