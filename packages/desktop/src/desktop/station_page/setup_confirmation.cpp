/*
 * Checks the whole setup form once more and turns it into the values to activate, or into the
 * first refusal with the step to return to. The checks run from plain field rules to capability
 * health, model and schedule, and only when they pass is the form's Chamber built and merged into
 * a copy of the saved list. Host shell sharing is then judged again on the merged list. The small
 * list helpers at the end also work on copies, so the caller has to store what they return.
 */
#include "desktop/station_page/setup_confirmation.hpp"

#include <algorithm>

namespace tarno::desktop::station_page {

namespace {

// The member pointer picks which capability to look at, so one test serves browser automation,
// window observation and window control. Health that is not loaded counts as not ready.
bool ready(const std::optional<LocalCapabilityHealth>& health,
           LocalCapabilityStatus LocalCapabilityHealth::*which) {
  return health && ((*health).*which).ready;
}

// Paused Chambers do not count, so one with host shell may stay in a shared Station's list while
// it is paused.
bool shares_host_shell(const std::vector<ReviewedChamber>& chambers) {
  return std::ranges::any_of(chambers, [](const ReviewedChamber& chamber) {
    return !chamber.paused && contains(chamber.capabilities, kHostShell);
  });
}

}  // namespace

std::expected<ConfirmedSetup, SetupRefusal> confirm_setup(const SetupCells& c,
                                                          const ConfirmContext& context) {
  const auto& s = ui::i18n::copy_for(context.lang, station_copy::STATION);
  const auto& m = ui::i18n::copy_for(context.lang, station_copy::LOCAL_MODEL);
  const auto& chambers = ui::i18n::copy_for(context.lang, station_copy::CHAMBER_MANAGEMENT);
  const auto& flags = context.flags;
  // Copies the message into the refusal, so the temporary string joined for the sharing refusal
  // below may be passed as a view.
  const auto refuse = [](std::string_view message, SetupStep step) {
    return std::unexpected(SetupRefusal{std::string(message), step});
  };
  using enum SetupStep;

  const auto name = std::string(trim_text(c.station_name.peek()));
  const auto caps = c.capabilities();
  const auto sharing = c.sharing_mode.peek();
  const bool shared = sharing != station::LocalSharingMode::OnlyMe;
  if (name.empty()) return refuse(s.name_required, Name);
  if (c.chamber_roots.peek().empty()) return refuse(s.folder_required, Chamber);
  if (trim_text(c.chamber_name.peek()).empty()) return refuse(chambers.chamber_name_hint, Chamber);
  if (selected_capabilities(caps).empty()) return refuse(s.capability_required, Capabilities);
  if (caps.host_shell && caps.sandbox_shell) return refuse(s.sandboxed_shell_detail, Capabilities);
  // Looks only at the Chamber in the form, which gives the fuller message early. The other saved
  // Chambers are covered by the check after the merge.
  if (shared && !c.chamber_paused.peek() && caps.host_shell)
    return refuse(std::string(s.sharing_selected_detail) + " " + std::string(s.host_shell_detail),
                  Sharing);
  if ((caps.observe || caps.control) && !application_scope_is_valid(c.application_scope_text.peek()))
    return refuse(chambers.chamber_app_ids_hint, Capabilities);
  if (sharing == station::LocalSharingMode::SelectedPeople && c.selected_user_ids.peek().empty())
    return refuse(s.sharing_selected_detail, Sharing);
  // Each of these capabilities needs both its rollout flag and a ready health entry; one without
  // the other refuses.
  if (caps.browser &&
      !(flags.browser_control && ready(context.health, &LocalCapabilityHealth::browser_automation)))
    return refuse(s.health_needs_fix, Capabilities);
  if (caps.observe &&
      !(flags.computer_control && ready(context.health, &LocalCapabilityHealth::window_observation)))
    return refuse(s.health_needs_fix, Capabilities);
  if (caps.control &&
      !(flags.computer_control && ready(context.health, &LocalCapabilityHealth::window_control)))
    return refuse(s.health_needs_fix, Capabilities);
  // Stays empty when the capability is off, so the Chamber is then stored without a model even if
  // the model fields hold text.
  std::optional<LocalModelConfig> model;
  if (caps.local_model) {
    auto formed = local_model_config_from_form(
        c.local_model_endpoint.peek(), c.local_model_id.peek(), c.local_model_digest.peek(),
        c.local_model_context.peek(), c.local_model_output.peek());
    // The fields are parsed again and must equal the pinned configuration, so an edit after
    // pinning refuses: a pinned context of 8192 does not cover a form that now says 4096.
    // Surrounding spaces make no difference, because the parser trims them. The tests for `formed`
    // and `pinned` have to stay ahead of the comparison that dereferences both.
    const auto& pinned = c.pinned_local_model.peek();
    if (!formed || !(flags.local_model_provider && flags.local_data_capsule) || !pinned ||
        *pinned != *formed || !context.local_model_ready)
      return refuse(m.model_verify_required, Capabilities);
    model = std::move(*formed);
  }
  if (c.data_egress.peek() != core::DataEgressMode::Standard && !flags.local_data_capsule)
    return refuse(s.health_not_enabled, DataHandling);
  auto availability = availability_from_form(context.lang, c.schedule_enabled.peek(),
                                             c.schedule_timezone.peek(), c.schedule_days.peek(),
                                             c.schedule_start.peek(), c.schedule_end.peek());
  if (!availability) return refuse(availability.error(), Availability);

  ReviewedChamber chamber;
  chamber.id = c.chamber_id.peek();
  chamber.name = std::string(trim_text(c.chamber_name.peek()));
  chamber.paused = c.chamber_paused.peek();
  chamber.workspace_roots = c.chamber_roots.peek();
  chamber.capabilities = selected_capabilities(caps);
  chamber.data_egress = c.data_egress.peek();
  chamber.browser_origins = c.confirmed_browser_origins.peek();
  chamber.application_scope = application_scope_from_input(c.application_scope_text.peek());
  chamber.local_model = std::move(model);
  // Must precede the sharing check, so that the form's version of the Chamber is judged and not
  // the saved one it replaces.
  auto list = upsert_reviewed_chamber(c.saved_chambers.peek(), std::move(chamber));
  // Catches a different saved Chamber that is active and has host shell, which the earlier check
  // on the form cannot see.
  if (shared && shares_host_shell(list)) return refuse(s.host_shell_detail, Sharing);
  return ConfirmedSetup{name, std::move(list), std::move(*availability)};
}

// False for an empty list as well as for one where every Chamber is paused.
bool has_active_chamber(const std::vector<ReviewedChamber>& chambers) {
  return std::ranges::any_of(chambers, [](const ReviewedChamber& c) { return !c.paused; });
}

std::optional<std::vector<ReviewedChamber>> with_pause_toggled(
    std::vector<ReviewedChamber> chambers, const core::ChamberId& id) {
  const auto found = std::ranges::find(chambers, id, &ReviewedChamber::id);
  if (found == chambers.end()) return std::nullopt;
  found->paused = !found->paused;
  return chambers;
}

// An id that is not in the list leaves it unchanged, with no sign to the caller, unlike the pause
// toggle above.
std::vector<ReviewedChamber> without_chamber(std::vector<ReviewedChamber> chambers,
                                             const core::ChamberId& id) {
  std::erase_if(chambers, [&](const ReviewedChamber& c) { return c.id == id; });
  return chambers;
}

}  // namespace tarno::desktop::station_page
