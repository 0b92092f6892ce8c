/*
 * Builds the callbacks that switch a Station on or off and add, edit, pause or remove its
 * Chambers. Callbacks that change the Station stop if busy is set, make their checks, set busy and
 * hand a supervisor coroutine to another runtime. Its outcome comes back through a future to the
 * run helper, which writes the status or the error and clears busy last. The other callbacks
 * change only page state, and cancelling an edit first reads the stored configuration again.
 * Pausing and removing update the saved list only after activation succeeds, while on_activate
 * stores its confirmed list beforehand.
 */
#include "desktop/station_page/station_operations.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <utility>

#include "desktop/station_page/page_seed.hpp"
#include "desktop/station_page/supervisor_task.hpp"
#include "reactive/future.hpp"
#include "reactive/hooks.hpp"
#include "runtime/runtime.hpp"
#include "station/config/config_file.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
namespace asio = boost::asio;
using chat_runner::RunnerError;
using station::StationStatus;

namespace {

using Outcome = std::expected<StationStatus, RunnerError>;

// The operation was made on the UI thread, so it belongs to the signed-in session of the click;
// it runs elsewhere and only the outcome goes back. It outlives the page that started it: the
// supervisor finishes it under its lock, and the page, if gone, drops the outcome. `calls`, if
// any, is what the operation awaits with.
Future<Outcome> on_operations_runtime(asio::awaitable<Outcome> operation,
                                      std::shared_ptr<station::StationServiceCalls> calls = {}) {
  auto [promise, future] = make_promise<Outcome>();
  // The coroutine takes everything as parameters, not captures: parameters move into its frame,
  // while the closure is a temporary that is gone once this statement ends.
  asio::co_spawn(
      supervisor_task_runtime().executor(),
      [](asio::awaitable<Outcome> started, std::shared_ptr<station::StationServiceCalls> held,
         Promise<Outcome> done) -> asio::awaitable<void> {
        Outcome outcome;
        try {
          outcome = co_await std::move(started);
        } catch (const std::exception& e) {
          // A thrown exception becomes an ordinary error, so the future still resolves and the
          // page can clear busy.
          outcome = std::unexpected(RunnerError{e.what()});
        }
        // Releases the service calls on this runtime before the outcome is delivered, so the
        // receiver never runs while this coroutine still holds them.
        held.reset();
        done.resolve(std::move(outcome));
      }(std::move(operation), std::move(calls), std::move(promise)),
      asio::detached);
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(future);
}

// Activation with the whole setup; the sharing choice and members as they are now.
Future<Outcome> activation(const OperationServices& services, const SetupCells& form,
                           std::string name, std::vector<ReviewedChamber> chambers,
                           LocalAvailability availability) {
  auto calls = services.service_calls ? services.service_calls() : nullptr;
  // Without service calls the refusal travels as a finished future, so run reports it and clears
  // busy as for any other failure.
  if (!calls)
    return ready_future(
        Outcome(std::unexpected(RunnerError{"sign in before changing this Station"})));
  auto activated =
      services.supervisor.activate(*calls, std::move(name), std::move(chambers),
                                   form.selected_user_ids.peek(), std::move(availability),
                                   form.sharing_mode.peek());
  // The operation was given a reference to *calls. Moving the shared pointer keeps that object at
  // the same address and alive until the operation ends.
  return on_operations_runtime(std::move(activated), std::move(calls));
}

// Takes no service calls, so unlike activation it is not refused when there are none.
Future<Outcome> deactivation(const station::StationSupervisor& supervisor) {
  return on_operations_runtime(supervisor.deactivate());
}

std::expected<LocalAvailability, std::string> availability_of(const SetupCells& form, Lang lang) {
  return availability_from_form(lang, form.schedule_enabled.peek(), form.schedule_timezone.peek(),
                                form.schedule_days.peek(), form.schedule_start.peek(),
                                form.schedule_end.peek());
}

// Restores the form and the list from the stored configuration, as the page was seeded. A
// file that cannot be read is reported and the form kept: nothing the owner set is replaced
// by defaults.
std::expected<void, RunnerError> restore_stored_setup(const OperationCells& cells,
                                                      const OperationServices& services) {
  auto loaded = services.local_config ? services.local_config() : station::local_config();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const auto stored = std::move(*loaded);
  const auto& form = cells.form;
  if (stored.station_name) form.station_name.set(*stored.station_name);
  auto seed = page_seed(stored);
  form.saved_chambers.set(seed.saved);
  // Only the first stored Chamber goes into the editor; with an empty list the editor keeps what
  // it has.
  if (!seed.saved.empty()) services.load_chamber(seed.saved.front());
  form.sharing_mode.set(seed.sharing_mode);
  form.selected_user_ids.set(seed.shared_user_ids);
  // A stored schedule gives its windows' days, none when it has no window.
  if (const auto* scheduled = std::get_if<LocalAvailability::Scheduled>(&stored.availability.value);
      scheduled && scheduled->windows.empty())
    seed.schedule_days.clear();
  form.schedule_enabled.set(seed.schedule_enabled);
  form.schedule_timezone.set(seed.schedule_timezone);
  form.schedule_days.set(seed.schedule_days);
  form.schedule_start.set(seed.schedule_start);
  form.schedule_end.set(seed.schedule_end);
  return {};
}

}  // namespace

// The callbacks copy cells and services, so they do not depend on the references passed in. cx is
// captured by reference through run and must outlive them.
StationOperations use_station_operations(Scope& cx, const OperationCells& cells,
                                         const OperationServices& services,
                                         const ConfirmContext& context) {
  const auto& chamber_copy = ui::i18n::copy_for(context.lang, station_copy::CHAMBER_MANAGEMENT);
  const std::string last_active(chamber_copy.chamber_last_active);
  const Lang lang = context.lang;

  // Runs one supervisor operation as a task of the page; `busy` is cleared last.
  const auto run = [&cx, cells, supervisor = services.supervisor](
                       Future<Outcome> future, std::function<void(const StationStatus&)> done) {
    // On success done runs before the status is set; on failure it is skipped, so list changes
    // made there never happen.
    spawn(cx, std::move(future), [cells, supervisor, done = std::move(done)](Outcome outcome) {
      if (outcome) {
        done(*outcome);
        cells.status.set(*outcome);
      } else {
        supervisor.report_error(outcome.error());
        cells.error.set(outcome.error().message);
      }
      // Needed on both paths: a busy left set would make every later activation, pause, removal or
      // switch-off return at its first line.
      cells.busy.set(false);
    });
  };

  StationOperations ops;
  ops.on_activate = use_callback<>(cx, [cells, services, context, run] {
    if (cells.busy.peek()) return;
    auto confirmed = confirm_setup(cells.form, context);
    if (!confirmed) {
      cells.error.set(std::move(confirmed.error().message));
      // Only the message was moved out above, so the step is still readable and takes the user to
      // the part that failed.
      cells.form.step.set(confirmed.error().step);
      return;
    }
    // Must precede the call below, which moves the list away. If activation fails, the form still
    // shows the confirmed list.
    cells.form.saved_chambers.set(confirmed->chambers);
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    run(activation(services, cells.form, std::move(confirmed->name), std::move(confirmed->chambers),
                   std::move(confirmed->availability)),
        [cells](const StationStatus&) {
          cells.editing_setup.set(false);
          cells.confirm_remove_chamber.set(std::nullopt);
        });
  });
  ops.on_deactivate = use_callback<>(cx, [cells, services, run] {
    if (cells.busy.peek()) return;
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    run(deactivation(services.supervisor), [](const StationStatus&) {});
  });
  ops.on_add = use_callback<>(cx, [cells, services] {
    services.load_chamber(blank_reviewed_chamber());
    cells.editing_setup.set(true);
    cells.form.step.set(SetupStep::Chamber);
    cells.confirm_remove_chamber.set(std::nullopt);
  });
  ops.on_edit = use_callback<core::ChamberId>(cx, [cells, services](core::ChamberId id) {
    const auto& saved = cells.form.saved_chambers.peek();
    const auto found = std::ranges::find(saved, id, &ReviewedChamber::id);
    if (found == saved.end()) return;
    // Passes a copy, because found points into the list held by the cell.
    services.load_chamber(ReviewedChamber(*found));
    cells.editing_setup.set(true);
    cells.form.step.set(SetupStep::Chamber);
    cells.confirm_remove_chamber.set(std::nullopt);
  });
  ops.on_cancel_edit = use_callback<>(cx, [cells, services] {
    // Restoring comes first: if the file cannot be read, the editor stays open with the error.
    if (auto restored = restore_stored_setup(cells, services); !restored) {
      cells.error.set(std::move(restored.error().message));
      return;
    }
    cells.editing_setup.set(false);
    cells.confirm_remove_chamber.set(std::nullopt);
    cells.error.set(std::nullopt);
  });
  ops.on_toggle_pause = use_callback<core::ChamberId>(
      cx, [cells, services, run, last_active, lang](core::ChamberId id) {
        if (cells.busy.peek()) return;
        auto changed = with_pause_toggled(cells.form.saved_chambers.peek(), id);
        if (!changed) return;
        // With one active and one paused Chamber, toggling the active one leaves none and stops
        // here; toggling the paused one goes on.
        if (!has_active_chamber(*changed)) {
          cells.error.set(last_active);
          return;
        }
        auto availability = availability_of(cells.form, lang);
        if (!availability) {
          cells.error.set(std::move(availability.error()));
          return;
        }
        cells.busy.set(true);
        cells.error.set(std::nullopt);
        // Copied beforehand because the arguments of run have no fixed evaluation order, so the
        // callback could otherwise capture a list already moved from.
        auto list = *changed;
        run(activation(services, cells.form, cells.form.station_name.peek(), std::move(*changed),
                       std::move(*availability)),
            [cells, list = std::move(list)](const StationStatus&) {
              cells.form.saved_chambers.set(list);
            });
      });
  // Only marks the Chamber for confirmation; the list stays unchanged until on_confirm_remove
  // succeeds.
  ops.on_request_remove = use_callback<core::ChamberId>(
      cx, [cells](core::ChamberId id) { cells.confirm_remove_chamber.set(id); });
  ops.on_cancel_remove =
      use_callback<>(cx, [cells] { cells.confirm_remove_chamber.set(std::nullopt); });
  ops.on_confirm_remove = use_callback<core::ChamberId>(
      cx, [cells, services, run, last_active, lang](core::ChamberId id) {
        if (cells.busy.peek()) return;
        auto shortened = without_chamber(cells.form.saved_chambers.peek(), id);
        if (!has_active_chamber(shortened)) {
          cells.error.set(last_active);
          // The removal can't go ahead, so the question is closed; a schedule error further down
          // leaves it open for another try.
          cells.confirm_remove_chamber.set(std::nullopt);
          return;
        }
        auto availability = availability_of(cells.form, lang);
        if (!availability) {
          cells.error.set(std::move(availability.error()));
          return;
        }
        cells.busy.set(true);
        cells.error.set(std::nullopt);
        // shortened is passed as a copy here, since the callback needs it again once activation
        // succeeds.
        run(activation(services, cells.form, cells.form.station_name.peek(), shortened,
                       std::move(*availability)),
            [cells, shortened](const StationStatus&) {
              cells.form.saved_chambers.set(shortened);
              cells.confirm_remove_chamber.set(std::nullopt);
            });
      });
  return ops;
}

}  // namespace tarno::desktop::station_page
