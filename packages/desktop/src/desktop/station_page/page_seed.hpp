#pragma once

// The Station page's first values, taken once from the stored configuration: the form holds
// the first saved Chamber (or a new one) and the stored sharing and availability.

#include <optional>
#include <string>
#include <vector>

#include "desktop/station_page/station_setup.hpp"
#include "station/config/local_config.hpp"

namespace tarno::desktop::station_page {

// The five governed local model fields of a Chamber's model, or their defaults.
struct ModelTexts {
  std::string endpoint;
  std::string model_id;
  std::string digest;
  std::string context;
  std::string output;
};
ModelTexts model_texts(const std::optional<LocalModelConfig>& model);

std::string join_lines(const std::vector<std::string>& lines);

struct PageSeed {
  std::string station_name;
  ReviewedChamber chamber;  // the first saved one, or a new one
  std::vector<ReviewedChamber> saved;
  station::LocalSharingMode sharing_mode = station::LocalSharingMode::OnlyMe;
  std::vector<std::string> shared_user_ids;
  bool schedule_enabled = false;
  std::string schedule_timezone = "UTC";
  std::vector<AvailabilityWeekday> schedule_days;
  std::string schedule_start = "09:00";
  std::string schedule_end = "17:00";
  bool managed_service_chosen = false;
  std::optional<std::string> owner_user_id;
};

PageSeed page_seed(const station::LocalConfig& config);
SetupCells make_cells(const PageSeed& seed);

}  // namespace tarno::desktop::station_page
