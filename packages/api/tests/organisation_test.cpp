/*
 * Checks reading of organisations, their members and their policies. The policy is the hard part:
 * it nests further records, and its optional members fall back to defaults at each level. Macros
 * hold the required policy members in two halves, and a case puts its optional ones between them.
 * The table pins the error texts, and the tests after it pin the defaults.
 */
#include "api/records/organisation.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace organisation_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;

constexpr auto kOrg = read_outcome<OrgView>;
constexpr auto kMembers = read_list_outcome<MemberView>;
constexpr auto kMember = read_outcome<MemberView>;
constexpr auto kPolicy = read_outcome<PolicyView>;

// Has no braces, so a case can also build a policy without the tail and see which required member
// is reported.
#define POLICY_HEAD \
  R"("allowed_jurisdictions":["EU"],"allowed_providers":[],"on_violation":"reroute","fallback_chain":["mistral"],"dlp_mode":"m")"
#define POLICY_TAIL R"("content_retention":false,"semantic_cache":true)"
// `middle` stands directly before the tail and must end with its own comma; an empty literal gives
// the plain policy.
#define POLICY(middle) "{" POLICY_HEAD "," middle POLICY_TAIL "}"

// Being optional does not mean that null is allowed: the custom terms, both nested records and the
// audit fidelity may be absent, yet null is an error. This holds one level down too, as
// `ner_entities` shows. An organisation given as an array needs all five elements, so a missing
// parent has to be written as null.
API_READ_CASES(
    OrganisationRead,
    ReadCase{kOrg, R"({"id":"o","name":"n","kind":"k","role":"r","parent_id":null})", "ok"},
    ReadCase{kOrg, R"({"id":"o","name":"n","kind":"k"})", "missing field `role`"},
    ReadCase{kOrg, R"(["o","n","k","r",null])", "ok"},
    ReadCase{kOrg, R"(["o","n","k","r"])",
             "invalid length 4, expected struct OrgView with 5 elements"},
    ReadCase{kMember, R"({"user_id":"u","email":"e","role":"r","last_login_at":null})", "ok"},
    ReadCase{kMember, R"({"user_id":"u","email":"e","role":"r","joined_at":null})",
             "invalid type: null, expected a string"},
    ReadCase{kMembers, R"([{"user_id":"u","email":"e","role":"r"},{"user_id":"u","role":"r"}])",
             "missing field `email`"},
    ReadCase{kPolicy, POLICY(""), "ok"},
    ReadCase{kPolicy, POLICY(R"("dlp_custom_terms":null,)"),
             "invalid type: null, expected a sequence"},
    ReadCase{kPolicy, POLICY(R"("dlp_custom_terms":[{"pattern":"p","kind":"k"}],)"),
             "missing field `label`"},
    ReadCase{kPolicy, POLICY(R"("dlp_name_detection":null,)"),
             "invalid type: null, expected struct NameDetectionDto"},
    ReadCase{kPolicy, POLICY(R"("dlp_token_notice":null,)"),
             "invalid type: null, expected struct TokenNoticeDto"},
    ReadCase{kPolicy, POLICY(R"("dlp_name_detection":{"ner_entities":null},)"),
             "invalid type: null, expected struct NerEntitiesDto"},
    ReadCase{kPolicy, POLICY(R"("dlp_audit_fidelity":null,)"),
             "invalid type: null, expected a string"},
    ReadCase{kPolicy, "{" POLICY_HEAD R"(,"content_retention":false})",
             "missing field `semantic_cache`"},
    ReadCase{kPolicy, "{" POLICY_HEAD R"(,"semantic_cache":false})",
             "missing field `content_retention`"},
    ReadCase{kPolicy,
             R"({"allowed_providers":[],"on_violation":"x","fallback_chain":[],)" POLICY_TAIL "}",
             "missing field `allowed_jurisdictions`"},
    ReadCase{kPolicy,
             POLICY(R"("x":{"y":[{"z":null}]},"dlp_token_notice":{"prompt":"p","q":[1]},)"), "ok"});

TEST(Organisation, MemberDefaults) {
  const auto member = read<MemberView>(R"({"user_id":"u","email":"e","role":"r"})");
  // An absent `joined_at` becomes empty text, not an unset optional, so callers test it
  // differently from `last_login_at`.
  EXPECT_EQ(member.joined_at, "");
  EXPECT_FALSE(member.activated);
  EXPECT_FALSE(member.last_login_at.has_value());
  // For the last login, null and absent mean the same.
  EXPECT_EQ(read<MemberView>(R"({"user_id":"u","email":"e","role":"r","last_login_at":null})"),
            member);
  EXPECT_FALSE(
      read<OrgView>(R"({"id":"o","name":"n","kind":"k","role":"r","parent_id":null})").parent_id);
}

TEST(Organisation, PolicyDefaultsApplyFieldByField) {
  const auto policy = read<PolicyView>(POLICY(""));
  // The default is not the type's own empty text but a word from a function, so the record must
  // take it from there.
  EXPECT_EQ(default_audit_fidelity(), "tokenized");
  EXPECT_EQ(policy.dlp_audit_fidelity, "tokenized");
  EXPECT_TRUE(policy.dlp_custom_terms.empty());
  EXPECT_TRUE(policy.dlp_disabled_detectors.empty());
  // The three entity switches default to true while the other switches are false, so name kinds
  // are all on once detection is enabled.
  EXPECT_EQ(policy.dlp_name_detection,
            (NameDetectionDto{false, false, {}, false, {true, true, true}}));
  EXPECT_EQ(policy.dlp_token_notice, (TokenNoticeDto{true, ""}));
  EXPECT_FALSE(policy.ner_available);
  EXPECT_FALSE(policy.exact_cache);
  // An empty object must give the same result as no object, which shows that the defaults belong
  // to the fields and not only to the record as a whole.
  EXPECT_EQ(read<PolicyView>(POLICY(R"("dlp_name_detection":{},)")), policy);

  const auto nested = read<PolicyView>(POLICY(
      R"("dlp_name_detection":{"ner":true,"ner_entities":{"person":false}},"dlp_token_notice":{"prompt":"p"},)"
      R"("dlp_audit_fidelity":"full",)"));
  // Only `ner` and `person` were given. The fourth value turns true and the first entity false,
  // while the other two entities keep their default of true.
  EXPECT_EQ(nested.dlp_name_detection,
            (NameDetectionDto{false, false, {}, true, {false, true, true}}));
  // Giving only the prompt leaves the notice's first field at true.
  EXPECT_EQ(nested.dlp_token_notice, (TokenNoticeDto{true, "p"}));
  EXPECT_EQ(nested.dlp_audit_fidelity, "full");
  EXPECT_NE(nested, policy);
}

}  // namespace organisation_test

#undef POLICY_HEAD
#undef POLICY_TAIL
#undef POLICY
