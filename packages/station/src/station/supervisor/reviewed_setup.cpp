/*
 * Turns the setup an owner has reviewed into the stored configuration, changing it in memory only;
 * writing the file is left to the caller. Each Chamber is normalised first, then the whole setup
 * replaces the old one and the revision counters move on.
 */
#include "station/supervisor/reviewed_setup.hpp"

#include <algorithm>
#include <limits>

#include "chat_runner/tools/lossy_text.hpp"
#include "json/white_space.hpp"
#include "station/checks.hpp"

namespace tarno::station {
namespace {

std::vector<std::string> sorted_unique(std::vector<std::string> values) {
  // `unique` drops only neighbouring repeats, so the sort must come first: {b, a, b} becomes {a,
  // b}.
  std::ranges::sort(values);
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// Stays at the maximum instead of wrapping to 0, so a revision never goes backwards.
std::uint64_t one_more(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

}  // namespace

LocalChamber stored_chamber(const ReviewedChamber& chamber) {
  LocalChamber stored{.id = chamber.id,
                      .name = std::string(json::trim_unicode_white_space(chamber.name)),
                      .paused = chamber.paused,
                      .capabilities = sorted_unique(chamber.capabilities),
                      .data_egress = chamber.data_egress};
  for (const auto& root : chamber.workspace_roots)
    stored.workspace_roots.push_back(chat_runner::tools::lossy_utf8(root.string()));
  // The stored capabilities decide, not the lists themselves: origins given without
  // `browser.automate` are dropped, and the stored list stays empty.
  if (lists(stored.capabilities, "browser.automate"))
    stored.browser_origins = sorted_unique(chamber.browser_origins);
  if (lists(stored.capabilities, "computer.observe") ||
      lists(stored.capabilities, "computer.control"))
    stored.application_scope = sorted_unique(chamber.application_scope);
  if (lists(stored.capabilities, "model.local")) stored.local_model = chamber.local_model;
  return stored;
}

void store_reviewed_setup(LocalConfig& config, const ReviewedSetup& setup,
                          std::string_view owner_user_id) {
  // Kept before the next line overwrites it, because the availability revision below depends on
  // the schema the file had.
  const auto stored_version = config.version;
  config.version = kConfigVersion;
  config.enabled = true;
  config.activation_reviewed = true;
  config.station_name = setup.name;
  config.owner_user_id = std::string(owner_user_id);
  config.workspace_roots.clear();
  config.chambers.clear();
  for (const auto& chamber : setup.chambers) config.chambers.push_back(stored_chamber(chamber));
  config.config_revision = one_more(config.config_revision);
  config.capabilities = setup.capability_summary;
  config.sharing_mode = setup.sharing_mode;
  config.shared_user_ids = setup.shared_user_ids;
  // The comparison needs the old availability, so the new one is assigned last. From revision 4, a
  // changed availability gives 5 and an unchanged one keeps 4; an older schema gives 1 whatever
  // was stored.
  if (stored_version >= kConfigVersion) {
    if (setup.availability != config.availability)
      config.availability_revision = one_more(config.availability_revision);
  } else {
    config.availability_revision = 1;
  }
  config.availability = setup.availability;
}

}  // namespace tarno::station
