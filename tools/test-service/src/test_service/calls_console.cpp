// Sign-in, sign-up, session validation and the realtime address.

#include "api/records/account.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

// A new account gets an organisation of its own, which it owns.
Answer signup(CallContext& call) {
  auto args = read_args<Credentials>(call.body);
  if (!args) return args.error();
  // Checked before the lookup, so empty credentials get 400 and only a usable email can be
  // reported as taken with 409.
  if (args->email.empty() || args->password.empty())
    return error_answer(400, "email and password are required");
  if (member_by_email(call.state, args->email))
    return error_answer(409, "this email is already registered");
  const auto now = now_text();
  // A new workspace gets the same rollout as the demo organisation.
  const Organisation org{random_uuid(), args->email + "'s workspace", "personal",
                         workbench_flags()};
  call.state.organisations.push_back(org);
  call.state.members.push_back(Member{random_uuid(), args->email, "", args->password,
                                      random_token(), org.id, "owner", now, now, std::nullopt});
  call.changed = true;
  // Answers with the bare token as a JSON string, whereas login wraps its token in a LoginOutcome.
  return json_answer(call.state.members.back().token);
}

Answer login(CallContext& call) {
  auto args = read_args<Credentials>(call.body);
  if (!args) return args.error();
  auto* member = member_by_email(call.state, args->email);
  // An unknown email and a wrong password share one answer, so the reply does not tell which of
  // them was wrong.
  if (!member || member->password != args->password)
    return error_answer(401, "invalid email or password");
  // Both second-factor outcomes return before the login time is written, so they hand out no
  // session token and leave the state unchanged.
  if (member->second_factor == "mfa")
    return json_answer(api::LoginOutcome{api::LoginMfa{random_token(), json::Value()}});
  if (member->second_factor == "enroll")
    return json_answer(api::LoginOutcome{api::LoginEnroll{"a second factor must be enrolled"}});
  member->last_login_at = now_text();
  // Without this flag the working copy is not kept and the new login time is lost.
  call.changed = true;
  return json_answer(api::LoginOutcome{api::LoginToken{member->token}});
}

// An unknown token is a normal result here: the answer is 200 with false, not the 401 of
// signed_in.
Answer validate(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  return json_answer(member_by_token(call.state, args->token) != nullptr);
}

// Needs no token and ignores the body; the address is built from the port carried by the call.
Answer realtime_url(CallContext& call) {
  return json_answer("ws://127.0.0.1:" + std::to_string(call.port));
}

}  // namespace

void add_console_calls(CallTable& table) {
  table.emplace("/api/console/signup", &signup);
  table.emplace("/api/console/login", &login);
  table.emplace("/api/admin/session/validate", &validate);
  table.emplace("/api/realtime/ws-url", &realtime_url);
}

}  // namespace tarno::test_service
