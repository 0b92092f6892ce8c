/*
 * Builds the Station page in two layers: an outer component that reads the stored configuration
 * and shows either a recovery view or the page itself, and an inner view that owns the page's
 * state. The inner view seeds its cells when it mounts; its handlers change those cells, its
 * loaders run again when a cell or counter they read changes, and each render derives the regions
 * to show from the result. Supervisor status comes in separately: a coroutine on its own runtime
 * waits for publications and posts them to the page's dispatcher. Handlers share one error cell,
 * so a new message replaces the last.
 */
#include "desktop/station_page/station_page.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/notifications/notification_context.hpp"
#include "desktop/notifications/notification_copy.hpp"
#include "desktop/shell/app_log.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station/session_service_calls.hpp"
#include "desktop/station_page/active_station.hpp"
#include "desktop/station_page/managed_service_actions.hpp"
#include "desktop/station_page/managed_service_panel.hpp"
#include "desktop/station_page/page_seed.hpp"
#include "desktop/station_page/station_operations.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "desktop/station_page/station_setup.hpp"
#include "desktop/station_page/unreadable_config.hpp"
#include "desktop/station_page/web_pairing_panel.hpp"
#include "reactive/event.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "runtime/runtime.hpp"
#include "station/config/config_file.hpp"
#include "station/runner/assemble_runner_config.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
namespace asio = boost::asio;
using station::StationState;
using station::StationStatus;

namespace {

// Where the status follower waits for the supervisor's next publication. Never destroyed: the
// process-wide supervisor, made before it, wakes the waiting follower as it goes at exit.
runtime::Runtime& follower_runtime() {
  // Made on the first call and then shared by the followers of every page mounted later.
  static auto* instance = new runtime::Runtime(1);
  return *instance;
}

// Copies every later status into `status` until the channel closes or the page is gone. The
// status current at subscription is copied once too, so nothing published between the seed
// and the subscription is missed.
// It holds the channel, never the supervisor, so the channel closes when the supervisor goes.
asio::awaitable<void> follow_status(runtime::WatchReceiver<StationStatus> receiver,
                                    DispatcherLink ui, std::weak_ptr<void> alive,
                                    Signal<StationStatus> status) {
  // The life token is tested twice. The first test saves a pointless post; the second is the one
  // that counts, because the page can go away between the post and the moment the dispatcher runs
  // it. The posted closure owns copies of all it uses, so it does not depend on the coroutine
  // still being there.
  auto deliver = [&](StationStatus seen) {
    if (alive.expired()) return;
    ui.post([alive, status, seen = std::move(seen)]() mutable {
      if (!alive.expired()) status.set(std::move(seen));
    });
  };
  deliver(receiver.borrow_and_update());
  // The token is looked at only between waits. If the page goes away during a wait, the coroutine
  // stays suspended until the next publication or the closing of the channel; after a publication,
  // deliver drops the value and the loop condition ends the loop.
  try {
    while (!alive.expired() && co_await receiver.changed()) deliver(receiver.borrow_and_update());
  } catch (const std::exception&) {
    // The channel's waiters were aborted: the supervisor is going away.
  }
}

// The role decides how a screen reader announces the text: "alert" interrupts, "status" waits for
// a pause. Use refusal only for something that failed or was turned down.
Node alert(bool refusal, std::string heading, std::string text) {
  return h("div")
      .cls(refusal ? "station-alert refuse" : "station-alert hold")
      .attr("role", refusal ? "alert" : "status")
      .children({h("strong").child(std::move(heading)), h("span").child(std::move(text))});
}

// A region and the component that fills it, marked so a test can tell which region it is.
Node placed(std::string_view name, Node content) {
  return h("div").attr("data-station-place", std::string(name)).child(std::move(content));
}

// A model check's answer and the model it was asked about.
struct CheckedModel {
  // The pinned model as it stood when the check began, or empty if none was pinned then. The
  // render compares it with the current pin before using the result.
  std::optional<station::LocalModelConfig> model;
  ModelHealthResult result;
};

// Numbers that the two health loaders read only in order to depend on them. Raising one asks for
// that check again even when its inputs are unchanged; the value itself has no other use.
struct Counters {
  Signal<std::uint64_t> capability_check_count;
  Signal<std::uint64_t> local_model_check_count;
};

void load_chamber_into_form(const SetupCells& cells, const Counters& counters,
                            const Signal<std::optional<std::string>>& error,
                            const ReviewedChamber& chamber);

Node station_page_view(Scope& cx);

}  // namespace

// The page for a settings file that reads (or is missing), or the failure of one that does not:
// an unreadable file is never shown, nor saved over, as a new setup.
Node StationPage(Scope& cx) {
  // Chosen when the component mounts and then kept: services given through the context win over
  // the live ones.
  const auto& services = cx.hook<StationPageServices>([&cx] {
    const auto* given = use_context<StationPageServices>(cx);
    return given ? *given : StationPageServices::live();
  });
  // A provider in the context counts only if its supervisor function is set; otherwise the
  // process-wide supervisor is used.
  const auto& supervisor = cx.hook<station::StationSupervisor>([&cx] {
    const auto* given = use_context<shell::StationBridgeServices>(cx);
    return given && given->supervisor ? given->supervisor() : station::station_supervisor();
  });
  // Raised once the file was moved aside: the configuration is read again and the page starts
  // afresh from it.
  const auto fresh_starts = use_signal(cx, std::uint64_t{0});
  // Raising the signal makes this component render again, because the render reads it just below.
  // That render reads the configuration once more and gives the page a new key.
  const auto on_moved = use_callback<std::string>(cx, [fresh_starts](std::string kept_as) {
    shell::app_log().warn("Station settings that could not be read were kept as {}", kept_as);
    fresh_starts.update([](std::uint64_t& n) { ++n; });
  });
  const auto attempt = fresh_starts.read();
  // Only success or failure matters here. The value is not passed on; the inner view reads the
  // configuration again for its seed.
  auto loaded = services.local_config ? services.local_config() : station::local_config();
  if (!loaded)
    return component(UnreadableConfig,
                     UnreadableConfigProps{loaded.error().message, supervisor, on_moved});
  // The attempt number is part of the key, so going from "station-page-0" to "station-page-1"
  // mounts a new view with new hooks, instead of keeping cells seeded before the file was moved.
  return component(station_page_view, "station-page-" + std::to_string(attempt));
}

namespace {

// Every hook is called before the layout branches and none sits behind a condition, so their order
// is the same on each render. Keep it so when adding one: put new hooks above the layout, outside
// any if.
Node station_page_view(Scope& cx) {
  const Lang lang = ui::i18n::use_lang(cx);
  const auto& copy = ui::i18n::copy_for(lang, station_copy::STATION);
  const auto& notes = ui::i18n::copy_for(lang, notifications::NOTIFICATION_COPY);
  const auto& services = cx.hook<StationPageServices>([&cx] {
    const auto* given = use_context<StationPageServices>(cx);
    return given ? *given : StationPageServices::live();
  });
  const auto& supervisor = cx.hook<station::StationSupervisor>([&cx] {
    const auto* given = use_context<shell::StationBridgeServices>(cx);
    return given && given->supervisor ? given->supervisor() : station::station_supervisor();
  });
  // Null means signed out. The loaders then answer at once without a request, and the service call
  // providers return null.
  const auto* session = use_context<ui::console::ConsoleSession>(cx);
  const auto* intents = desktop_intent::use_intent_context(cx);

  // Read when the view mounts, so later changes to the file do not reach the form by themselves.
  // The fallback to defaults covers a read that fails here although the outer component's read had
  // just succeeded.
  const auto& seed = cx.hook<PageSeed>([&] {
    auto config = services.local_config ? services.local_config() : station::local_config();
    return page_seed(config ? *config : station::LocalConfig::defaults());
  });
  const auto& cells = cx.hook<SetupCells>([&] { return make_cells(seed); });
  const Counters counters{use_signal(cx, std::uint64_t{0}), use_signal(cx, std::uint64_t{0})};
  // Starts from the supervisor's present status so that the first render has something true to
  // show; the follower started below keeps it current.
  const auto status = use_signal_with(cx, [&] { return supervisor.status(); });
  const auto busy = use_signal(cx, false);
  const auto error = use_signal(cx, std::optional<std::string>{});
  const auto managed_service_chosen = use_signal(cx, seed.managed_service_chosen);
  const auto managed_status = use_signal(cx, std::optional<ManagedServiceSnapshot>{});
  const auto managed_busy = use_signal(cx, false);
  const auto managed_confirm_remove = use_signal(cx, false);
  const auto editing_setup = use_signal(cx, false);

  // --- Loaders
  const auto rollout = use_resource(cx, [session, &services] {
    // Signed out is answered as an error, so further down it counts as a failed rollout. The
    // members loader differs: it answers with an empty list, which is a success.
    if (session == nullptr)
      return ready_future(RolloutResult(std::unexpected(std::string("signed out"))));
    (void)session->remount_key();  // a new token loads again
    return services.rollout(session->api());
  });
  const auto members = use_resource(cx, [session, &services] {
    if (session == nullptr) return ready_future(MembersResult(std::vector<api::MemberView>{}));
    (void)session->remount_key();
    return services.members(session->api());
  });
  // Runs again when the confirmed origins change or the counter is raised. Text still being typed
  // in the origins field is not read, so it starts no check.
  const auto capability_health =
      use_resource(cx, [&services, counters, origins = cells.confirmed_browser_origins] {
        (void)counters.capability_check_count.read();
        return services.capability_health(origins.read());
      });
  // Each answer carries the model it checked: while another model is being checked, the last
  // answer verifies nothing.
  const auto local_model_health =
      use_resource(cx, [&services, counters, pinned = cells.pinned_local_model] {
        (void)counters.local_model_check_count.read();
        auto model = pinned.read();
        // The service answers with a bare result, so a second promise is used to pair that result
        // with the copy of the model taken before the call.
        auto [promise, future] = reactive::make_promise<CheckedModel>();
        services.local_model_health(model).then(
            [promise, model](ModelHealthResult result) mutable {
              promise.resolve(CheckedModel{std::move(model), std::move(result)});
            });
        return std::move(future);
      });

  // The coroutine outlives this call, so it receives a subscription, the dispatcher link, the life
  // token and the signal, and no reference to the scope. It is detached: nobody waits for it, and
  // it ends by the rules in follow_status.
  use_effect(cx, [&cx, supervisor, status] {
    asio::co_spawn(
        follower_runtime().executor(),
        follow_status(supervisor.subscribe(), cx.runtime().dispatcher().link(), cx.alive(), status),
        asio::detached);
  });

  // --- Handlers
  const auto on_refresh_health = use_callback<>(
      cx, [counters] { counters.capability_check_count.update([](std::uint64_t& n) { ++n; }); });
  // Turns the draft text into the confirmed list, which is what gets checked and saved. With no
  // usable line it sets the hint as the error and leaves the earlier confirmed list as it was.
  const auto on_confirm_origins = use_callback<>(cx, [cells, counters, error, lang] {
    auto origins = trimmed_lines(cells.browser_origins_text.peek());
    if (origins.empty()) {
      error.set(std::string(ui::i18n::copy_for(lang, station_copy::STATION).origins_hint));
      return;
    }
    cells.confirmed_browser_origins.set(std::move(origins));
    // Raised as well as setting the list, so confirming the same origins again still asks for a
    // new check.
    counters.capability_check_count.update([](std::uint64_t& n) { ++n; });
    error.set(std::nullopt);
  });
  // Pins the model described by the form fields and asks for a check. If the fields do not make a
  // valid configuration, the earlier pin stays and no check is requested. Success here means only
  // that the check was requested; its answer arrives through the loader.
  const auto on_verify_local_model = use_callback<>(cx, [cells, counters, error, lang] {
    auto model = local_model_config_from_form(
        cells.local_model_endpoint.peek(), cells.local_model_id.peek(),
        cells.local_model_digest.peek(), cells.local_model_context.peek(),
        cells.local_model_output.peek());
    if (!model) {
      error.set(
          std::string(ui::i18n::copy_for(lang, station_copy::LOCAL_MODEL).model_verify_required));
      return;
    }
    cells.pinned_local_model.set(std::move(*model));
    counters.local_model_check_count.update([](std::uint64_t& n) { ++n; });
    error.set(std::nullopt);
  });
  // Collects the form into one Chamber and puts it in the list of saved Chambers. Only the page's
  // cells change; the supervisor is not called. The argument chooses what follows: true clears the
  // form for another Chamber, false goes on to the Sharing step.
  const auto on_save_chamber = use_callback<bool>(cx, [cells, counters, error, lang](bool another) {
    const auto flags = CapabilityFlags{cells.cap_read.peek(),       cells.cap_write.peek(),
                                       cells.cap_host_shell.peek(), cells.cap_sandbox_shell.peek(),
                                       cells.cap_browser.peek(),    cells.cap_observe.peek(),
                                       cells.cap_control.peek(),    cells.cap_local_model.peek()};
    const auto capabilities = selected_capabilities(flags);
    const auto name = trim_text(cells.chamber_name.peek());
    // A Chamber needs a name that is not empty after trimming, at least one folder and at least
    // one capability. If one of them is missing, nothing is saved and the user is taken back to
    // the step where it can be filled in.
    if (name.empty() || cells.chamber_roots.peek().empty() || capabilities.empty()) {
      error.set(std::string(ui::i18n::copy_for(lang, station_copy::STATION).folder_required));
      cells.step.set(SetupStep::Chamber);
      return;
    }
    ReviewedChamber chamber;
    chamber.id = cells.chamber_id.peek();
    chamber.name = std::string(name);
    chamber.paused = cells.chamber_paused.peek();
    chamber.workspace_roots = cells.chamber_roots.peek();
    chamber.capabilities = capabilities;
    chamber.data_egress = cells.data_egress.peek();
    // Takes the confirmed origins, not the text, so edits that were not confirmed are left out.
    // The application scope has no confirm step and is read straight from its text.
    chamber.browser_origins = cells.confirmed_browser_origins.peek();
    chamber.application_scope = application_scope_from_input(cells.application_scope_text.peek());
    // The pin can remain after the capability is switched off, so it is copied only while the
    // capability is selected.
    if (flags.local_model) chamber.local_model = cells.pinned_local_model.peek();
    cells.saved_chambers.set(
        upsert_reviewed_chamber(cells.saved_chambers.peek(), std::move(chamber)));
    error.set(std::nullopt);
    if (another) {
      load_chamber_into_form(cells, counters, error, blank_reviewed_chamber());
      cells.step.set(SetupStep::Chamber);
    } else {
      cells.step.set(SetupStep::Sharing);
    }
  });
  // The picker reports through a callback; the promise turns that into a future, so the rest can
  // run as a task spawned on this scope.
  const auto on_choose_folder = use_callback<>(cx, [&cx, &services, cells, error, lang] {
    const std::string title(ui::i18n::copy_for(lang, station_copy::STATION).folder_picker_title);
    auto [promise, future] = make_promise<std::optional<std::filesystem::path>>();
    services.pick_folder(
        title, [promise = std::move(promise)](std::optional<std::filesystem::path> chosen) mutable {
          promise.resolve(std::move(chosen));
        });
    spawn(cx, std::move(future), [cells, error](std::optional<std::filesystem::path> chosen) {
      if (!chosen) return;
      // Read after the dialog has closed, so changes made to the folders while it was open are
      // kept.
      auto roots = cells.chamber_roots.peek();
      // Without grouping, a folder is added only to an empty list. With A already listed, choosing
      // B does nothing when grouping is off and gives A, B when it is on; choosing A again adds
      // nothing in either case. The error is cleared in all these cases, but a cancelled dialog
      // returns earlier and leaves it.
      if ((roots.empty() || cells.group_roots.peek()) && !contains(roots, *chosen)) {
        roots.push_back(std::move(*chosen));
        cells.chamber_roots.set(std::move(roots));
      }
      error.set(std::nullopt);
    });
  });
  // --- Background service and web pairing
  const auto managed_handlers = use_managed_service_handlers(
      cx,
      ManagedServiceCells{managed_service_chosen, managed_status, managed_busy,
                          managed_confirm_remove, error},
      supervisor,
      [session, given = use_context<shell::StationBridgeServices>(
                    cx)]() -> std::shared_ptr<station::StationServiceCalls> {
        // Null stands for signed out. When signed in, a provider from the context wins over the
        // session's own calls.
        if (session == nullptr) return nullptr;
        return given && given->service_calls ? given->service_calls(session->api())
                                             : session_service_calls(session->api());
      },
      lang);
  // A newly paired Station starts its setup afresh, named as the pairing says.
  const auto on_pairing_installed = use_callback<api::IntendedStationView, StationStatus>(
      cx, [cells, counters, error, status](api::IntendedStationView paired, StationStatus now) {
        cells.station_name.set(std::move(paired.station_name));
        load_chamber_into_form(cells, counters, error, blank_reviewed_chamber());
        // The resume card needs a saved Chamber or a folder in the form. Emptying the list,
        // together with the blank Chamber loaded above, leads to the wizard instead.
        cells.saved_chambers.set({});
        cells.sharing_mode.set(station::LocalSharingMode::OnlyMe);
        cells.selected_user_ids.set({});
        cells.schedule_enabled.set(false);
        cells.step.set(SetupStep::Name);
        // Set directly from the pairing's result, so the page need not wait for the follower to
        // deliver it.
        status.set(std::move(now));
      });

  // --- Derived
  const auto& current = status.read();
  // Starting and Stopping count as running, so the active view stays in place during a transition
  // instead of giving way to the wizard.
  const bool running = current.state == StationState::Starting ||
                       current.state == StationState::On || current.state == StationState::Stopping;
  // Folders in the form count even if their Chamber has not been saved yet.
  const bool has_setup =
      !cells.saved_chambers.read().empty() || !cells.chamber_roots.read().empty();
  bool pairing_pending = false;
  if (intents != nullptr) {
    const auto& intent = intents->current.read();
    pairing_pending = intent && std::holds_alternative<desktop_intent::PairingIntent>(*intent);
  }
  // There are three cases: a null pointer means still loading, which is not a failure; an error
  // means failed; otherwise the flags are there. The first two both fall back to default flags,
  // and only rollout_failed tells them apart.
  const auto* rollout_value = rollout.get();
  const bool rollout_failed = rollout_value != nullptr && !rollout_value->has_value();
  const auto rollout_flags =
      rollout_value && rollout_value->has_value() ? **rollout_value : station::AdvancedRollout{};
  // Stays empty both while the check is loading and after it fails.
  std::optional<LocalCapabilityHealth> health;
  if (const auto* loaded = capability_health.get(); loaded && loaded->has_value())
    health = **loaded;
  std::optional<LocalCapabilityStatus> model_status;
  // Say model A was checked and B is then pinned. Until B's answer arrives, the loader may still
  // hold A's; the models differ, so the status stays empty and A's success is not credited to B.
  if (const auto* loaded = local_model_health.get();
      loaded && loaded->result.has_value() && loaded->model == cells.pinned_local_model.read())
    model_status = *loaded->result;
  std::vector<api::MemberView> other_members;
  if (const auto* loaded = members.get(); loaded && loaded->has_value())
    // The owner as the Station now reports it: a pairing made since the page opened sets it.
    other_members = members_without_owner(
        **loaded, current.owner_user_id ? current.owner_user_id : seed.owner_user_id);
  // --- Activation, Chambers and pause
  const auto confirm_remove_chamber = use_signal(cx, std::optional<core::ChamberId>{});
  const auto load_chamber =
      use_callback<ReviewedChamber>(cx, [cells, counters, error](ReviewedChamber chamber) {
        load_chamber_into_form(cells, counters, error, chamber);
      });
  // The last context value is false whenever there is no matching model answer, so a check that is
  // loading, has failed or belongs to another model counts the same as a model that is not ready.
  const auto ops = use_station_operations(
      cx, OperationCells{cells, busy, error, editing_setup, confirm_remove_chamber, status},
      OperationServices{supervisor,
                        [session, given = use_context<shell::StationBridgeServices>(cx)] {
                          if (session == nullptr)
                            return std::shared_ptr<station::StationServiceCalls>();
                          return given && given->service_calls
                                     ? given->service_calls(session->api())
                                     : session_service_calls(session->api());
                        },
                        services.local_config, load_chamber},
      ConfirmContext{lang, rollout_flags, health, model_status && model_status->ready});
  const auto& on_activate = ops.on_activate;
  const auto& on_edit_chamber = ops.on_edit;
  const auto& on_cancel_edit = ops.on_cancel_edit;
  const std::string availability_text =
      cells.schedule_enabled.read()
          ? station_copy::schedule_summary(lang, cells.schedule_days.read().size(),
                                           cells.schedule_start.read(), cells.schedule_end.read(),
                                           cells.schedule_timezone.read())
          : std::string(copy.availability_while_open);

  const bool managed = managed_service_chosen.read();
  const bool editing = editing_setup.read();
  const bool is_busy = busy.read();

  // --- Layout
  std::vector<Node> regions;
  regions.push_back(component(notifications::notification_settings_card));
  // The pairing panel below is left out while the Station runs, so a waiting pairing request is
  // announced by this notice instead.
  if (pairing_pending && running)
    regions.push_back(alert(false, std::string(notes.pairing_ready_title),
                            std::string(notes.pairing_ready_body)));
  if (!managed && !running)
    regions.push_back(placed(
        "web_pairing",
        suspense(Node(), component(WebPairingPanel, WebPairingPanelProps{on_pairing_installed}))));
  // Setup, folder, background service and Station operations all report through this one cell,
  // under the same heading.
  if (const auto& shown = error.read())
    regions.push_back(alert(true, std::string(copy.state_change_failed), *shown));
  // While an install or removal is under way the in-app runtime may be stopped for the hand-over:
  // the card stays, showing the work in progress, until the operation has ended.
  const bool service_busy = managed_busy.read();
  if (managed || current.state == StationState::On || service_busy)
    regions.push_back(placed(
        "managed_service",
        component(ManagedServicePanel,
                  ManagedServicePanelProps{managed, managed_status.read(), service_busy,
                                           managed_confirm_remove.read(), false,
                                           managed_handlers.install, managed_handlers.refresh,
                                           managed_handlers.repair, managed_handlers.request_remove,
                                           managed_handlers.confirm_remove,
                                           managed_handlers.cancel_remove})));

  // Three outcomes: running and not editing shows the active Station; a managed service that is
  // neither running nor being edited adds nothing here, leaving its own card; everything else
  // shows setup. A running Station being edited therefore gets the setup view, with its cancel
  // handler.
  if (running && !editing) {
    regions.push_back(placed(
        "active_station",
        component(
            ActiveStation,
            ActiveStationProps{current, cells.station_name.read(), cells.saved_chambers.read(),
                               cells.sharing_mode.read(), availability_text, is_busy,
                               confirm_remove_chamber.read(), ops.on_deactivate, ops.on_add,
                               ops.on_edit, ops.on_toggle_pause, ops.on_request_remove,
                               ops.on_confirm_remove, ops.on_cancel_remove})));
  } else if (!(managed && !running && !editing)) {
    // The resume card below requires the Off state, so in ReviewRequired this notice is followed
    // by the full wizard, never by the one-click start.
    if (current.state == StationState::ReviewRequired)
      regions.push_back(
          alert(false, std::string(copy.review_required), std::string(copy.legacy_review_note)));
    // Offers to start an existing setup without going through the wizard. Any step other than Name
    // means the user has already entered the wizard, so the card gives way to it.
    if (has_setup && cells.step.read() == SetupStep::Name && current.state == StationState::Off) {
      regions.push_back(
          h("div")
              .cls("station-resume card")
              .children({
                  h("div").children({h("h2").child(std::string(copy.off_heading)),
                                     h("p").child(std::string(copy.off_note))}),
                  h("button")
                      .cls("btn-c pri")
                      .attr("type", "button")
                      .flag("disabled", is_busy)
                      .on_click([on_activate](const Event&) { on_activate(); })
                      .child(std::string(is_busy ? copy.starting_progress : copy.make_available)),
              }));
      // Moving the step off Name is what opens the wizard: the condition above no longer holds on
      // the next render.
      regions.push_back(
          h("button")
              .cls("station-reconfigure")
              .attr("type", "button")
              .on_click([step = cells.step](const Event&) { step.set(SetupStep::Chamber); })
              .child(std::string(copy.review_setup)));
    } else {
      // The members, health and model status are moved because this is their last use in the
      // render. The confirm context was built earlier from the same values, so it has to stay
      // above this point.
      regions.push_back(
          component(StationSetup,
                    StationSetupProps{cells, std::move(other_members), rollout_flags,
                                      rollout_failed, std::move(health), std::move(model_status),
                                      is_busy, on_choose_folder, on_confirm_origins,
                                      on_refresh_health, on_verify_local_model, on_save_chamber,
                                      on_edit_chamber, editing, on_cancel_edit, on_activate}));
    }
  }

  // The header tag follows the same choice as the regions: the background service's snapshot when
  // it is managed, otherwise the status followed from the supervisor.
  return h("main")
      .cls("station-page")
      .id("main-content")
      .children(
          {h("header")
               .cls("station-page-head")
               .children({
                   h("div").children({
                       h("p").cls("station-kicker").child(std::string(copy.page_kicker)),
                       h("h1").child(std::string(copy.page_title)),
                       h("p").cls("station-lede").child(std::string(copy.page_lede)),
                   }),
                   managed ? placed("managed_service_state_tag",
                                    component(
                                        ManagedServiceStateTag,
                                        ManagedServiceStateTagProps{false, managed_status.read()}))
                           : placed("station_state_tag",
                                    component(StationStateTag, StationStateTagProps{current})),
               }),
           fragment(std::move(regions))});
}

// The reverse of saving: spreads one Chamber over the form cells. Saving reads those cells back,
// so a cell left unset here would carry the previous Chamber's value into the next one. A new
// per-Chamber field must be added in both places.
void load_chamber_into_form(const SetupCells& cells, const Counters& counters,
                            const Signal<std::optional<std::string>>& error,
                            const ReviewedChamber& chamber) {
  // The id travels through the form, so a later save puts the Chamber back under the id it was
  // loaded with.
  cells.chamber_id.set(chamber.id);
  cells.chamber_name.set(chamber.name);
  cells.chamber_paused.set(chamber.paused);
  // Derived from the folders, not stored: two or more turn grouping on, one or none turns it off.
  cells.group_roots.set(chamber.workspace_roots.size() > 1);
  cells.chamber_roots.set(chamber.workspace_roots);
  const auto flags = capability_flags(chamber.capabilities);
  cells.cap_read.set(flags.read);
  cells.cap_write.set(flags.write);
  cells.cap_host_shell.set(flags.host_shell);
  cells.cap_sandbox_shell.set(flags.sandbox_shell);
  cells.cap_browser.set(flags.browser);
  cells.cap_observe.set(flags.observe);
  cells.cap_control.set(flags.control);
  cells.cap_local_model.set(flags.local_model);
  // Text and confirmed list are set from the same origins, so a loaded Chamber needs no new
  // confirmation until its text is edited.
  cells.browser_origins_text.set(join_lines(chamber.browser_origins));
  cells.confirmed_browser_origins.set(chamber.browser_origins);
  cells.application_scope_text.set(join_lines(chamber.application_scope));
  cells.data_egress.set(chamber.data_egress);
  const auto texts = model_texts(chamber.local_model);
  cells.local_model_endpoint.set(texts.endpoint);
  cells.local_model_id.set(texts.model_id);
  cells.local_model_digest.set(texts.digest);
  cells.local_model_context.set(texts.context);
  cells.local_model_output.set(texts.output);
  cells.pinned_local_model.set(chamber.local_model);
  // The model check is asked for only when there is a model to verify; the capability check below
  // is asked for on every load.
  if (chamber.local_model) counters.local_model_check_count.update([](std::uint64_t& n) { ++n; });
  counters.capability_check_count.update([](std::uint64_t& n) { ++n; });
  // Drops a message that belonged to the form's former contents. A caller that wants to show an
  // error must set it after this call.
  error.set(std::nullopt);
}

}  // namespace

}  // namespace tarno::desktop::station_page
