/*
 * Describes organisations, their members and the policy as plain value types that compare member
 * by member. PolicyView is the outermost type and holds the detection and notice settings by
 * value, so copying a policy copies all of its settings. The initialisers are part of the
 * contract: they repeat the defaults used when JSON leaves a defaulted member out.
 */
#pragma once

// Organisations, members and the organisation policy with its data-protection settings.

#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace tarno::api {

struct OrgView {
  std::string id;
  std::string name;
  std::string kind;
  std::string role;
  // None and an empty string are different values and compare unequal.
  std::optional<std::string> parent_id;
  bool operator==(const OrgView&) const = default;
};
TARNO_JSON_DECLARE(OrgView);

struct MemberView {
  std::string user_id;
  std::string email;
  std::string role;
  std::string joined_at;
  bool activated = false;
  // None when there is no login time; joined_at has no such state and is empty instead.
  std::optional<std::string> last_login_at;
  bool operator==(const MemberView&) const = default;
};
TARNO_JSON_DECLARE(MemberView);

struct CustomTermDto {
  std::string pattern;
  std::string kind;
  std::string label;
  bool operator==(const CustomTermDto&) const = default;
};
TARNO_JSON_DECLARE(CustomTermDto);

// Every kind is covered unless the service says otherwise.
struct NerEntitiesDto {
  // These three have to stay in step with default_to(on) in the record table, or a missing object
  // and an empty one would read differently.
  bool person = true;
  bool organisation = true;
  bool location = true;
  bool operator==(const NerEntitiesDto&) const = default;
};
TARNO_JSON_DECLARE(NerEntitiesDto);

struct NameDetectionDto {
  bool heuristics = false;
  bool email_correlation = false;
  std::vector<std::string> directory;
  bool ner = false;
  // Its kinds start as true while ner above starts as false, so read ner before drawing anything
  // from them.
  NerEntitiesDto ner_entities;
  bool operator==(const NameDetectionDto&) const = default;
};
TARNO_JSON_DECLARE(NameDetectionDto);

struct TokenNoticeDto {
  // Starts as true, unlike the flags of NameDetectionDto, and matches the default in the record
  // table.
  bool enabled = true;
  std::string prompt;
  bool operator==(const TokenNoticeDto&) const = default;
};
TARNO_JSON_DECLARE(TokenNoticeDto);

// The fidelity taken when the policy names none: "tokenized".
std::string default_audit_fidelity();

struct PolicyView {
  std::vector<std::string> allowed_jurisdictions;
  std::vector<std::string> allowed_providers;
  std::string on_violation;
  std::vector<std::string> fallback_chain;
  std::string dlp_mode;
  std::vector<CustomTermDto> dlp_custom_terms;
  // Calls the shared function so that a policy built in code equals one read without this member.
  std::string dlp_audit_fidelity = default_audit_fidelity();
  std::vector<std::string> dlp_disabled_detectors;
  NameDetectionDto dlp_name_detection;
  TokenNoticeDto dlp_token_notice;
  bool ner_available = false;
  bool content_retention = false;
  bool exact_cache = false;
  bool semantic_cache = false;
  // Lists compare in order: the same providers listed in another order make two policies unequal.
  bool operator==(const PolicyView&) const = default;
};
TARNO_JSON_DECLARE(PolicyView);

}  // namespace tarno::api
