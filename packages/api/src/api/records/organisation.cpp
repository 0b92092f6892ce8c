/*
 * Maps organisations, members and the organisation policy between JSON and their structs. Each
 * struct has a constexpr field table, and the macro after it registers that table for the type.
 * PolicyView nests the term, name-detection and token-notice records, so their defaults also shape
 * a policy that leaves those parts out. Defaults that differ from T{} come from small functions
 * and have to agree with the member initialisers in the header.
 */
#include "api/records/organisation.hpp"

#include "json/record.hpp"

namespace tarno::api {

// No field here has a default marker; parent_id is the one member whose type can express absence.
constexpr auto kOrgView = json::record<OrgView>(
    "OrgView", json::field("id", &OrgView::id), json::field("name", &OrgView::name),
    json::field("kind", &OrgView::kind), json::field("role", &OrgView::role),
    json::field("parent_id", &OrgView::parent_id));
TARNO_JSON_RECORD(OrgView, kOrgView)

constexpr auto kMemberView = json::record<MemberView>(
    "MemberView", json::field("user_id", &MemberView::user_id),
    json::field("email", &MemberView::email), json::field("role", &MemberView::role),
    json::field("joined_at", &MemberView::joined_at, json::defaulted),
    json::field("activated", &MemberView::activated, json::defaulted),
    json::field("last_login_at", &MemberView::last_login_at));
// A missing "activated" reads as false, so false covers both a stated no and no statement at all.
// The same holds for an empty joined_at.
TARNO_JSON_RECORD(MemberView, kMemberView)

constexpr auto kCustomTermDto = json::record<CustomTermDto>(
    "CustomTermDto", json::field("pattern", &CustomTermDto::pattern),
    json::field("kind", &CustomTermDto::kind), json::field("label", &CustomTermDto::label));
TARNO_JSON_RECORD(CustomTermDto, kCustomTermDto)

// `defaulted` gives T{}, which is false for a flag; the flags that default on say so.
namespace {
// Handed to default_to as a function, not called in the table.
constexpr bool on() {
  return true;
}
}  // namespace

// With plain `defaulted` a missing kind would read as false. Given {"person":false}, person is off
// while organisation and location stay on.
constexpr auto kNerEntitiesDto = json::record<NerEntitiesDto>(
    "NerEntitiesDto", json::field("person", &NerEntitiesDto::person, json::default_to(on)),
    json::field("organisation", &NerEntitiesDto::organisation, json::default_to(on)),
    json::field("location", &NerEntitiesDto::location, json::default_to(on)));
TARNO_JSON_RECORD(NerEntitiesDto, kNerEntitiesDto)

constexpr auto kNameDetectionDto = json::record<NameDetectionDto>(
    "NameDetectionDto", json::field("heuristics", &NameDetectionDto::heuristics, json::defaulted),
    json::field("email_correlation", &NameDetectionDto::email_correlation, json::defaulted),
    json::field("directory", &NameDetectionDto::directory, json::defaulted),
    json::field("ner", &NameDetectionDto::ner, json::defaulted),
    json::field("ner_entities", &NameDetectionDto::ner_entities, json::defaulted));
// A missing "ner_entities" gives NerEntitiesDto{}, whose initialisers are true, so the three kinds
// are on even though "ner" itself falls back to false. The result matches that of an empty
// "ner_entities" object, where default_to(on) fills each kind.
TARNO_JSON_RECORD(NameDetectionDto, kNameDetectionDto)

constexpr auto kTokenNoticeDto = json::record<TokenNoticeDto>(
    "TokenNoticeDto", json::field("enabled", &TokenNoticeDto::enabled, json::default_to(on)),
    json::field("prompt", &TokenNoticeDto::prompt, json::defaulted));
// The notice is on by default but its prompt is empty, so code that shows the prompt has to cope
// with an enabled notice without text.
TARNO_JSON_RECORD(TokenNoticeDto, kTokenNoticeDto)

std::string default_audit_fidelity() {
  // Also the initialiser of PolicyView::dlp_audit_fidelity, so changing the word here changes
  // policies built in code and policies read from JSON together.
  return "tokenized";
}

// The table refers to default_audit_fidelity by name without calling it, which lets a function
// returning std::string serve a constexpr table. A missing "dlp_token_notice" gives
// TokenNoticeDto{}, so the notice is enabled. Of the two cache flags, exact_cache has a default
// marker and semantic_cache has none.
constexpr auto kPolicyView = json::record<PolicyView>(
    "PolicyView", json::field("allowed_jurisdictions", &PolicyView::allowed_jurisdictions),
    json::field("allowed_providers", &PolicyView::allowed_providers),
    json::field("on_violation", &PolicyView::on_violation),
    json::field("fallback_chain", &PolicyView::fallback_chain),
    json::field("dlp_mode", &PolicyView::dlp_mode),
    json::field("dlp_custom_terms", &PolicyView::dlp_custom_terms, json::defaulted),
    json::field("dlp_audit_fidelity", &PolicyView::dlp_audit_fidelity,
                json::default_to(default_audit_fidelity)),
    json::field("dlp_disabled_detectors", &PolicyView::dlp_disabled_detectors, json::defaulted),
    json::field("dlp_name_detection", &PolicyView::dlp_name_detection, json::defaulted),
    json::field("dlp_token_notice", &PolicyView::dlp_token_notice, json::defaulted),
    json::field("ner_available", &PolicyView::ner_available, json::defaulted),
    json::field("content_retention", &PolicyView::content_retention),
    json::field("exact_cache", &PolicyView::exact_cache, json::defaulted),
    json::field("semantic_cache", &PolicyView::semantic_cache));
TARNO_JSON_RECORD(PolicyView, kPolicyView)

}  // namespace tarno::api
