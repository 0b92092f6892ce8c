#pragma once

// Everything the local service knows, as plain values: organisations, members with their
// passwords and session tokens, the catalogue the service offers (models, policy, chat
// settings, documents), each organisation's feature flags, each member's conversations and the
// Gates assigned to them. The API records are held as the client reads them, so what the
// service stores is what it answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/availability.hpp"
#include "api/records/chamber.hpp"
#include "api/records/conversation.hpp"
#include "api/records/custody.hpp"
#include "api/records/environment_grant.hpp"
#include "api/records/gate.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "api/records/pairing.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "api/records/skill_evaluation.hpp"
#include "api/records/skill_proposal.hpp"
#include "api/records/station.hpp"
#include "json/fwd.hpp"
#include "test_service/task_passages.hpp"

namespace tarno::test_service {

// The members' addresses have a dot after the at sign, as the sign-in page's check asks; the
// reserved ".localhost" domain never reaches anyone.
inline constexpr const char* kDemoEmail = "demo@tarno.localhost";
// Members of the demo organisation whose password sign-in asks for a second factor.
inline constexpr const char* kDemoMfaEmail = "mfa@tarno.localhost";
inline constexpr const char* kDemoEnrollEmail = "enroll@tarno.localhost";
// The owner of a second organisation whose feature flags are all off: the locked workbench.
inline constexpr const char* kLockedEmail = "locked@tarno.localhost";

struct Organisation {
  std::string id;
  std::string name;
  std::string kind;
  std::vector<api::FeatureFlagView> feature_flags;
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
  bool task = false;  // the member's Passages belong to it
  bool operator==(const Conversation&) const = default;
};
TARNO_JSON_DECLARE(Conversation);

// A custody handoff of a Passage, started by `owner` (a user id).
struct Handoff {
  std::string owner;
  std::string idempotency_key;  // of the request that started it
  api::PassageHandoffView view;
  bool operator==(const Handoff&) const = default;
};
TARNO_JSON_DECLARE(Handoff);

// The Station that holds a Passage no handoff has moved yet.
inline constexpr const char* kDemoStationId = "5a7e1c2d-0b3f-4e8a-9c61-d2f4a7b8e901";
struct Gate {
  std::string assignee;  // user id of the member who decides it
  api::GateView view;
  bool operator==(const Gate&) const = default;
};
TARNO_JSON_DECLARE(Gate);

// Bumped when the seed gains data that an older state file lacks; `upgrade_state` adds it.
inline constexpr unsigned kSeedVersion = 7;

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

// A sharing grant of a Station or of a Chamber (`environment_id` is the one or the other; both
// are UUIDs, so they never meet).
struct StoredGrant {
  std::string environment_id;
  api::EnvironmentGrantView view;
  bool operator==(const StoredGrant&) const = default;
};
TARNO_JSON_DECLARE(StoredGrant);

// A pairing request with its one-time code, and the device key of the Station that presented
// it over its tunnel.
struct StoredPairing {
  std::string human_code;
  api::StationPairingView view;
  std::string device_public_key = {};
  bool operator==(const StoredPairing&) const = default;
};
TARNO_JSON_DECLARE(StoredPairing);

// The members' Stations as the service keeps them: `owner_user_id` of a Station and of a
// Chamber says whose it is; `availability` holds the latest policy put for each Station.
struct StationsState {
  std::vector<api::StationView> stations;
  std::vector<api::ChamberView> chambers;
  std::vector<StoredGrant> grants;
  std::vector<api::StationAvailabilityView> availability;
  std::vector<StoredPairing> pairings;
  bool operator==(const StationsState&) const = default;
};
TARNO_JSON_DECLARE(StationsState);

struct State {
  std::vector<Organisation> organisations;
  std::vector<Member> members;
  std::vector<api::ModelView> models;
  api::PolicyView policy;
  api::ChatSettingsView chat_settings;
  std::vector<api::ChatDocView> documents;
  std::vector<Conversation> conversations;
  std::vector<Handoff> handoffs;
  std::vector<Gate> gates;
  unsigned seed_version = 0;
  SkillsState skills;
  StationsState stations;
  std::vector<TaskPassage> task_passages;
  bool operator==(const State&) const = default;
};
TARNO_JSON_DECLARE(State);

// The state a fresh service starts with: one demo organisation with the member
// `kDemoEmail` (signing in with `demo_password`), a few models, one conversation, a few
// Skills with versions, evaluations and a proposal, the workbench features on and two pending
// Gates for the demo member; and the organisation of `kLockedEmail` (same password) with
// every feature off.
State demo_state(const std::string& demo_password);

// Adds what a state file written by an older seed lacks (the workbench data above); false when
// the state is already current.
bool upgrade_state(State& state);

// A pending Gate for `demo` with a fresh binding, assigned while the service runs.
Gate late_demo_gate(const Member& demo);

// The state of a Passage that only a Gate of the member tells of, as its Gate's status leaves
// it: waiting while the Gate is pending, sealed once allowed, cancelled when denied, failed when
// it expired undecided.
std::string gate_passage_state(std::string_view gate_status);

// Marks every pending Gate whose expiry is at or before `now_ms`, or that has none, "expired";
// true when one was.
bool expire_overdue_gates(State& state, std::int64_t now_ms);

// Every flag key the client knows, each with what it requires.
std::vector<api::FeatureFlagView> all_flags_off();
// The demo organisation's rollout: the workbench surfaces on, the advanced Station controls off.
std::vector<api::FeatureFlagView> workbench_flags();

// The member holding `token`, or none (the empty token belongs to nobody).
// The demo organisation's Skills (seed_skills.cpp).
SkillsState demo_skills(const Organisation& org, const Member& owner);

// Adds the demo member's Station (kDemoStationId) with two Chambers, its availability and a
// grant to the organisation (seed_stations.cpp).
void add_demo_stations(StationsState& stations, const Organisation& org, const Member& owner);

// The demo member's conversations beyond the welcome one: a Task conversation that the
// member's Passages belong to, and two chats with a stored history (seed_conversations.cpp).
std::vector<Conversation> demo_conversations(const Member& owner);

Member* member_by_token(State& state, std::string_view token);
Member* member_by_email(State& state, std::string_view email);
const Organisation* organisation(const State& state, std::string_view id);

}  // namespace tarno::test_service
