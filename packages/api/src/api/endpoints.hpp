/*
 * Holds the endpoints as three X-macro lists that expand nothing until a row macro is passed in as
 * X. At the end of the header two row macros turn each row into an inline constexpr Endpoint,
 * whose call encodes the arguments, sends them and decodes the answer as the row's result. The
 * order of a row's members is both the order of the call's arguments and that of the JSON body.
 * The lists stay defined for includers to expand with an X of their own, while the row macros are
 * undefined again. Notes inside a list must be block comments, since a line comment would swallow
 * the rows joined by backslashes.
 */
#pragma once

// Every service endpoint the client calls, one row each: name, result, path, and the body
// members after "token" in order. A row yields the stub `api::name` (a callable Endpoint)
// and, for the session rows, the method `Session::name`. Session and direct rows send
// "token" first; open rows send no token.

#include <string>
#include <vector>

#include "api/endpoint.hpp"
#include "api/records/account.hpp"
#include "api/records/availability.hpp"
#include "api/records/chamber.hpp"
#include "api/records/conversation.hpp"
#include "api/records/custody.hpp"
#include "api/records/environment.hpp"
#include "api/records/environment_grant.hpp"
#include "api/records/gate.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "api/records/pairing.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/reliability.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/schedule.hpp"
#include "api/records/seal.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "api/records/skill_evaluation.hpp"
#include "api/records/skill_proposal.hpp"
#include "api/records/skill_selectable.hpp"
#include "api/records/station.hpp"

// clang-format off

// Reached through a Session method of the same name.
#define TARNO_API_SESSION_ENDPOINTS(X) \
  /* account and organisation */ \
  X(account, AccountView, "/api/admin/account/get") \
  X(list_members, std::vector<MemberView>, "/api/admin/members/list") \
  X(list_orgs, std::vector<OrgView>, "/api/admin/orgs/list") \
  X(get_policy, PolicyView, "/api/admin/policy/get") \
  /* chat settings, features, knowledge and conversations */ \
  X(chat_settings, ChatSettingsView, "/api/chat/settings/get") \
  X(chat_feature_flags, std::vector<FeatureFlagView>, "/api/chat/features/list") \
  X(chat_list_knowledge, std::vector<ChatDocView>, "/api/chat/knowledge/list") \
  X(chat_list_conversations, std::vector<ConversationView>, "/api/chat/conversations/list") \
  X(chat_create_conversation, ConversationView, "/api/chat/conversations/create", text("model")) \
  X(chat_messages, std::vector<ChatMessageView>, "/api/chat/conversations/messages", text("id")) \
  X(chat_rename_conversation, Nothing, "/api/chat/conversations/rename", text("id"), text("title")) \
  X(chat_set_visibility, Nothing, "/api/chat/conversations/visibility", text("id"), text("visibility")) \
  X(chat_delete_conversation, Nothing, "/api/chat/conversations/delete", text("id")) \
  X(chat_cleanup_conversation, Nothing, "/api/chat/conversations/cleanup", text("id")) \
  /* Passages */ \
  X(chat_list_passages, std::vector<PassageView>, "/api/chat/passages/list", u64("limit")) \
  X(chat_get_passage, PassageView, "/api/chat/passages/get", text("id")) \
  X(chat_create_passage, PassageView, "/api/chat/passages/create", param<NewPassageView>("input")) \
  X(chat_passage_action, PassageView, "/api/chat/passages/action", text("id"), text("action"), \
    optional_text("expected_state"), optional_u32("revision"), text("idempotency_key")) \
  X(chat_passage_events, std::vector<PassageEventView>, "/api/chat/passages/events", text("id"), i64("after_seq")) \
  X(chat_passage_gates, std::vector<GateView>, "/api/chat/passages/gates", text("passage_id")) \
  X(chat_passage_changes, std::vector<ChangeJournalEntryView>, "/api/chat/passages/changes", text("id"), \
    i64("after_sequence"), u64("limit")) \
  X(chat_passage_contracts, std::vector<PassageContractView>, "/api/chat/passages/contracts/list", text("id")) \
  X(chat_draft_passage_contract, PassageContractView, "/api/chat/passages/contracts/draft", text("id"), \
    any_value("draft")) \
  X(chat_get_passage_plan, PassagePlanView, "/api/chat/passages/plan/get", text("id")) \
  X(chat_generate_passage_plan, PassagePlanView, "/api/chat/passages/plan/generate", text("id"), \
    text("contract_hash"), text("idempotency_key")) \
  X(chat_simulate_passage_plan, PassagePolicySimulationView, "/api/chat/passages/plan/simulate", text("id"), \
    text("contract_hash")) \
  X(chat_get_passage_schedule, PassageScheduleOverviewView, "/api/chat/passages/schedule/get", text("id")) \
  X(chat_create_passage_schedule, PassageScheduleRevisionView, "/api/chat/passages/schedule/create", text("id"), \
    param<CreatePassageScheduleInput>("input")) \
  X(chat_cancel_passage_schedule, PassageScheduleRevisionView, "/api/chat/passages/schedule/cancel", text("id"), \
    u32("expected_revision"), param<CancelPassageScheduleInput>("input")) \
  X(chat_submit_human_verification, PassageView, "/api/chat/passages/verification/submit", text("id"), \
    param<HumanVerificationInput>("input")) \
  X(chat_passage_seal, SealView, "/api/chat/passages/seal", text("id")) \
  X(chat_export_passage_seal, PortableSealExportView, "/api/chat/passages/seal/export", text("id")) \
  X(chat_propose_passage_as_skill, PassageSkillProposalView, "/api/chat/passages/seal/propose-skill", text("id"), \
    param<NewPassageSkillProposalView>("input")) \
  X(chat_request_local_release, LocalReleaseView, "/api/chat/passages/local-release/request", text("id"), \
    param<LocalReleaseRequestInput>("input")) \
  X(chat_list_passage_handoffs, std::vector<PassageHandoffView>, "/api/chat/passages/handoffs/list", \
    text("passage_id")) \
  X(chat_preview_passage_handoff, PassageCustodyPreviewView, "/api/chat/passages/handoffs/preview", \
    text("passage_id")) \
  X(chat_initiate_passage_handoff, PassageHandoffView, "/api/chat/passages/handoffs/initiate", text("passage_id"), \
    param<InitiatePassageHandoffInput>("input")) \
  X(chat_cancel_passage_handoff, PassageHandoffView, "/api/chat/passages/handoffs/cancel", text("passage_id"), \
    text("handoff_id"), param<CancelPassageHandoffInput>("input")) \
  X(chat_list_passage_recoveries, std::vector<PassageRecoveryView>, "/api/chat/passages/recoveries/list", \
    text("passage_id")) \
  X(chat_create_passage_recovery, PassageRecoveryView, "/api/chat/passages/recoveries/create", text("passage_id"), \
    param<CreatePassageRecoveryInput>("input")) \
  X(chat_cancel_passage_recovery, PassageRecoveryView, "/api/chat/passages/recoveries/cancel", text("passage_id"), \
    text("review_id"), param<CancelPassageRecoveryInput>("input")) \
  X(chat_list_activity_recoveries, std::vector<PassageRecoveryView>, "/api/chat/recoveries/list", u64("limit")) \
  /* Gates */ \
  X(chat_assigned_gates, std::vector<GateView>, "/api/chat/gates/assigned", u64("limit")) \
  X(chat_get_gate, GateView, "/api/chat/gates/get", text("id")) \
  X(chat_decide_gate, GateView, "/api/chat/gates/decide", text("id"), param<GateDecisionInput>("decision")) \
  /* Skills */ \
  X(chat_list_skills, std::vector<SkillView>, "/api/chat/skills/list") \
  X(chat_get_skill, SkillView, "/api/chat/skills/get", text("id")) \
  X(chat_create_skill, SkillView, "/api/chat/skills/create", param<NewSkillView>("input")) \
  X(chat_revoke_skill, Nothing, "/api/chat/skills/revoke", text("id")) \
  X(chat_skill_versions, std::vector<SkillVersionView>, "/api/chat/skills/versions/list", text("id")) \
  X(chat_upload_skill_version, UploadedSkillVersionView, "/api/chat/skills/versions/upload", text("skill_id"), \
    text("archive_base64")) \
  X(chat_transition_skill_version, SkillVersionView, "/api/chat/skills/versions/transition", text("version_id"), \
    param<SkillVersionTransitionView>("transition")) \
  X(chat_skill_bindings, std::vector<SkillBindingView>, "/api/chat/skills/bindings/list", text("target_kind"), \
    text("target_id")) \
  X(chat_create_skill_binding, SkillBindingView, "/api/chat/skills/bindings/create", \
    param<NewSkillBindingView>("input")) \
  X(chat_set_skill_binding_enabled, SkillBindingView, "/api/chat/skills/bindings/enabled", text("binding_id"), \
    boolean("enabled")) \
  X(chat_retarget_skill_binding, SkillBindingView, "/api/chat/skills/bindings/retarget", text("binding_id"), \
    text("version_id")) \
  X(chat_skill_proposals, std::vector<SkillProposalView>, "/api/chat/skills/proposals/list", u64("limit")) \
  X(chat_transition_skill_proposal, SkillProposalView, "/api/chat/skills/proposals/transition", \
    text("proposal_id"), param<SkillProposalTransitionView>("transition")) \
  X(chat_skill_evaluations, std::vector<SkillEvaluationView>, "/api/chat/skills/evaluations/list", \
    text("version_id")) \
  X(chat_trusted_skill_evaluations, std::vector<TrustedSkillEvaluationView>, \
    "/api/chat/skills/trusted-evaluations/list", text("version_id")) \
  /* Stations, pairings and availability */ \
  X(chat_list_stations, std::vector<StationView>, "/api/chat/stations/list") \
  X(chat_get_station, StationView, "/api/chat/stations/get", text("id")) \
  X(chat_update_station, StationView, "/api/chat/stations/update", text("id"), param<StationUpdate>("update")) \
  X(chat_station_lifecycle, StationView, "/api/chat/stations/lifecycle", text("id"), text("action")) \
  X(chat_put_station_availability, StationAvailabilityView, "/api/chat/stations/availability/put", \
    text("station_id"), any_value("policy")) \
  X(chat_create_station_pairing, IssuedStationPairingView, "/api/chat/stations/pairings/create", \
    text("station_name"), optional_text("expected_platform"), u16("protocol_version")) \
  X(chat_get_station_pairing, StationPairingView, "/api/chat/stations/pairings/get", text("id")) \
  X(chat_confirm_station_pairing, StationPairingView, "/api/chat/stations/pairings/confirm", text("id"), \
    text("human_code"), param<IntendedStationView>("intended_station")) \
  X(chat_station_grants, std::vector<EnvironmentGrantView>, "/api/chat/stations/grants/list", text("station_id")) \
  X(chat_put_station_grant, EnvironmentGrantView, "/api/chat/stations/grants/put", text("station_id"), \
    param<EnvironmentGrantInput>("input")) \
  X(chat_remove_station_grant, Nothing, "/api/chat/stations/grants/remove", text("station_id"), text("grant_id")) \
  /* Chambers */ \
  X(chat_list_chambers, std::vector<ChamberView>, "/api/chat/chambers/list", text("station_id")) \
  X(chat_create_chamber, ChamberView, "/api/chat/chambers/create", text("station_id"), \
    param<NewChamberView>("input")) \
  X(chat_update_chamber, ChamberView, "/api/chat/chambers/update", text("id"), param<ChamberUpdateView>("update")) \
  X(chat_delete_chamber, Nothing, "/api/chat/chambers/delete", text("id")) \
  X(chat_chamber_grants, std::vector<EnvironmentGrantView>, "/api/chat/chambers/grants/list", text("chamber_id")) \
  X(chat_put_chamber_grant, EnvironmentGrantView, "/api/chat/chambers/grants/put", text("chamber_id"), \
    param<EnvironmentGrantInput>("input")) \
  X(chat_remove_chamber_grant, Nothing, "/api/chat/chambers/grants/remove", text("chamber_id"), text("grant_id")) \
  /* runners and environments */ \
  X(chat_list_runners, std::vector<ChatRunnerView>, "/api/chat/runners/list") \
  X(chat_rename_runner, Nothing, "/api/chat/runners/rename", text("id"), text("name")) \
  X(chat_eligible_environments, std::vector<EligibleEnvironmentView>, "/api/chat/environments/eligible", \
    texts("capabilities"), u16("minimum_protocol_version")) \
  X(chat_eligible_environments_recommended, std::vector<ReliabilityRecommendationView>, \
    "/api/chat/environments/eligible/recommended", texts("capabilities"), u16("minimum_protocol_version"), \
    u16("window_days"), optional_i64("as_of_ms"), optional_text("passage_id"))

// Called directly with the token, without a Session method.
#define TARNO_API_DIRECT_ENDPOINTS(X) \
  X(validate_session, bool, "/api/admin/session/validate") \
  X(list_models, std::vector<ModelView>, "/api/admin/models/list") \
  X(chat_selectable_skills, std::vector<SelectableSkillView>, "/api/chat/skills/selectable") \
  X(chat_delete_skill_binding, Nothing, "/api/chat/skills/bindings/delete", text("binding_id"))

// Called without a token.
#define TARNO_API_OPEN_ENDPOINTS(X) \
  X(console_login, LoginOutcome, "/api/console/login", text("email"), text("password")) \
  X(console_signup, std::string, "/api/console/signup", text("email"), text("password")) \
  X(realtime_ws_url, std::string, "/api/realtime/ws-url")

// clang-format on

namespace tarno::api {

// Puts the token before the row's own members, so chat_messages becomes
// endpoint<std::vector<ChatMessageView>>(path, secret_text("token"), text("id")): it is called as
// (token, id, done) and its body holds "token", then "id". __VA_OPT__ adds the second comma only
// when a row has members; without it a row such as account would end in a stray comma and not
// compile. A result type with a comma outside parentheses, as in a map of two types, would be
// split into two macro arguments, because angle brackets do not group for the preprocessor; give
// such a type an alias first.
#define TARNO_API_TOKEN_ENDPOINT(name, Result, path, ...) \
  inline constexpr auto name =                            \
      endpoint<Result>(path, secret_text("token") __VA_OPT__(, ) __VA_ARGS__);
// Here __VA_OPT__ guards the comma straight after the path, as no token stands between it and the
// members. For realtime_ws_url, which has none, this gives
// endpoint<std::string>("/api/realtime/ws-url"): it takes just the completion, and optionally a
// cancel, and encodes the body as {}. With console_login the body starts at "email", followed by
// "password". The Endpoint keeps string views of the path and names without copying them, so rows
// must pass text that lives as long as the program, as string literals do.
#define TARNO_API_OPEN_ENDPOINT(name, Result, path, ...) \
  inline constexpr auto name = endpoint<Result>(path __VA_OPT__(, ) __VA_ARGS__);

// The names in the rows (endpoint, text, param, the view types) are looked up here, where the
// lists expand, not where they are written; that is why the lists can stand outside the namespace
// but must expand inside it. Each expansion ends with its own semicolon, so rows need no
// separator. All three lists declare into the same namespace: a name used by two rows, or one
// equal to a helper such as text or u64, does not compile. Session and direct rows share one row
// macro, so moving a row between those two lists leaves its stub the same and changes only what
// other expansions of the lists see.
TARNO_API_SESSION_ENDPOINTS(TARNO_API_TOKEN_ENDPOINT)
TARNO_API_DIRECT_ENDPOINTS(TARNO_API_TOKEN_ENDPOINT)
TARNO_API_OPEN_ENDPOINTS(TARNO_API_OPEN_ENDPOINT)

#undef TARNO_API_TOKEN_ENDPOINT
#undef TARNO_API_OPEN_ENDPOINT

}  // namespace tarno::api
