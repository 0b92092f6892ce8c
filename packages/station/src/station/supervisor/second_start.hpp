#pragma once

// The end that resume and activation share once the service holds the synchronised Station:
// stop the first runtime, prepare again from the reloaded configuration, start again.

#include <filesystem>
#include <string>

#include "station/supervisor/station_supervisor.hpp"

namespace tarno::station {

Outcome<StationStatus> start_again_from(const StationSupervisor& supervisor,
                                        StationServiceCalls& session,
                                        std::filesystem::path config_folder, LocalConfig reloaded,
                                        std::string account_user_id);

}  // namespace tarno::station
