#pragma once

// Everything the local service knows, as plain values: organisations, members with their
// passwords and session tokens, the catalogue the service offers (models, policy, chat
// settings, feature flags, documents) and each member's conversations. The API records are
// held as the client reads them, so what the service stores is what it answers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/conversation.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "api/records/skill_evaluation.hpp"
#include "api/records/skill_proposal.hpp"
#include "json/fwd.hpp"

namespace tarno::test_service {

inline constexpr const char* kDemoEmail = "demo@localhost";
// Members of the demo organisation whose password sign-in asks for a second factor.
inline constexpr const char* kDemoMfaEmail = "mfa@localhost";
inline constexpr const char* kDemoEnrollEmail = "enroll@localhost";

struct Organisation {
  std::string id;
  std::string name;
  std::string kind;
  bool operator==(const Organisation&) const = default;
};
TARNO_JSON_DECLARE(Organisation);

struct Member {
  std::string user_id;
  std::string email;
  std::string full_name;
  std::string password;  // a development stand-in: kept as typed, in a 0600 file
  std::string token;     // the member's session token
  std::string org_id;
  std::string role;
  std::string joined_at;
  std::optional<std::string> last_login_at;
  // "mfa" or "enroll": password sign-in asks for a second factor, which only the service's own
  // pages (browser sign-in) take.
  std::optional<std::string> second_factor = std::nullopt;
  bool operator==(const Member&) const = default;
};
TARNO_JSON_DECLARE(Member);

struct Conversation {
  std::string owner;  // user id
  api::ConversationView view;
  std::vector<api::ChatMessageView> messages;
  bool operator==(const Conversation&) const = default;
};
TARNO_JSON_DECLARE(Conversation);

// A Skill with the organisation it belongs to; a version with its Skill.
struct StoredSkill {
  std::string org_id;
  api::SkillView view;
  bool operator==(const StoredSkill&) const = default;
};
TARNO_JSON_DECLARE(StoredSkill);

struct StoredSkillVersion {
  std::string skill_id;
  api::SkillVersionView view;
  bool operator==(const StoredSkillVersion&) const = default;
};
TARNO_JSON_DECLARE(StoredSkillVersion);

struct SkillsState {
  std::vector<StoredSkill> skills;
  std::vector<StoredSkillVersion> versions;
  std::vector<api::TrustedSkillEvaluationView> trusted_evaluations;
  std::vector<api::SkillEvaluationView> evaluations;
  std::vector<api::SkillProposalView> proposals;
  std::vector<api::SkillBindingView> bindings;
  bool operator==(const SkillsState&) const = default;
};
TARNO_JSON_DECLARE(SkillsState);

struct State {
  std::vector<Organisation> organisations;
  std::vector<Member> members;
  std::vector<api::ModelView> models;
  api::PolicyView policy;
  api::ChatSettingsView chat_settings;
  std::vector<api::FeatureFlagView> feature_flags;
  std::vector<api::ChatDocView> documents;
  std::vector<Conversation> conversations;
  SkillsState skills;
  bool operator==(const State&) const = default;
};
TARNO_JSON_DECLARE(State);

// The state a fresh service starts with: one demo organisation with the member
// "demo@localhost" (signing in with `demo_password`), a few models, one conversation and a few
// Skills with versions, evaluations and a proposal.
State demo_state(const std::string& demo_password);

// The member holding `token`, or none (the empty token belongs to nobody).
// The demo organisation's Skills (seed_skills.cpp).
SkillsState demo_skills(const Organisation& org, const Member& owner);

Member* member_by_token(State& state, std::string_view token);
Member* member_by_email(State& state, std::string_view email);
const Organisation* organisation(const State& state, std::string_view id);

}  // namespace tarno::test_service
