#pragma once

// What the Station page shows when this computer's Station settings file exists but cannot be
// read: the failure, the file's path, and a way to start afresh that moves the file aside
// (renamed in its folder, never deleted). A new-Station wizard in its place would hide the
// owner's setup and, once saved, replace it.

#include <string>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "station/supervisor/station_supervisor.hpp"

namespace tarno::desktop::station_page {

struct UnreadableConfigProps {
  std::string failure;  // the reading error's text
  station::StationSupervisor supervisor;
  // Called with the new name of the file once it was moved aside.
  reactive::Callback<std::string> on_moved;
  bool operator==(const UnreadableConfigProps& other) const {
    return failure == other.failure && on_moved == other.on_moved;
  }
};

reactive::Node UnreadableConfig(reactive::Scope& cx, const UnreadableConfigProps& p);

}  // namespace tarno::desktop::station_page
