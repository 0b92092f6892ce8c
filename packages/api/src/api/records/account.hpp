#pragma once

// The account and sign-in answers of the service.

#include <cstdint>
#include <string>
#include <variant>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct TwoFactor {
  bool required = false;
  bool satisfied = false;
  bool exempt = false;
  bool has_passkey = false;
  bool operator==(const TwoFactor&) const = default;
};
TARNO_JSON_DECLARE(TwoFactor);

struct AccountView {
  std::string email;
  std::string full_name;
  std::string user_id;
  std::string org_id;
  std::string org_name;
  std::string org_kind;
  std::string role;
  bool email_verified = false;
  TwoFactor two_factor;
  bool operator==(const AccountView&) const = default;
};
TARNO_JSON_DECLARE(AccountView);

// Organisation administrator: the trimmed, lower-cased role is "owner" or contains "admin".
bool is_org_admin(const AccountView& account);

// The three sign-in outcomes; each variant carries a payload.
struct LoginToken {
  std::string token;  // the new session token
  bool operator==(const LoginToken&) const = default;
};
struct LoginMfa {
  std::string state_token;
  json::Value options;  // WebAuthn request options; null is a value
  bool operator==(const LoginMfa&) const = default;
};
TARNO_JSON_DECLARE(LoginMfa);
struct LoginEnroll {
  std::string detail;  // carried, never interpreted
  bool operator==(const LoginEnroll&) const = default;
};

// {"Token": "..."}, {"Mfa": {...}} or {"Enroll": "..."}.
struct LoginOutcome {
  std::variant<LoginToken, LoginMfa, LoginEnroll> value;
  bool operator==(const LoginOutcome&) const = default;
};
bool read_json(json::Reader& reader, LoginOutcome& value);
void write_json(json::Writer& writer, const LoginOutcome& value);

struct RecoveryLogin {
  std::string token;
  std::uint32_t codes_left = 0;
  bool operator==(const RecoveryLogin&) const = default;
};
TARNO_JSON_DECLARE(RecoveryLogin);

}  // namespace tarno::api
