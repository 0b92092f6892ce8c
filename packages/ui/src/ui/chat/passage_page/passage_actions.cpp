/*
 * Makes the callbacks through which the Passage page sends its requests and changes its local
 * choices. A request callback takes its family's busy cell, builds its input, spawns the call and
 * lets a Finish settle the cells once the answer arrives. Passage actions and the schedule
 * cancellation share one set of cells, and so do the two recovery requests, so while one of a pair
 * runs the other is dropped. Arming and change selection send nothing and only alter cells.
 */
#include "ui/chat/passage_page/passage_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// The common end of a request: a success reloads the page (unless told not
// to), a failure leaves its text in the error cell; the busy cell clears
// either way.
struct Finish {
  Signal<std::uint64_t> reload_counter;
  Signal<std::optional<std::string>> error;
  Signal<bool> busy;
  bool reload = true;

  // Settles one answer. Busy is cleared last, so begin refuses a new request until the reload, the
  // success step or the error text has been written. The success step does not run on a failure,
  // which lets callers put there whatever must survive a failed attempt, such as clearing an
  // input.
  template <class T, class OnSuccess>
  void operator()(api::CallResult<T>& result, OnSuccess on_success) const {
    if (result) {
      // Raises the counter by one, say from 4 to 5; the change of value is the signal, not the
      // number itself.
      if (reload) reload_counter.set(reload_counter.peek() + 1);
      on_success(*result);
    } else {
      error.set(error_text(result.error()));
    }
    busy.set(false);
  }
  template <class T>
  void operator()(api::CallResult<T>& result) const {
    (*this)(result, [](const T&) {});
  }
};

// Takes the busy cell for a new request, or says it is taken.
bool begin(const Signal<bool>& busy, const Signal<std::optional<std::string>>& error) {
  // On false nothing has been changed and the caller must leave the cells alone, since they belong
  // to the request under way. On true the old error is gone and the caller owes a Finish on the
  // same busy cell, or the family stays locked.
  if (busy.peek()) return false;
  busy.set(true);
  error.set(std::nullopt);
  return true;
}

}  // namespace

std::uint64_t idempotency_millis() {
  return static_cast<std::uint64_t>(wall_clock_ms());  // never below 0
}

PassageActions use_passage_actions(Scope& cx, const PassagePageCalls& calls,
                                   const std::string& passage_id, const PassagePageCells& cells) {
  const auto& map_copy = i18n::use_copy(cx, passage_details_copy::TABLE);
  const std::string summary_needed(map_copy[passage_details_copy::summary_needed]);
  const Finish action_done{cells.reload_counter, cells.action_error, cells.action_busy};

  auto run_passage_action = use_callback<std::string, std::optional<std::string>>(
      cx, [&cx, calls, passage_id, cells, action_done](std::string action,
                                                       std::optional<std::string> expected_state) {
        if (!begin(cells.action_busy, cells.action_error)) return;
        // Formatted before the spawn, which moves action away. Action "pause" on Passage "p1" at
        // 1700000000000 ms gives "passage:p1:pause:1700000000000"; a later attempt gets another
        // key because the clock has moved on.
        auto key = fmt::format("passage:{}:{}:{}", passage_id, action, idempotency_millis());
        spawn(cx,
              calls.passage_action(passage_id, std::move(action), std::move(expected_state),
                                   std::nullopt, std::move(key)),
              [action_done](api::CallResult<api::PassageView> r) { action_done(r); });
      });

  // Only records which action is armed and starts the delay that disarms it. run_passage_action
  // does not read this cell, so whoever wants the two steps has to check it before calling.
  auto arm_action =
      use_callback<std::string>(cx, [&cx, armed = cells.armed_action](std::string action) {
        // The cell gets a copy, because the timer's lambda below keeps the name to compare with.
        armed.set(action);
        // Ends this arming only: a newer one of the other action stays.
        spawn(cx, destructive_arm_delay(cx), [armed, action = std::move(action)](Done) {
          if (armed.peek() == action) armed.set(std::nullopt);
        });
      });

  auto cancel_schedule = use_callback<std::uint32_t, std::string>(
      cx, [&cx, calls, passage_id, cells, action_done](std::uint32_t revision,
                                                       std::string expected_hash) {
        if (!begin(cells.action_busy, cells.action_error)) return;
        api::CancelPassageScheduleInput input{
            std::move(expected_hash),
            fmt::format("passage-schedule-cancel:{}", idempotency_millis())};
        spawn(
            cx, calls.cancel_schedule(passage_id, revision, std::move(input)),
            [action_done](api::CallResult<api::PassageScheduleRevisionView> r) { action_done(r); });
      });

  auto submit_verification = use_callback<std::string, std::string, std::string>(
      cx, [&cx, calls, passage_id, cells, summary_needed](
              std::string contract_hash, std::string criterion_id, std::string outcome) {
        // The busy test stands apart from begin because an empty summary has to be turned down
        // without taking the cell: no request would follow to clear it, and verification would
        // stay locked.
        if (cells.verification_busy.peek()) return;
        // Blanks alone trim to nothing and are refused, while " ok " is sent as "ok".
        std::string summary(json::trim_unicode_white_space(cells.verification_summary.peek()));
        if (summary.empty()) {
          cells.verification_error.set(summary_needed);
          return;
        }
        // The result can be ignored: the cell was found free above and nothing in between takes
        // it.
        begin(cells.verification_busy, cells.verification_error);
        api::HumanVerificationInput input{
            std::move(contract_hash),
            std::move(criterion_id),
            std::move(outcome),
            std::move(summary),
            std::nullopt,
            fmt::format("human-verification:{}", idempotency_millis())};
        const Finish done{cells.reload_counter, cells.verification_error, cells.verification_busy};
        spawn(
            cx, calls.submit_verification(passage_id, std::move(input)),
            [done, summary_cell = cells.verification_summary](api::CallResult<api::PassageView> r) {
              // The typed summary is emptied on success only, so after a failure it can be sent
              // again without retyping.
              done(r, [&](const api::PassageView&) { summary_cell.set(std::string()); });
            });
      });

  auto export_seal = use_callback<>(cx, [&cx, calls, passage_id, cells] {
    if (!begin(cells.seal_export_busy, cells.seal_export_error)) return;
    const Finish done{cells.reload_counter, cells.seal_export_error, cells.seal_export_busy,
                      /*reload=*/false};
    spawn(cx, calls.export_seal(passage_id),
          [&cx, done](api::CallResult<api::PortableSealExportView> r) {
            // The download is started before done clears the busy cell, and a failed export leaves
            // only its error text.
            done(r, [&](const api::PortableSealExportView& file) {
              trigger_portable_seal_download(cx, file.filename, file.json);
            });
          });
  });

  auto toggle_change_selection =
      use_callback<std::string>(cx, [selected = cells.selected_changes](std::string id) {
        // Selecting works as a toggle that keeps the order of choice: with "a" and "b" chosen, "a"
        // leaves "b", and "c" then gives "b", "c". An id is appended only when it is not found, so
        // this callback adds no duplicates.
        selected.update([&](std::vector<std::string>& list) {
          if (auto it = std::ranges::find(list, id); it != list.end())
            list.erase(it);
          else
            list.push_back(std::move(id));
        });
      });

  auto request_recovery = use_callback<std::string, std::vector<std::string>>(
      cx, [&cx, calls, cells](std::string for_passage, std::vector<std::string> entry_ids) {
        // With nothing chosen no request is sent, and an earlier error text stays because begin
        // has not run yet.
        if (cells.recovery_busy.peek() || entry_ids.empty()) return;
        begin(cells.recovery_busy, cells.recovery_error);
        api::CreatePassageRecoveryInput input{
            std::move(entry_ids), fmt::format("passage-recovery:{}", idempotency_millis()),
            600000};  // ten minutes
        const Finish done{cells.reload_counter, cells.recovery_error, cells.recovery_busy};
        spawn(
            cx, calls.create_recovery(std::move(for_passage), std::move(input)),
            [done, selected = cells.selected_changes](api::CallResult<api::PassageRecoveryView> r) {
              // The choice is dropped once the review exists; after a failure it stays for another
              // attempt.
              done(r, [&](const api::PassageRecoveryView&) {
                selected.set(std::vector<std::string>());
              });
            });
      });

  auto cancel_recovery = use_callback<std::string, std::string, std::string>(
      cx, [&cx, calls, cells](std::string for_passage, std::string review_id,
                              std::string expected_review_hash) {
        // The Passage is the one named in the call, as in request_recovery; neither lambda
        // captures passage_id.
        if (!begin(cells.recovery_busy, cells.recovery_error)) return;
        const Finish done{cells.reload_counter, cells.recovery_error, cells.recovery_busy};
        spawn(
            cx,
            calls.cancel_recovery(std::move(for_passage), std::move(review_id),
                                  api::CancelPassageRecoveryInput{std::move(expected_review_hash)}),
            [done](api::CallResult<api::PassageRecoveryView> r) { done(r); });
      });

  return PassageActions{
      .run_passage_action = run_passage_action,
      .arm_action = arm_action,
      .cancel_schedule = cancel_schedule,
      .submit_verification = submit_verification,
      .export_seal = export_seal,
      .toggle_change_selection = toggle_change_selection,
      .request_recovery = request_recovery,
      .cancel_recovery = cancel_recovery,
  };
}

}  // namespace tarno::ui::chat
