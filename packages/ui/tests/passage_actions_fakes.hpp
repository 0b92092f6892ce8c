/*
 * Stands in for the service behind the Passage page's change calls and drives the page's action
 * hook without the page. Each call first records its arguments and then returns a pending result
 * that the test completes when it chooses, so busy states can be observed in between. The host
 * component creates the cells, passes them with the calls to use_passage_actions, and stores both
 * cells and callbacks in a record the test reads. It also renders cell values as one line of text,
 * so a state can be compared as a string.
 */
#pragma once

// The Passage page's change calls, held until the test answers them, with
// the arguments of every call; and a host that creates the page's cells and
// callbacks as the page does.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pending_call.hpp"
#include "reactive/hooks.hpp"
#include "reactive/node.hpp"
#include "ui/chat/passage_page/passage_actions.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::testing {

// Each kind of call has its own pending queue and its own argument list, so answering one kind
// leaves the others waiting.
struct PassageChangeCalls {
  template <class T>
  using Call = Pending<api::CallResult<T>>;

  Call<api::PassageView> action;
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>,
                         std::optional<std::uint32_t>, std::string>>
      action_args;
  Call<api::PassageScheduleRevisionView> schedule;
  std::vector<std::tuple<std::string, std::uint32_t, api::CancelPassageScheduleInput>>
      schedule_args;
  Call<api::PassageView> verification;
  std::vector<std::pair<std::string, api::HumanVerificationInput>> verification_args;
  Call<api::PortableSealExportView> seal;
  std::vector<std::string> seal_args;
  Call<api::PassageRecoveryView> create_recovery;
  std::vector<std::pair<std::string, api::CreatePassageRecoveryInput>> create_recovery_args;
  Call<api::PassageRecoveryView> cancel_recovery;
  std::vector<std::tuple<std::string, std::string, api::CancelPassageRecoveryInput>>
      cancel_recovery_args;

  // The functions capture this object, so it must outlive the hosts that use them and stay at the
  // same address. Calling this again on every render is harmless, as all the copies record into
  // the same lists.
  chat::PassagePageCalls calls() {
    chat::PassagePageCalls c;
    c.passage_action = [this](std::string id, std::string name, std::optional<std::string> expected,
                              std::optional<std::uint32_t> revision, std::string key) {
      // Recorded before the pending result is made, so a test can check the arguments while the
      // call is still unanswered.
      action_args.emplace_back(id, name, expected, revision, key);
      return action.next();
    };
    c.cancel_schedule = [this](std::string id, std::uint32_t revision,
                               api::CancelPassageScheduleInput input) {
      schedule_args.emplace_back(id, revision, input);
      return schedule.next();
    };
    c.submit_verification = [this](std::string id, api::HumanVerificationInput input) {
      verification_args.emplace_back(id, input);
      return verification.next();
    };
    c.export_seal = [this](std::string id) {
      seal_args.push_back(id);
      return seal.next();
    };
    c.create_recovery = [this](std::string id, api::CreatePassageRecoveryInput input) {
      create_recovery_args.emplace_back(id, input);
      return create_recovery.next();
    };
    c.cancel_recovery = [this](std::string id, std::string review_id,
                               api::CancelPassageRecoveryInput input) {
      cancel_recovery_args.emplace_back(id, review_id, input);
      return cancel_recovery.next();
    };
    return c;
  }
};

// What the host saw: its cells, and the callbacks of every render.
struct PassageActionsSeen {
  // Empty until the host has rendered for the first time.
  std::optional<chat::PassagePageCells> cells;
  // Gains one entry per render and keeps the old ones, so a test can also invoke callbacks from an
  // earlier render. The size tells how often the host rendered.
  std::vector<chat::PassageActions> renders;
};

// Equality compares the addresses and not what they point to, so changes inside these objects do
// not make the props differ. service and seen must be set, because the host uses them without a
// null check.
struct PassageActionsHostProps {
  PassageChangeCalls* service = nullptr;
  reactive::Signal<i18n::Lang>* lang = nullptr;
  PassageActionsSeen* seen = nullptr;
  bool operator==(const PassageActionsHostProps&) const = default;
};

// Creates the cells as the page does and reads every one of them, so that
// each change renders it again.
inline reactive::Node passage_actions_host(reactive::Scope& cx, const PassageActionsHostProps& p) {
  using namespace tarno::reactive;
  // Without a language signal no context is provided here.
  if (p.lang) provide_context(cx, *p.lang);
  chat::PassagePageCells cells{
      .reload_counter = use_signal(cx, std::uint64_t{0}),
      .passage_final = use_signal(cx, false),
      .custody_sheet_open = use_signal(cx, false),
      .action_busy = use_signal(cx, false),
      .action_error = use_signal(cx, std::optional<std::string>()),
      .armed_action = use_signal(cx, std::optional<std::string>()),
      .verification_summary = use_signal(cx, std::string()),
      .seal_tab = use_signal(cx, std::uint8_t{0}),
      .verification_busy = use_signal(cx, false),
      .verification_error = use_signal(cx, std::optional<std::string>()),
      .seal_export_busy = use_signal(cx, false),
      .seal_export_error = use_signal(cx, std::optional<std::string>()),
      .recovery_busy = use_signal(cx, false),
      .recovery_error = use_signal(cx, std::optional<std::string>()),
      .selected_changes = use_signal(cx, std::vector<std::string>()),
  };
  auto actions = chat::use_passage_actions(cx, p.service->calls(), "p1", cells);
  p.seen->cells = cells;
  p.seen->renders.push_back(actions);

  // Calling a cell reads its value and ties this render to it. An absent error is written as empty
  // text, so a fresh host shows "0|||||||0000".
  std::string state =
      std::to_string(cells.reload_counter()) + "|" + cells.action_error().value_or("") + "|" +
      cells.armed_action().value_or("") + "|" + cells.verification_summary() + "|" +
      cells.verification_error().value_or("") + "|" + cells.seal_export_error().value_or("") + "|" +
      cells.recovery_error().value_or("") + "|";
  // One digit per flag in this order, so "0100" means that only the verification is busy.
  for (bool busy : {cells.action_busy(), cells.verification_busy(), cells.seal_export_busy(),
                    cells.recovery_busy()})
    state += busy ? "1" : "0";
  // Ids follow with a bar before each: selecting a and b appends "|a|b", and no selection appends
  // nothing.
  for (const auto& id : cells.selected_changes()) state += "|" + id;
  return h("p").child(std::move(state));
}

}  // namespace tarno::ui::testing
