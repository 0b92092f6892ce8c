// The signed-in member's account, organisations, members, policy and models.

#include "api/records/account.hpp"
#include "test_service/calls.hpp"

namespace tarno::test_service {
namespace {

// The token leads to the member, and the member's org_id to the organisation. A member whose
// organisation is not stored is a fault in the service's own data, hence 500 and not 404.
Answer account(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const Member& m = **member;
  const auto* org = organisation(call.state, m.org_id);
  if (!org) return error_answer(500, "the member's organisation is missing");
  // Filled by position, so the order must follow the record's fields; two swapped strings would
  // still compile. The role comes from the member, the kind from the organisation.
  return json_answer(api::AccountView{m.email, m.full_name, m.user_id, org->id, org->name,
                                      org->kind, m.role, true, api::TwoFactor{}});
}

// Lists at most one entry, because a member holds a single org_id. Unlike the account call, a
// missing organisation gives an empty list here, not an error.
Answer organisations(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::OrgView> orgs;
  if (const auto* org = organisation(call.state, (*member)->org_id))
    orgs.push_back(api::OrgView{org->id, org->name, org->kind, (*member)->role, std::nullopt});
  return json_answer(orgs);
}

// Only members sharing the caller's org_id are listed, the caller included, in stored order.
Answer members(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::MemberView> list;
  for (const auto& m : call.state.members)
    if (m.org_id == (*member)->org_id)
      list.push_back(
          api::MemberView{m.user_id, m.email, m.role, m.joined_at, true, m.last_login_at});
  return json_answer(list);
}

// The member is looked up only to refuse an unknown token; the policy is one value for the whole
// service, the same for every organisation.
Answer policy(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  if (auto member = signed_in(call, args->token); !member) return member.error();
  return json_answer(call.state.policy);
}

Answer models(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  if (auto member = signed_in(call, args->token); !member) return member.error();
  return json_answer(call.state.models);
}

}  // namespace

// The paths must match what the client requests exactly, since the lookup does no normalising.
void add_admin_calls(CallTable& table) {
  table.emplace("/api/admin/account/get", &account);
  table.emplace("/api/admin/orgs/list", &organisations);
  table.emplace("/api/admin/members/list", &members);
  table.emplace("/api/admin/policy/get", &policy);
  table.emplace("/api/admin/models/list", &models);
}

}  // namespace tarno::test_service
