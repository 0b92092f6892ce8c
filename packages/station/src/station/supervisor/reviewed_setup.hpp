#pragma once

// How an activation stores the owner's reviewed setup in the configuration.

#include <string>
#include <string_view>
#include <vector>

#include "station/config/local_config.hpp"
#include "station/runner/reviewed_chambers.hpp"

namespace tarno::station {

struct ReviewedSetup {
  std::string name;  // trimmed
  std::vector<ReviewedChamber> chambers;
  std::vector<std::string> capability_summary;
  LocalSharingMode sharing_mode = LocalSharingMode::OnlyMe;
  std::vector<std::string> shared_user_ids;  // sorted, no repeats; empty unless selected people
  LocalAvailability availability;
};

// A reviewed Chamber as stored: the name trimmed, folders as text (invalid UTF-8 replaced),
// lists sorted without repeats, and origins, application ids and the local model kept only
// when a capability uses them.
LocalChamber stored_chamber(const ReviewedChamber& chamber);

// The reviewed setup over `config`, for `owner_user_id`: schema 8, enabled and reviewed, the
// Chambers replacing the Station-wide folders, the configuration revision one higher and the
// availability revision one higher when the availability changed (1 when the stored file was
// of an older schema).
void store_reviewed_setup(LocalConfig& config, const ReviewedSetup& setup,
                          std::string_view owner_user_id);

}  // namespace tarno::station
