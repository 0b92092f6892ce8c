/*
 * Binds each call the Passage page can make to its service endpoint. passage_page_calls builds the
 * table of functions from a Session, and use_passage_page_calls picks the table a component should
 * use. The functions only forward their arguments along with the token; paging, expected states
 * and idempotency keys are decided by the caller.
 */
#include "ui/chat/passage_page/passage_page_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

// Every lambda captures its own copy of the Session, so the table can outlive the reference passed
// in. s.token() stands inside the lambda bodies and is therefore evaluated per call, not when the
// table is built.
PassagePageCalls passage_page_calls(const api::Session& s) {
  // Designated initialisers must follow the order in which the members are declared, so a new call
  // goes in the same position here and in the struct.
  return PassagePageCalls{
      .feature_flags = [s] { return fetch(api::chat_feature_flags, s.token()); },
      .account = [s] { return fetch(api::account, s.token()); },
      .get_passage = [s](std::string id) { return fetch(api::chat_get_passage, s.token(), id); },
      .contracts =
          [s](std::string id) { return fetch(api::chat_passage_contracts, s.token(), id); },
      .events =
          [s](std::string id, std::int64_t after) {
            // The cursor is passed on as given; a caller that wants more events has to call again
            // with a later one.
            return fetch(api::chat_passage_events, s.token(), id, after);
          },
      .changes =
          [s](std::string id, std::int64_t after, std::uint64_t limit) {
            return fetch(api::chat_passage_changes, s.token(), id, after, limit);
          },
      .recoveries =
          [s](std::string id) { return fetch(api::chat_list_passage_recoveries, s.token(), id); },
      .gates = [s](std::string id) { return fetch(api::chat_passage_gates, s.token(), id); },
      .schedule =
          [s](std::string id) { return fetch(api::chat_get_passage_schedule, s.token(), id); },
      .handoffs =
          [s](std::string id) { return fetch(api::chat_list_passage_handoffs, s.token(), id); },
      .seal = [s](std::string id) { return fetch(api::chat_passage_seal, s.token(), id); },
      .plan = [s](std::string id) { return fetch(api::chat_get_passage_plan, s.token(), id); },
      .custody_preview =
          [s](std::string id) { return fetch(api::chat_preview_passage_handoff, s.token(), id); },
      .eligible_environments =
          [s](std::vector<std::string> capabilities, std::uint16_t minimum) {
            return fetch(api::chat_eligible_environments, s.token(), capabilities, minimum);
          },
      .passage_action =
          [s](std::string id, std::string action, std::optional<std::string> expected,
              std::optional<std::uint32_t> revision, std::string key) {
            // The key comes from the caller, which lets a repeated attempt carry the same key as
            // the first.
            return fetch(api::chat_passage_action, s.token(), id, action, expected, revision, key);
          },
      .cancel_schedule =
          [s](std::string id, std::uint32_t revision, api::CancelPassageScheduleInput input) {
            // The expected revision travels beside the input as an argument of its own.
            return fetch(api::chat_cancel_passage_schedule, s.token(), id, revision, input);
          },
      .submit_verification =
          [s](std::string id, api::HumanVerificationInput input) {
            return fetch(api::chat_submit_human_verification, s.token(), id, input);
          },
      .export_seal =
          [s](std::string id) { return fetch(api::chat_export_passage_seal, s.token(), id); },
      .create_recovery =
          [s](std::string id, api::CreatePassageRecoveryInput input) {
            return fetch(api::chat_create_passage_recovery, s.token(), id, input);
          },
      .cancel_recovery =
          [s](std::string id, std::string review_id, api::CancelPassageRecoveryInput input) {
            return fetch(api::chat_cancel_passage_recovery, s.token(), id, review_id, input);
          },
      .list_skills = [s] { return fetch(api::chat_list_skills, s.token()); },
      .propose_skill =
          [s](std::string id, api::NewPassageSkillProposalView input) {
            return fetch(api::chat_propose_passage_as_skill, s.token(), id, input);
          },
  };
}

PassagePageCalls use_passage_page_calls(reactive::Scope& cx) {
  // Looked up first, so a provided table wins even when a Session is also in context. The table is
  // returned by copy.
  if (auto* calls = reactive::use_context<PassagePageCalls>(cx)) return *calls;
  if (const auto* session = use_api_session(cx)) return passage_page_calls(*session);
  // Missing setup is a programming error, so it throws at once during rendering instead of coming
  // back as a failed call.
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
