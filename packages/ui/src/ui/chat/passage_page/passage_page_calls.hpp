/*
 * Separates the Passage page from the way its requests are sent: the page holds a table of
 * functions and needs no endpoint or token. One function builds the table from a Session, the
 * other finds the right table for a component. As the members are plain std::function values, a
 * copy can be captured by loaders and click handlers and used after the render that obtained it.
 */
#pragma once

// The Passage page's service calls, as futures: the thirteen loads, the
// feature flags, the page's changes and the Skill proposal. Each reads the
// session token when it starts; tests provide their own in context.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records/account.hpp"
#include "api/records/custody.hpp"
#include "api/records/environment.hpp"
#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/schedule.hpp"
#include "api/records/seal.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
// A forward declaration is enough, because this header only takes a Session by reference.
class Session;
}

namespace tarno::ui::chat {

struct PassagePageCalls {
  // Shorthand for a call whose result is a whole vector.
  template <class T>
  using List = CallFuture<std::vector<T>>;

  // A default-made table has empty members, and calling an empty std::function throws
  // std::bad_function_call. A table provided in context must therefore fill at least the members
  // its components call.
  std::function<List<api::FeatureFlagView>()> feature_flags;
  std::function<CallFuture<api::AccountView>()> account;
  std::function<CallFuture<api::PassageView>(std::string id)> get_passage;
  std::function<List<api::PassageContractView>(std::string id)> contracts;
  // after_seq is a cursor in the events' own numbering, not an offset into a list.
  std::function<List<api::PassageEventView>(std::string id, std::int64_t after_seq)> events;
  // Takes a limit besides the cursor, so one result may be only part of the journal.
  std::function<List<api::ChangeJournalEntryView>(std::string id, std::int64_t after_sequence,
                                                  std::uint64_t limit)>
      changes;
  std::function<List<api::PassageRecoveryView>(std::string passage_id)> recoveries;
  std::function<List<api::GateView>(std::string passage_id)> gates;
  std::function<CallFuture<api::PassageScheduleOverviewView>(std::string id)> schedule;
  std::function<List<api::PassageHandoffView>(std::string passage_id)> handoffs;
  std::function<CallFuture<api::SealView>(std::string id)> seal;
  std::function<CallFuture<api::PassagePlanView>(std::string id)> plan;
  std::function<CallFuture<api::PassageCustodyPreviewView>(std::string passage_id)> custody_preview;
  // Needs capabilities and a protocol version rather than a Passage id, so the caller must have
  // those values before it can ask.
  std::function<List<api::EligibleEnvironmentView>(std::vector<std::string> capabilities,
                                                   std::uint16_t minimum_protocol_version)>
      eligible_environments;

  // Changes.
  std::function<CallFuture<api::PassageView>(
      std::string id, std::string action, std::optional<std::string> expected_state,
      std::optional<std::uint32_t> revision, std::string idempotency_key)>
      passage_action;
  // The caller names the revision it believes is current, so the request is tied to the schedule
  // that was on screen.
  std::function<CallFuture<api::PassageScheduleRevisionView>(
      std::string id, std::uint32_t expected_revision, api::CancelPassageScheduleInput input)>
      cancel_schedule;
  std::function<CallFuture<api::PassageView>(std::string id, api::HumanVerificationInput input)>
      submit_verification;
  std::function<CallFuture<api::PortableSealExportView>(std::string id)> export_seal;
  std::function<CallFuture<api::PassageRecoveryView>(std::string passage_id,
                                                     api::CreatePassageRecoveryInput input)>
      create_recovery;
  // Takes two ids of the same type; the Passage comes first and the review second.
  std::function<CallFuture<api::PassageRecoveryView>(std::string passage_id, std::string review_id,
                                                     api::CancelPassageRecoveryInput input)>
      cancel_recovery;

  // The Skill proposal of a sealed Passage.
  std::function<List<api::SkillView>()> list_skills;
  std::function<CallFuture<api::PassageSkillProposalView>(std::string id,
                                                          api::NewPassageSkillProposalView input)>
      propose_skill;
};

// The result does not refer back to the argument, so the Session passed in may go away afterwards.
PassagePageCalls passage_page_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
PassagePageCalls use_passage_page_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
