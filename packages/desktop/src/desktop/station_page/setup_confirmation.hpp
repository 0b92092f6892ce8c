#pragma once

// The last look at the reviewed setup before the Station is (re)activated: the first failing
// check gives one message and the wizard step that holds the field; a passing setup gives what
// the supervisor is asked to activate. The Chamber operations' list rules live here too.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop/station_page/station_setup.hpp"

namespace tarno::desktop::station_page {

// What the confirmation checks besides the form, as the page has it when the owner confirms.
struct ConfirmContext {
  Lang lang = Lang::En;
  station::AdvancedRollout flags;              // all false while not loaded or failed
  std::optional<LocalCapabilityHealth> health;  // none while not loaded or failed
  bool local_model_ready = false;
};

struct SetupRefusal {
  std::string message;
  SetupStep step = SetupStep::Name;
  bool operator==(const SetupRefusal&) const = default;
};

struct ConfirmedSetup {
  std::string name;                        // trimmed
  std::vector<ReviewedChamber> chambers;   // the saved ones with the form's put in by id
  LocalAvailability availability;
};

std::expected<ConfirmedSetup, SetupRefusal> confirm_setup(const SetupCells& cells,
                                                          const ConfirmContext& context);

bool has_active_chamber(const std::vector<ReviewedChamber>& chambers);
// The list with that Chamber's paused flag flipped; none when no Chamber has the id.
std::optional<std::vector<ReviewedChamber>> with_pause_toggled(
    std::vector<ReviewedChamber> chambers, const core::ChamberId& id);
std::vector<ReviewedChamber> without_chamber(std::vector<ReviewedChamber> chambers,
                                             const core::ChamberId& id);

}  // namespace tarno::desktop::station_page
