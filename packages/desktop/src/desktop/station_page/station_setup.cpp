/*
 * Renders the Station setup wizard, one step at a time, from signal cells owned by the caller.
 * Each render first derives validity, readiness and status texts from the cells and props, then
 * decides whether the current step may be left, and then builds that step's body and the buttons.
 * Event handlers write straight to the cells or call the callbacks in the props; nothing is kept
 * here between renders. The gate in can_continue and the warnings in the steps use the same
 * derived values, so a new rule belongs in derive when both need it.
 */
#include "desktop/station_page/station_setup.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "desktop/station_page/choice_components.hpp"
#include "desktop/station_page/setup_rows.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "reactive/event.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
using core::DataEgressMode;
using station::LocalSharingMode;

// The values are positional, so their order has to match the fields of CapabilityFlags. All are
// bool, so a swapped pair would compile and grant the wrong capability.
CapabilityFlags SetupCells::capabilities() const {
  return {cap_read.read(),    cap_write.read(),   cap_host_shell.read(), cap_sandbox_shell.read(),
          cap_browser.read(), cap_observe.read(), cap_control.read(),    cap_local_model.read()};
}

// Builds the Chamber from the form without validating it; can_continue does that step by step. The
// name is trimmed here, so "  Docs " is kept as "Docs".
ReviewedChamber candidate_chamber(const SetupCells& c) {
  ReviewedChamber chamber;
  chamber.id = c.chamber_id.read();
  chamber.name = std::string(trim_text(c.chamber_name.read()));
  chamber.paused = c.chamber_paused.read();
  chamber.workspace_roots = c.chamber_roots.read();
  chamber.capabilities = selected_capabilities(c.capabilities());
  chamber.data_egress = c.data_egress.read();
  // Takes the confirmed origins, not the text being typed, so an edit in the origins field has no
  // effect on the Chamber until it is confirmed.
  chamber.browser_origins = c.confirmed_browser_origins.read();
  chamber.application_scope = application_scope_from_input(c.application_scope_text.read());
  // Copies the pinned configuration rather than the form's text, and only with the capability on.
  // A configuration pinned earlier therefore stays out of the Chamber once the box is cleared.
  if (c.cap_local_model.read()) chamber.local_model = c.pinned_local_model.read();
  return chamber;
}

// Lays the Chamber in the form over the saved ones, so the sharing rules and the review take
// unsaved edits into account.
std::vector<ReviewedChamber> reviewed_chambers(const SetupCells& c) {
  return upsert_reviewed_chamber(c.saved_chambers.read(), candidate_chamber(c));
}

namespace {

// Holds references to the language's records for the length of one render. Handlers that run later
// must capture what they need by value, not this struct.
struct Texts {
  Lang lang;
  const station_copy::StationCopy& s;
  const station_copy::LocalModelCopy& m;
  const station_copy::ChamberManagementCopy& c;
};

bool lists(const ReviewedChamber& chamber, std::string_view capability) {
  return contains(chamber.capabilities, capability);
}

// What the wizard derives from the cells at each render.
struct Derived {
  std::vector<api::MemberView> active_members{};
  // True only when at least one person is chosen and each chosen id belongs to an activated
  // member.
  bool members_chosen = false;
  // Either the parsed availability or the message that the schedule editor shows. It has no
  // default value, so derive has to set it when it creates the struct.
  std::expected<LocalAvailability, std::string> availability_draft;
  bool local_model_allowed = false;
  // Also true when the model capability is off, so that an unused model does not block the step.
  bool local_model_ready = false;
  bool chamber_name_unique = true;
  bool folders_disjoint = true;
  std::vector<ReviewedChamber> reviewed{};
  // Looks across all unpaused Chambers, not just the one in the form, because the sharing mode is
  // a single setting for the whole Station.
  bool host_shell_present = false;
  bool elevated_present = false;
  std::string local_model_line{};
  // Ready here means that the account's flag is on and the local check succeeded.
  bool browser_ready = false;
  bool observe_ready = false;
  bool control_ready = false;
  std::string browser_line{};
  std::string observe_line{};
  std::string control_line{};
};

// Computes everything the steps share, whichever step is open, because a choice made in one step
// can restrict another: a host shell selected under capabilities limits the sharing step.
Derived derive(const StationSetupProps& p, const Texts& t) {
  const auto& c = p.cells;
  const auto& flags = p.rollout_flags;
  Derived d{.availability_draft = availability_from_form(
                t.lang, c.schedule_enabled.read(), c.schedule_timezone.read(),
                c.schedule_days.read(), c.schedule_start.read(), c.schedule_end.read())};
  // Members who have not activated are dropped here, so they neither appear in the picker nor
  // count as a valid choice.
  for (const auto& member : p.other_members)
    if (member.activated) d.active_members.push_back(member);
  const auto& chosen = c.selected_user_ids.read();
  // The test for an empty choice is needed because all_of is true for an empty range. With active
  // members a and b, choosing a passes, while choosing a and x fails because x is not among them.
  d.members_chosen = !chosen.empty() && !d.active_members.empty() &&
                     std::ranges::all_of(chosen, [&](const std::string& id) {
                       return contains(d.active_members, id, &api::MemberView::user_id);
                     });
  const auto model_draft = local_model_config_from_form(
      c.local_model_endpoint.read(), c.local_model_id.read(), c.local_model_digest.read(),
      c.local_model_context.read(), c.local_model_output.read());
  // The local model needs both flags; either one alone leaves its checkbox disabled.
  d.local_model_allowed = flags.local_model_provider && flags.local_data_capsule;
  const auto& pinned = c.pinned_local_model.read();
  const bool model_on = c.cap_local_model.read();
  // A verification counts only for the exact configuration it was pinned with. If the output limit
  // is pinned at 1024 and then edited to 2048, the draft no longer equals the pinned value and the
  // step blocks until the two match again.
  d.local_model_ready =
      !model_on || (d.local_model_allowed && model_draft && pinned && *pinned == *model_draft &&
                    p.model_status && p.model_status->ready);
  // The id goes along with the name so that the check can tell the Chamber being edited from the
  // other saved ones. The folder check below takes it for the same reason.
  d.chamber_name_unique =
      chamber_name_unique(c.saved_chambers.read(), c.chamber_id.read(), c.chamber_name.read());
  d.folders_disjoint =
      folders_disjoint(c.saved_chambers.read(), c.chamber_id.read(), c.chamber_roots.read());
  d.reviewed = reviewed_chambers(c);
  for (const auto& chamber : d.reviewed) {
    // A paused Chamber does not count towards the sharing limit or the stronger consent text,
    // though it still appears in the review.
    if (chamber.paused) continue;
    d.host_shell_present = d.host_shell_present || lists(chamber, kHostShell);
    // Elevated covers the host shell, the browser and both window tools. The sandboxed shell, file
    // access and the local model do not raise it.
    d.elevated_present = d.elevated_present || lists(chamber, kHostShell) ||
                         lists(chamber, kBrowser) || lists(chamber, kObserve) ||
                         lists(chamber, kControl);
  }
  // The order of the cases matters. A failed flag request comes first, since the flags then say
  // nothing about the account. The verified text also tests model_on, because local_model_ready is
  // true for a capability that is switched off.
  if (p.rollout_failed)
    d.local_model_line = t.s.account_check_failed;
  else if (!d.local_model_allowed)
    d.local_model_line = t.m.model_not_enabled;
  else if (model_on && d.local_model_ready)
    d.local_model_line = t.m.model_verified;
  else if (p.model_status)
    d.local_model_line = p.model_status->message;
  else
    d.local_model_line = t.m.model_verify_required;

  // Null while there is no check result, which makes the browser and both window tools count as
  // not ready below.
  const auto* health = p.health ? &*p.health : nullptr;
  d.browser_ready = flags.browser_control && health && health->browser_automation.ready;
  d.observe_ready = flags.computer_control && health && health->window_observation.ready;
  d.control_ready = flags.computer_control && health && health->window_control.ready;
  // Gives the three tools one rule for their status line: a failed flag request wins, and
  // otherwise the flag and the status decide. The status may be null here.
  const auto line = [&](bool flag, const LocalCapabilityStatus* status) {
    return std::string(p.rollout_failed ? t.s.account_check_failed
                                        : capability_status(t.s, flag, status));
  };
  d.browser_line = line(flags.browser_control, health ? &health->browser_automation : nullptr);
  d.observe_line = line(flags.computer_control, health ? &health->window_observation : nullptr);
  d.control_line = line(flags.computer_control, health ? &health->window_control : nullptr);
  return d;
}

// Decides whether the open step may be left forwards. It looks at that step alone, so a later
// change to an earlier step is caught only where derive carries it over, as with the host shell
// and sharing.
bool can_continue(const StationSetupProps& p, const Derived& d) {
  const auto& c = p.cells;
  switch (c.step.read()) {
    case SetupStep::Name:
      return !trim_text(c.station_name.read()).empty();
    case SetupStep::Chamber: {
      const auto& roots = c.chamber_roots.read();
      // One folder passes by itself, while two or more also need the grouping checkbox. No folder
      // at all fails, as does a name of spaces only.
      return !trim_text(c.chamber_name.read()).empty() && d.chamber_name_unique && !roots.empty() &&
             d.folders_disjoint && (roots.size() == 1 || c.group_roots.read());
    }
    case SetupStep::Capabilities: {
      const auto f = c.capabilities();
      const bool any = f.read || f.write || f.host_shell || f.sandbox_shell || f.browser ||
                       f.observe || f.control || f.local_model;
      // Each "not selected or ready" pair lets an unselected tool pass and stops a selected one
      // whose check fails. The two shells exclude each other here as well as in the checkboxes.
      // The application scope matters only when a window tool is selected.
      return any && !(f.host_shell && f.sandbox_shell) && (!f.browser || d.browser_ready) &&
             (!f.observe || d.observe_ready) && (!f.control || d.control_ready) &&
             ((!f.observe && !f.control) ||
              application_scope_is_valid(c.application_scope_text.read())) &&
             d.local_model_ready;
    }
    case SetupStep::DataHandling:
      // Standard handling needs no flag; the other two modes depend on the local data capsule.
      return c.data_egress.read() == DataEgressMode::Standard || p.rollout_flags.local_data_capsule;
    case SetupStep::Sharing: {
      const auto mode = c.sharing_mode.read();
      // The host shell restricts the Station to its owner. A wider mode picked before the shell
      // was selected is therefore rejected here, even though its choice is now disabled.
      if (mode != LocalSharingMode::OnlyMe && d.host_shell_present) return false;
      return mode != LocalSharingMode::SelectedPeople || d.members_chosen;
    }
    case SetupStep::Availability:
      // A schedule that is switched on also needs its flag, so a stored schedule cannot pass for
      // an account without that feature.
      return d.availability_draft.has_value() &&
             (!c.schedule_enabled.read() || p.rollout_flags.station_availability_schedules);
    case SetupStep::Review:
      return true;
  }
  // Reached only by a value outside the enumerators, for which blocking is the cautious answer.
  return false;
}

// Returns the element rather than a finished Node so that callers can chain attributes such as
// maxlength. The handler copies the signal because it runs after this render has ended.
El text_input(const Signal<std::string>& cell) {
  return std::move(h("input").cls("cinput").value(cell.read()).on_input([cell](const Event& e) {
    cell.set(e.value);
  }));
}

El text_area(const Signal<std::string>& cell) {
  return std::move(h("textarea")
                       .cls("cinput")
                       .attr("rows", "3")
                       .attr("autocomplete", "off")
                       .attr("spellcheck", "false")
                       .value(cell.read())
                       .on_input([cell](const Event& e) { cell.set(e.value); }));
}

// An HTML time input reports its value as 24-hour "HH:MM" text whatever format the browser
// displays, and as an empty string while incomplete.
Node time_input(const Signal<std::string>& cell) {
  return h("input").attr("type", "time").value(cell.read()).on_input([cell](const Event& e) {
    cell.set(e.value);
  });
}

// The alert role makes screen readers announce the message when it appears, without moving the
// focus.
Node inline_error(std::string message) {
  return h("p").cls("station-inline-error").attr("role", "alert").child(std::move(message));
}

// The explicit button type matters because an HTML button inside a form submits it by default.
Node setup_button(std::string cls, bool disabled, std::string_view label, Callback<> on_click) {
  return h("button")
      .cls(std::move(cls))
      .attr("type", "button")
      .flag("disabled", disabled)
      .on_click([on_click](const Event&) { on_click(); })
      .child(std::string(label));
}

Node heading(std::string_view title, std::string_view detail) {
  return component(SetupHeading, SetupHeadingProps{title, detail});
}

// The maxlength attribute limits only what the user types. The test for a blank name is in
// can_continue, which trims first, so spaces alone leave the continue button disabled.
Node name_step(const StationSetupProps& p, const Texts& t) {
  return fragment({heading(t.s.name_heading, t.s.name_hint),
                   h("label")
                       .cls("station-field")
                       .children({
                           h("span").child(std::string(t.s.name_label)),
                           text_input(p.cells.station_name)
                               .attr("name", "station_name")
                               .attr("maxlength", "80")
                               .attr("autocomplete", "off"),
                       })});
}

Node chamber_step(const StationSetupProps& p, const Texts& t, const Derived& d) {
  const auto& c = p.cells;
  std::vector<Node> body{heading(t.s.chamber_heading, t.s.chamber_hint)};
  const auto& saved = c.saved_chambers.read();
  // The list of saved Chambers appears once there is one. The entry whose id equals the one in the
  // form is marked as being edited, and the others offer to load theirs through on_edit_chamber.
  if (!saved.empty()) {
    std::vector<Node> buttons{h("strong").child(std::string(t.c.chamber_configured_heading))};
    const auto editing = c.chamber_id.read();
    for (const auto& chamber : saved)
      buttons.push_back(
          configured_chamber_button(chamber, chamber.id == editing, p.on_edit_chamber));
    body.push_back(h("div").cls("station-saved-chambers").children(std::move(buttons)));
  }
  body.push_back(
      h("label")
          .cls("station-field")
          .children({
              h("span").child(std::string(t.c.chamber_name_label)),
              text_input(c.chamber_name).attr("maxlength", "80").attr("autocomplete", "off"),
              h("small").child(std::string(t.c.chamber_name_hint)),
          }));
  // A blank name shows no clash message, so an untouched form does not open with an error.
  if (!trim_text(c.chamber_name.read()).empty() && !d.chamber_name_unique)
    body.push_back(inline_error(std::string(t.c.chamber_name_taken)));
  const auto& roots = c.chamber_roots.read();
  // Without a folder, choosing one is the main action. With folders, each gets a row, and adding
  // another depends on the grouping checkbox.
  if (roots.empty()) {
    body.push_back(h("div")
                       .cls("station-empty-chamber")
                       .children({
                           h("p").child(std::string(t.s.no_folder)),
                           setup_button("btn-c pri", false, t.s.choose_folder, p.on_choose_folder),
                       }));
  } else {
    // The row gets the signal and its index as well as the path, so it can act on its own entry in
    // the list.
    for (std::size_t i = 0; i < roots.size(); ++i)
      body.push_back(folder_row(t.s, c.chamber_roots, i, roots[i]));
    const bool grouped = c.group_roots.read();
    body.push_back(
        h("label")
            .cls("station-group-roots")
            .children({
                h("input")
                    .attr("type", "checkbox")
                    .checked(grouped)
                    .on_change([cell = c.group_roots](const Event& e) { cell.set(e.checked); }),
                h("span").children({h("strong").child(std::string(t.c.chamber_group_folders)),
                                    h("small").child(std::string(t.c.chamber_group_folders_hint))}),
            }));
    // The second folder can be added only after grouping is ticked. Clearing the tick while two
    // folders remain hides this button, and can_continue then blocks the step until it is ticked
    // again or one folder is left.
    if (grouped) body.push_back(setup_button("btn-c", false, t.s.add_folder, p.on_choose_folder));
  }
  // Names the reason that can_continue blocks on; both read the same derived value.
  if (!d.folders_disjoint) body.push_back(inline_error(std::string(t.c.chamber_folder_overlap)));
  return fragment(std::move(body));
}

Node capability(std::string_view title, std::string_view detail, const Signal<bool>& cell,
                std::string_view risk, bool disabled, std::string status) {
  return component(CapabilityChoice,
                   CapabilityChoiceProps{title, detail, cell, risk, disabled, std::move(status)});
}

Node capabilities_step(const StationSetupProps& p, const Texts& t, const Derived& d) {
  const auto& c = p.cells;
  const auto& flags = p.rollout_flags;
  const auto& s = t.s;
  std::vector<Node> body{heading(s.capabilities_heading, s.capabilities_hint)};
  body.push_back(
      capability(s.read_files, s.read_files_detail, c.cap_read, s.risk_lower, false, ""));
  body.push_back(capability(s.write_files, s.write_files_detail, c.cap_write, s.risk_changes_files,
                            false, ""));
  // Each shell's checkbox is disabled while the other is selected, so switching means clearing one
  // first.
  body.push_back(capability(s.host_shell, s.host_shell_detail, c.cap_host_shell, s.risk_high,
                            c.cap_sandbox_shell.read(), ""));
  body.push_back(capability(s.sandboxed_shell, s.sandboxed_shell_detail, c.cap_sandbox_shell,
                            s.risk_changes_files, c.cap_host_shell.read(), ""));
  body.push_back(h("div")
                     .cls("station-capability-section-head")
                     .children({
                         h("strong").child(std::string(s.browser_automation)),
                         setup_button("btn-c", false, s.refresh_checks, p.on_refresh_health),
                     }));
  // The origins field needs only the flag, not a ready browser, so origins can be entered and
  // confirmed while the browser's own checkbox is still disabled.
  if (flags.browser_control) {
    body.push_back(h("label")
                       .cls("station-field station-origin-policy")
                       .children({
                           h("span").child(std::string(s.origins_label)),
                           text_area(c.browser_origins_text),
                           h("small").child(std::string(s.origins_hint)),
                       }));
    body.push_back(setup_button("btn-c", false, s.confirm_origins, p.on_confirm_origins));
  }
  // Unlike the file and shell choices, the browser and window tools are disabled until their
  // checks succeed, with the reason in the status line.
  body.push_back(capability(s.browser_automation, s.browser_automation_detail, c.cap_browser,
                            s.risk_high, !d.browser_ready, d.browser_line));
  body.push_back(capability(s.observe_window, s.observe_window_detail, c.cap_observe, s.risk_high,
                            !d.observe_ready, d.observe_line));
  body.push_back(capability(s.control_window, s.control_window_detail, c.cap_control, s.risk_high,
                            !d.control_ready, d.control_line));
  // Both window tools share one application scope, so the field appears when either is selected
  // and stays until both are cleared.
  if (c.cap_observe.read() || c.cap_control.read()) {
    body.push_back(h("label")
                       .cls("station-field station-origin-policy")
                       .children({
                           h("span").child(std::string(t.c.chamber_app_ids_label)),
                           text_area(c.application_scope_text),
                           h("small").child(std::string(t.c.chamber_app_ids_hint)),
                       }));
  }
  body.push_back(h("div")
                     .cls("station-capability-section-head")
                     .child(h("strong").child(std::string(t.m.model_title))));
  // Disabled by the flags alone, not by readiness: the form and its verify button appear only
  // after the box is ticked, so waiting for a ready model here would make it impossible to reach
  // them.
  body.push_back(capability(t.m.model_capability, t.m.model_capability_detail, c.cap_local_model,
                            s.risk_lower, !d.local_model_allowed, d.local_model_line));
  if (d.local_model_allowed && c.cap_local_model.read()) {
    // Spelling and autocomplete are switched off because identifiers and digests are not prose and
    // must stay exactly as entered.
    const auto field = [](const Signal<std::string>& cell) {
      return text_input(cell).attr("autocomplete", "off").attr("spellcheck", "false");
    };
    // The bounds guide the browser's number input, but the handler stores whatever text the event
    // carries. Parsing is left to local_model_config_from_form, which derive runs at each render.
    const auto limit = [](const Signal<std::string>& cell, std::string max) {
      return text_input(cell).attr("type", "number").attr("min", "1").attr("max", std::move(max));
    };
    // Editing a field here changes the draft but not the pinned configuration, so the ready style
    // on the status line is lost as soon as the two differ.
    body.push_back(
        h("div")
            .cls("station-local-model-policy")
            .children({
                h("p").child(std::string(t.m.model_intro)),
                h("label")
                    .cls("station-field")
                    .children({
                        h("span").child(std::string(t.m.model_endpoint_label)),
                        field(c.local_model_endpoint),
                        h("small").child(std::string(t.m.model_endpoint_hint)),
                    }),
                h("label")
                    .cls("station-field")
                    .children({
                        h("span").child(std::string(t.m.model_id_label)),
                        field(c.local_model_id),
                    }),
                h("label")
                    .cls("station-field station-local-model-digest")
                    .children({
                        h("span").child(std::string(t.m.model_digest_label)),
                        field(c.local_model_digest),
                        h("small").child(std::string(t.m.model_digest_hint)),
                    }),
                h("div")
                    .cls("station-local-model-limits")
                    .children({
                        h("label")
                            .cls("station-field")
                            .children({
                                h("span").child(std::string(t.m.model_context_limit_label)),
                                limit(c.local_model_context, "1048576"),
                            }),
                        h("label")
                            .cls("station-field")
                            .children({
                                h("span").child(std::string(t.m.model_output_limit_label)),
                                limit(c.local_model_output, "8192"),
                            }),
                    }),
                setup_button("btn-c", false, t.m.model_verify, p.on_verify_local_model),
                h("p")
                    .attr("role", "status")
                    .cls(d.local_model_ready ? "station-model-status ready"
                                             : "station-model-status")
                    .child(d.local_model_line),
            }));
  }
  return fragment(std::move(body));
}

// Takes the result of can_continue so that the save-and-add button obeys the same gate as the
// continue button below it.
Node data_step(const StationSetupProps& p, const Texts& t, bool may_continue) {
  const auto& s = t.s;
  const bool capsule = p.rollout_flags.local_data_capsule;
  // Separates an account without the feature from one whose flags could not be loaded; the user
  // can do something different about each.
  const std::string unavailable(p.rollout_failed ? s.account_check_failed : s.health_not_enabled);
  const auto choice = [&](std::string_view title, std::string_view detail, DataEgressMode mode,
                          bool disabled) {
    return component(DataChoice, DataChoiceProps{title, detail, mode, p.cells.data_egress, disabled,
                                                 disabled ? unavailable : std::string()});
  };
  // The save-and-add button passes true to on_save_chamber, while the continue button in actions
  // passes false. Both are disabled while busy, which prevents a second save during the first.
  return fragment({
      heading(s.data_heading, s.data_hint),
      choice(s.data_standard, s.data_standard_detail, DataEgressMode::Standard, false),
      choice(s.data_protected, s.data_protected_detail, DataEgressMode::Protected, !capsule),
      choice(s.data_local_first, s.data_local_first_detail, DataEgressMode::LocalFirst, !capsule),
      h("button")
          .cls("btn-c station-add-chamber")
          .attr("type", "button")
          .flag("disabled", !may_continue || p.busy)
          .on_click([save = p.on_save_chamber](const Event&) { save(true); })
          .child(std::string(t.c.chamber_save_and_add)),
  });
}

Node sharing_step(const StationSetupProps& p, const Texts& t, const Derived& d) {
  const auto& s = t.s;
  const auto& c = p.cells;
  const auto choice = [&](std::string_view title, std::string_view detail, LocalSharingMode mode,
                          bool disabled) {
    return component(SharingChoice,
                     SharingChoiceProps{title, detail, mode, c.sharing_mode, disabled});
  };
  // The owner-only choice is never disabled, so there is a valid mode left when the host shell
  // rules out the other two.
  std::vector<Node> body{
      heading(s.sharing_heading, s.sharing_private_only_note),
      choice(s.sharing_only_me, s.sharing_only_me_detail, LocalSharingMode::OnlyMe, false),
      choice(s.sharing_selected, s.sharing_selected_detail, LocalSharingMode::SelectedPeople,
             d.host_shell_present)};
  // The picker is hidden while the host shell is present, even if this mode is still selected. The
  // chosen ids stay in their cell and are not cleared here.
  if (c.sharing_mode.read() == LocalSharingMode::SelectedPeople && !d.host_shell_present) {
    std::vector<Node> rows;
    for (const auto& member : d.active_members)
      rows.push_back(member_row(member, c.selected_user_ids));
    body.push_back(h("div")
                       .cls("station-member-picker")
                       .attr("aria-label", std::string(s.sharing_selected))
                       .children(std::move(rows)));
  }
  body.push_back(choice(s.sharing_organisation, s.sharing_organisation_detail,
                        LocalSharingMode::Organisation, d.host_shell_present));
  return fragment(std::move(body));
}

// The days run from Monday to Sunday and are looked up by position, so they must follow the
// numbering of AvailabilityWeekday.
struct ScheduleTexts {
  std::string_view legend, starts, ends, zone;
  std::array<std::string_view, 7> days;
};
// One entry per language in the order of ui::i18n::ordinal. The fixed size of seven rejects extra
// entries, but a missing one would leave empty texts.
constexpr std::array<ScheduleTexts, 7> kScheduleTexts{{
    {"Days", "Starts", "Ends", "IANA timezone", {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}},
    {"Jours",
     "Début",
     "Fin",
     "Fuseau horaire IANA",
     {"Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"}},
    {"Tage", "Beginn", "Ende", "IANA-Zeitzone", {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}},
    {"Días",
     "Inicio",
     "Fin",
     "Zona horaria IANA",
     {"Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"}},
    {"Giorni",
     "Inizio",
     "Fine",
     "Fuso orario IANA",
     {"Lun", "Mar", "Mer", "Gio", "Ven", "Sab", "Dom"}},
    {"Dni",
     "Początek",
     "Koniec",
     "Strefa czasowa IANA",
     {"Pon", "Wt", "Śr", "Czw", "Pt", "Sob", "Nd"}},
    {"Dagen", "Start", "Einde", "IANA-tijdzone", {"Ma", "Di", "Wo", "Do", "Vr", "Za", "Zo"}},
}};

Node schedule_editor(const StationSetupProps& p, const Texts& t, const Derived& d) {
  const auto& c = p.cells;
  const auto& texts = kScheduleTexts[ui::i18n::ordinal(t.lang)];
  std::vector<Node> days{h("legend").child(std::string(texts.legend))};
  const auto& held = c.schedule_days.read();
  // The index is both the weekday value and the position of its label: 2 casts to the third
  // weekday and shows "Wed" in English.
  for (std::size_t i = 0; i < 7; ++i) {
    const auto day = static_cast<AvailabilityWeekday>(i);
    const bool on = contains(held, day);
    days.push_back(h("label")
                       .cls(on ? "selected" : "")
                       .children({
                           h("input")
                               .attr("type", "checkbox")
                               .checked(on)
                               .on_change([cell = c.schedule_days, day](const Event&) {
                                 // Reads the days when the box is clicked, not when it was drawn,
                                 // so two quick clicks do not overwrite each other. The event's
                                 // own state is ignored because toggle_day flips the held one.
                                 cell.set(toggle_day(cell.peek(), day));
                               }),
                           h("span").child(std::string(texts.days[i])),
                       }));
  }
  std::vector<Node> editor{
      h("fieldset").cls("station-schedule-days").children(std::move(days)),
      h("div")
          .cls("station-schedule-fields")
          .children({
              h("label")
                  .cls("station-field")
                  .children(
                      {h("span").child(std::string(texts.starts)), time_input(c.schedule_start)}),
              h("label")
                  .cls("station-field")
                  .children({h("span").child(std::string(texts.ends)), time_input(c.schedule_end)}),
              h("label")
                  .cls("station-field station-timezone")
                  .children({
                      h("span").child(std::string(texts.zone)),
                      text_input(c.schedule_timezone).attr("placeholder", "Europe/Amsterdam"),
                  }),
          })};
  // The message comes from the same parse that can_continue tests, so a blocked step always shows
  // its reason while the schedule is open.
  if (!d.availability_draft) editor.push_back(inline_error(d.availability_draft.error()));
  return h("div").cls("station-schedule-editor").children(std::move(editor));
}

Node availability_step(const StationSetupProps& p, const Texts& t, const Derived& d) {
  const auto& s = t.s;
  const auto& c = p.cells;
  // Both choices share the schedule_enabled cell, and the bool before it is the value each one
  // stands for: false for while open, true for the schedule.
  std::vector<Node> body{
      heading(s.availability_heading, s.availability_hint),
      component(AvailabilityChoice,
                AvailabilityChoiceProps{s.availability_while_open, s.availability_while_open_detail,
                                        false, c.schedule_enabled, false}),
      component(AvailabilityChoice,
                AvailabilityChoiceProps{s.availability_schedule, s.availability_schedule_detail,
                                        true, c.schedule_enabled,
                                        !p.rollout_flags.station_availability_schedules}),
  };
  // The editor appears only with the schedule selected, but its fields live in the caller's cells,
  // so switching back and forth keeps what was entered.
  if (c.schedule_enabled.read()) body.push_back(schedule_editor(p, t, d));
  // A plain row with no cell behind it: it shows the option without letting the user select it.
  body.push_back(component(
      ChoiceRow, ChoiceRowProps{s.availability_always, s.availability_always_detail, false, true}));
  return fragment(std::move(body));
}

// Produces one term and value pair for the review's description list.
Node setup_fact(std::string_view term, std::string value) {
  return h("div").children({h("dt").child(std::string(term)), h("dd").child(std::move(value))});
}

Node review_step(const StationSetupProps& p, const Texts& t, const Derived& d) {
  const auto& s = t.s;
  const auto& c = p.cells;
  // Folders are added up per Chamber, while capabilities go into a set and count once. Two
  // Chambers with two folders and one folder, holding read and write and just read, give 3 folders
  // and 2 capabilities.
  std::size_t folders = 0;
  std::set<std::string> capabilities;
  for (const auto& chamber : d.reviewed) {
    folders += chamber.workspace_roots.size();
    capabilities.insert(chamber.capabilities.begin(), chamber.capabilities.end());
  }
  // Starts from the owner-only text and is replaced for the two wider modes, so the narrowest
  // wording is what remains for any other value.
  std::string_view sharing = s.sharing_only_me;
  if (c.sharing_mode.read() == LocalSharingMode::SelectedPeople) sharing = s.sharing_selected;
  if (c.sharing_mode.read() == LocalSharingMode::Organisation) sharing = s.sharing_organisation;
  // The summary prints the fields as entered. The availability step has already refused a schedule
  // that does not parse.
  const std::string availability =
      c.schedule_enabled.read()
          ? station_copy::schedule_summary(t.lang, c.schedule_days.read().size(),
                                           c.schedule_start.read(), c.schedule_end.read(),
                                           c.schedule_timezone.read())
          : std::string(s.availability_while_open);
  std::string_view data = s.data_standard_summary;
  if (c.data_egress.read() == DataEgressMode::Protected) data = s.data_protected;
  if (c.data_egress.read() == DataEgressMode::LocalFirst) data = s.data_local_first;

  std::vector<Node> facts{
      setup_fact(s.pairing_station_label, c.station_name.read()),
      setup_fact(s.chambers_heading, std::to_string(d.reviewed.size())),
      setup_fact(s.review_folders_label, station_copy::selected_folder_count(t.lang, folders)),
      setup_fact(s.fact_sharing, std::string(sharing)),
      setup_fact(s.fact_availability, availability),
      setup_fact(s.fact_sensitive_actions, std::string(s.gate_required)),
      setup_fact(s.review_data_label, std::string(data)),
  };
  // The origins and the model add a line only when their capability is selected, so the review
  // does not list settings that will not be used.
  if (c.cap_browser.read())
    facts.push_back(
        setup_fact(s.origins_label, std::to_string(c.confirmed_browser_origins.read().size())));
  if (c.cap_local_model.read()) {
    // Shows the pinned configuration, which is what candidate_chamber stores, and not the text in
    // the form.
    const auto& pinned = c.pinned_local_model.read();
    facts.push_back(setup_fact(t.m.model_capability, pinned
                                                         ? pinned_model_summary(*pinned)
                                                         : std::string(t.m.model_verify_required)));
  }
  facts.push_back(setup_fact(s.fact_capabilities,
                             station_copy::enabled_capability_count(t.lang, capabilities.size())));

  std::vector<Node> rows;
  for (const auto& chamber : d.reviewed) rows.push_back(review_row(t.lang, t.c, chamber));
  // The strongest applicable text wins. An elevated capability in any unpaused Chamber comes
  // before the sandboxed shell, so a setup with both shows the elevated notice.
  std::string_view consent = s.consent_note;
  if (d.elevated_present)
    consent = s.consent_note_host_shell;
  else if (c.cap_sandbox_shell.read())
    consent = s.sandboxed_shell_detail;
  return fragment({
      heading(s.review_heading, s.review_hint),
      h("dl").cls("station-review").children(std::move(facts)),
      h("div").cls("station-review-chambers").children(std::move(rows)),
      h("div")
          .cls("station-consent")
          .children({h("strong").child(std::string(s.consent_heading)),
                     h("p").child(std::string(consent))}),
  });
}

// Builds the button row that all steps share. Only the forward button depends on may_continue;
// going back stays possible from an invalid step, so the user can correct an earlier choice.
Node actions(const StationSetupProps& p, const Texts& t, bool may_continue) {
  const auto& c = p.cells;
  const auto step = c.step.read();
  std::vector<Node> buttons;
  // The first step has nothing before it. The handler asks for the step at click time and so moves
  // from where the wizard then is.
  if (step != SetupStep::Name)
    buttons.push_back(setup_button("btn-c", p.busy, t.s.back,
                                   [cell = c.step] { cell.set(previous_step(cell.peek())); }));
  // The last step activates instead of moving on. While busy the label reports progress, even when
  // editing; otherwise it depends on whether a setup already exists.
  if (step == SetupStep::Review) {
    const std::string_view label = p.busy            ? t.s.starting_progress
                                   : p.editing_setup ? t.c.chamber_apply
                                                     : t.s.make_available;
    buttons.push_back(setup_button("btn-c pri", p.busy, label, p.on_activate));
  } else {
    // Leaving the data-handling step saves the Chamber, because that is the last step about a
    // single Chamber. This button then does not set the step itself, so the save handler has to
    // move the wizard on.
    buttons.push_back(setup_button("btn-c pri", !may_continue || p.busy, t.s.continue_step,
                                   [cell = c.step, save = p.on_save_chamber] {
                                     if (cell.peek() == SetupStep::DataHandling)
                                       save(false);
                                     else
                                       cell.set(next_step(cell.peek()));
                                   }));
  }
  // Cancelling is offered only when there is an existing setup to return to, and not while a
  // change is being applied.
  if (p.editing_setup)
    buttons.push_back(setup_button("btn-c", p.busy, t.c.chamber_cancel, p.on_cancel_edit));
  return h("div").cls("station-setup-actions").children(std::move(buttons));
}

}  // namespace

// The derived values are computed once and passed to the step and the buttons, so within a render
// a warning and the state of the continue button cannot disagree. They have to come before
// can_continue, which relies on them.
Node StationSetup(Scope& cx, const StationSetupProps& p) {
  const Lang lang = ui::i18n::use_lang(cx);
  const Texts t{lang, ui::i18n::copy_for(lang, station_copy::STATION),
                ui::i18n::copy_for(lang, station_copy::LOCAL_MODEL),
                ui::i18n::copy_for(lang, station_copy::CHAMBER_MANAGEMENT)};
  const auto d = derive(p, t);
  const bool may_continue = can_continue(p, d);
  const auto step = p.cells.step.read();
  Node body;
  // Has a case for each step and no default, so a compiler with switch warnings on can point here
  // when a step is added.
  switch (step) {
    case SetupStep::Name:
      body = name_step(p, t);
      break;
    case SetupStep::Chamber:
      body = chamber_step(p, t, d);
      break;
    case SetupStep::Capabilities:
      body = capabilities_step(p, t, d);
      break;
    case SetupStep::DataHandling:
      body = data_step(p, t, may_continue);
      break;
    case SetupStep::Sharing:
      body = sharing_step(p, t, d);
      break;
    case SetupStep::Availability:
      body = availability_step(p, t, d);
      break;
    case SetupStep::Review:
      body = review_step(p, t, d);
      break;
  }
  // The progress display and the buttons frame each step alike; only the body in the middle
  // changes.
  return h("section")
      .cls("station-setup card")
      .attr("aria-label", std::string(t.s.setup_title))
      .children({component(LockChamberProgress, LockChamberProgressProps{step}),
                 h("div").cls("station-setup-body").child(std::move(body)),
                 actions(p, t, may_continue)});
}

}  // namespace tarno::desktop::station_page
