#pragma once

// The seven-step setup wizard. It owns no state: the form is the page's cells, which it edits
// in place, and every operation with an effect is one of the page's callbacks.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/records/organisation.hpp"
#include "chat_runner/providers/local_capability.hpp"
#include "core/domain/data_egress.hpp"
#include "desktop/station_page/setup_form.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"
#include "station/runner/assemble_runner_config.hpp"

namespace tarno::desktop::station_page {

using chat_runner::providers::LocalCapabilityHealth;
using chat_runner::providers::LocalCapabilityStatus;
using reactive::Signal;

// The page's form cells, handed to the wizard and its handlers as themselves.
struct SetupCells {
  Signal<SetupStep> step;
  Signal<std::string> station_name;
  Signal<core::ChamberId> chamber_id;
  Signal<std::string> chamber_name;
  Signal<bool> chamber_paused;
  Signal<std::vector<std::filesystem::path>> chamber_roots;
  Signal<bool> group_roots;
  Signal<std::vector<ReviewedChamber>> saved_chambers;
  Signal<bool> cap_read;
  Signal<bool> cap_write;
  Signal<bool> cap_host_shell;
  Signal<bool> cap_sandbox_shell;
  Signal<bool> cap_browser;
  Signal<bool> cap_observe;
  Signal<bool> cap_control;
  Signal<bool> cap_local_model;
  Signal<std::string> local_model_endpoint;
  Signal<std::string> local_model_id;
  Signal<std::string> local_model_digest;
  Signal<std::string> local_model_context;
  Signal<std::string> local_model_output;
  Signal<std::optional<LocalModelConfig>> pinned_local_model;
  Signal<std::string> browser_origins_text;
  Signal<std::vector<std::string>> confirmed_browser_origins;
  Signal<std::string> application_scope_text;
  Signal<core::DataEgressMode> data_egress;
  Signal<station::LocalSharingMode> sharing_mode;
  Signal<std::vector<std::string>> selected_user_ids;
  Signal<bool> schedule_enabled;
  Signal<std::string> schedule_timezone;
  Signal<std::vector<AvailabilityWeekday>> schedule_days;
  Signal<std::string> schedule_start;
  Signal<std::string> schedule_end;
  bool operator==(const SetupCells&) const = default;

  CapabilityFlags capabilities() const;
};

// The Chamber the form describes (origins as confirmed, the model as pinned), valid or not.
ReviewedChamber candidate_chamber(const SetupCells& cells);
// The saved Chambers with the candidate put in by id: what the Review step shows.
std::vector<ReviewedChamber> reviewed_chambers(const SetupCells& cells);

struct StationSetupProps {
  SetupCells cells;
  std::vector<api::MemberView> other_members;
  station::AdvancedRollout rollout_flags;
  // The flags could not be loaded: the advanced choices say so instead of "not enabled".
  bool rollout_failed = false;
  std::optional<LocalCapabilityHealth> health;
  std::optional<LocalCapabilityStatus> model_status;
  bool busy = false;
  reactive::Callback<> on_choose_folder;
  reactive::Callback<> on_confirm_origins;
  reactive::Callback<> on_refresh_health;
  reactive::Callback<> on_verify_local_model;
  reactive::Callback<bool> on_save_chamber;
  reactive::Callback<core::ChamberId> on_edit_chamber;
  bool editing_setup = false;
  reactive::Callback<> on_cancel_edit;
  reactive::Callback<> on_activate;
  bool operator==(const StationSetupProps&) const = default;
};

reactive::Node StationSetup(reactive::Scope& cx, const StationSetupProps& p);

}  // namespace tarno::desktop::station_page
